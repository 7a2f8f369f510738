// Replacing a whole file so that a reader, a killed process or a power cut
// finds either the old content or the new one, never a mix or nothing: the
// bytes go to a temporary file beside the target, which is flushed to the
// disk and renamed over the target; the folder is flushed after the rename
// so that the new name lasts too.
//
// Writers of one temporary name take turns within the process (a lock per
// name), so two saves never write into the same temporary file and the
// target always holds one whole save. Other processes are not kept apart.
//
// Thread safety: safe on any thread. Blocks on the disk: call it from a
// blocking-pool thread.
//
//   if (auto error = kovo::fs::replace_file(path, text, kovo::fs::json_temporary_path(path)))
//     return "io: " + error->message;
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kovo::fs {

struct WriteError {
  int error_number = 0;  // errno of the failed step
  std::string message;   // the system's text
};

// The target with the last extension of its file name replaced by
// "json.tmp" ("registry.json" -> "registry.json.tmp", "config" ->
// "config.json.tmp").
std::filesystem::path json_temporary_path(const std::filesystem::path& target);

// Creates the target's missing parent folders, writes `bytes` to
// `temporary`, flushes it, renames it over `target` and flushes the folder.
// On failure the target is untouched; a temporary file that could not be
// written is removed, one that could not be renamed is left.
// REQUIRES: `temporary` lies in the target's folder (a rename across file
// systems fails).
std::optional<WriteError> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                       const std::filesystem::path& temporary);

}  // namespace kovo::fs
