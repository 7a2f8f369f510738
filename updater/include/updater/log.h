#pragma once
// The updater's own plain-text log: one file per launcher timestamp, lines
// stamped with the seconds since the run began, removed after a successful
// installation so that only runs worth examining leave a file behind.
//
//   auto log = open_log(platform, resolve_log_dir(platform),
//                       resolve_log_timestamp(platform));
//   log_line(log, "updater started");
//   finish_log(std::move(log), /*success=*/true);
//
// A log that cannot be created never stops the update: its lines are dropped.
// Not thread-safe; the updater has one thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "updater/platform.h"

namespace kovo_updater {

struct UpdaterLog {
  Platform* platform = nullptr;
  std::unique_ptr<AppendFile> file;  // absent when the file could not be opened
  std::filesystem::path path;        // kept even without a file
  uint64_t started_ns = 0;
};

// KOVO_LOG_DIR when non-empty, else LOCALAPPDATA (even empty) + Kovo/Logs,
// else the temporary directory.
std::filesystem::path resolve_log_dir(Platform& platform);

// KOVO_LOG_TIMESTAMP when non-empty, else "unknown". Used verbatim.
std::string resolve_log_timestamp(Platform& platform);

// Creates the directory and opens "update-<timestamp>.log" for appending.
// Always returns a log; `file` is empty when either step failed.
UpdaterLog open_log(Platform& platform, const std::filesystem::path& log_dir,
                    const std::string& log_timestamp);

// "[" + elapsed seconds as %8.3f + "s] " + message + "\n"; never fails.
void log_line(UpdaterLog& log, std::string_view message);

// The stamp of one line for an elapsed time, e.g. "[   1.250s] ".
std::string format_line(uint64_t elapsed_ns, std::string_view message);

// Closes the file and keeps it.
void close_log(UpdaterLog&& log);

// Closes the file and, when `success`, deletes it (errors ignored).
void finish_log(UpdaterLog&& log, bool success);

}  // namespace kovo_updater
