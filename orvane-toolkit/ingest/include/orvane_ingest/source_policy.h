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
// A file to ingest is opened once and judged by what was opened: the path
// its descriptor reaches. Judging a name and then opening it again would
// read whatever the name had become in between, for instance a link to
// another user's file swapped in by anyone who can write in the folder.
//
// Thread safety: free functions; safe on any thread.
//
//   auto source = orvane::resolve_source(folder, orvane::SourceEntry::Folder);
//   if (source.verdict.kind == orvane::SourcePathVerdict::Kind::Rejected) return refuse(source.verdict.message);
//   walk(source.path);
#pragma once

#include <filesystem>
#include <string_view>
#include <variant>

#include "kovo_fs/regular_file.h"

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

// A file to ingest, open, with the verdict on where its descriptor leads.
// Read it through `file` only.
struct OpenedSource {
  kovo::fs::File file;
  std::filesystem::path path;  // where the descriptor leads: read-only, for naming and classifying
  SourcePathVerdict verdict;
};

// A file that could not be opened, with the verdict on its name (nothing
// was read, so the name is all there is to judge).
struct UnopenedSource {
  kovo::fs::OpenError error;
  ResolvedSource by_name;
};

// Opens a regular file once and judges the path of what was opened.
std::variant<OpenedSource, UnopenedSource> open_source_file(const std::filesystem::path& typed);

}  // namespace orvane
