// Test support: writes a ZIP package with the given entries in order.
#pragma once

#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvane::testing {

// Entries named in `encrypted` are stored with AES-256 under a password.
inline bool write_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
                      const std::vector<std::string>& encrypted = {}) {
  // Any earlier file at the path is removed before the archive is created.
  std::filesystem::remove(path);
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) return false;
  for (const auto& [name, data] : entries) {
    // With freep 0 the source does not own the buffer; libzip reads it at zip_close, so `entries`
    // must outlive the close.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_int64_t index = src ? zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE) : -1;
    // On any failure the archive is discarded, so no partial package is written and false is
    // returned.
    if (index < 0) {
      zip_source_free(src);
      zip_discard(z);
      return false;
    }
    // Encryption is matched by entry name and applied through the index just returned; names
    // absent from `entries` have no effect.
    for (const auto& locked : encrypted)
      if (locked == name) zip_file_set_encryption(z, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret");
  }
  return zip_close(z) == 0;
}

// The directory is named after the process id, so separate test processes get separate
// directories. It is created if missing, but the file itself is not.
inline std::filesystem::path temp_file(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("orvane-parsers-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

// Needs elements with a `text` member and keeps their order.
template <class Blocks>
std::vector<std::string> block_texts(const Blocks& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) out.push_back(b.text);
  return out;
}

}  // namespace orvane::testing
