// The policy on which local files and folders may be ingested: relative
// folder paths, the system's own folders and whole drives are refused,
// network shares pass with a warning.
//
// The verdict is always given on the path the file system really reaches:
// "..", "." and symbolic links are resolved first, so /home/me/../../etc and
// a link to /etc are /etc, and a link named notes.txt is judged (and has its
// kind taken) by the file it points at. Both the similarity index and the
// notebooks decide here, for each folder they are given and for each file
// they ingest.
//
// Thread safety: free functions; safe on any thread.
//
//   auto source = orvane::resolve_source(folder, orvane::SourceEntry::Folder);
//   if (source.verdict.kind == orvane::SourcePathVerdict::Kind::Rejected) return refuse(source.verdict.message);
//   walk(source.path);
#pragma once

#include <filesystem>
#include <string_view>

namespace orvane {

struct SourcePathVerdict {
  enum class Kind { Accepted, Warning, Rejected };
  Kind kind = Kind::Accepted;
  std::string_view message;  // one of the fixed texts; empty for Accepted
};

inline constexpr std::string_view kRelativePath = "relative paths are not allowed";
inline constexpr std::string_view kSystemDirectory = "system directory is not indexable";
inline constexpr std::string_view kDriveRoot = "drive root is too broad";
inline constexpr std::string_view kNetworkShare = "network share (UNC) — operations may be slow or blocked";

// The textual check alone: it never touches the file system.
SourcePathVerdict validate_source_path(std::string_view path);

enum class SourceEntry { Folder, File };

struct ResolvedSource {
  std::filesystem::path path;  // what to walk or read
  SourcePathVerdict verdict;
};

// A folder given as a relative path is judged as typed (and refused); any
// other path, and a file's relative path (taken against the working
// folder), is resolved and the verdict given on the result.
ResolvedSource resolve_source(const std::filesystem::path& typed, SourceEntry entry);

}  // namespace orvane
