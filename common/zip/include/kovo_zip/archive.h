// Read-only ZIP archives through libzip, with caps on what an archive may
// make us inflate.
//
// An archive is opened from a path that must name a regular file (devices,
// FIFOs and folders are refused before anything is read). Every entry read
// is capped at Limits::max_entry_size bytes and all reads of one Archive
// together at Limits::max_total_inflated bytes, whatever sizes the archive
// declares, so a small hostile file cannot exhaust memory.
//
// Ownership: Archive owns the open file and closes it on destruction.
// Thread safety: one Archive must not be used by two threads at once.
//
//   auto opened = kovo::zip::Archive::open("/tmp/a.docx");
//   if (!opened) return opened.error().message;
//   auto entry = opened->read("word/document.xml");
//   if (entry.status == kovo::zip::EntryStatus::Ok) use(entry.data);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result/result.h"
#include "kovo_fs/regular_file.h"

namespace kovo::zip {

struct Limits {
  uint64_t max_entry_size = uint64_t{256} << 20;       // 256 MiB
  uint64_t max_total_inflated = uint64_t{1} << 30;     // 1 GiB
  uint64_t max_archive_size = UINT64_MAX;              // the file on disk
};

enum class OpenErrorKind {
  Io,       // the path cannot be opened or is not a regular file
  Archive,  // the file is not a readable ZIP archive
};

struct OpenError {
  OpenErrorKind kind;
  std::string message;  // the system's or the ZIP reader's description
};

enum class EntryStatus {
  Ok,
  NotFound,
  OpenFailed,  // encrypted entry, damaged local header, unsupported method
  ReadFailed,  // damaged data, or a cap was exceeded
};

struct Entry {
  EntryStatus status = EntryStatus::NotFound;
  std::string data;
  std::string message;     // description when status is OpenFailed or ReadFailed
  bool too_large = false;  // ReadFailed because a cap of Limits was reached
};

class Archive;

using OpenResult = kovo::Result<Archive, OpenError>;

class Archive {
 public:
  static OpenResult open(const std::filesystem::path& path, const Limits& limits = {});
  // An archive over a file already open (a regular file); the archive owns
  // the descriptor from then on and reads it from its first byte.
  static OpenResult open(kovo::fs::File file, const Limits& limits = {});
  // An archive held in memory (max_archive_size applies to its length); the
  // archive keeps the bytes.
  static OpenResult open_memory(std::string bytes, const Limits& limits = {});
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  // A moved-from Archive may only be destroyed or assigned to.
  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;

  // Looks the entry up by its exact name (byte for byte, case-sensitive) and
  // reads it decompressed.
  Entry read(std::string_view name);
  // The same entry inflated piece by piece into `sink`, never held whole:
  // the result's data stays empty, and the caps apply as for read(). A sink
  // that returns false ends the read there (status Ok; the caller knows
  // why). A fault found after some pieces were handed over still fails the
  // entry, so the caller must drop what it took from them.
  Entry stream(std::string_view name, const std::function<bool(std::string_view)>& sink);

  // Entries in directory order, for callers that select entries by name
  // pattern. entry_name is empty when the directory record is unreadable.
  std::size_t entry_count() const;
  std::string entry_name(std::size_t index) const;
  Entry read_at(std::size_t index);

 private:
  struct Impl;
  Entry inflate(std::string_view name, const std::function<bool(std::string_view)>* sink);
  explicit Archive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kovo::zip
