#include "updater/log.h"

#include <cstdio>
#include <utility>

namespace kovo_updater {

std::filesystem::path resolve_log_dir(Platform& platform) {
  if (auto dir = platform.get_env("KOVO_LOG_DIR"); dir && !dir->empty()) {
    return std::filesystem::path(*dir);
  }
  // An empty LOCALAPPDATA still counts: it gives a folder relative to the
  // current directory, as the launcher's side expects.
  if (auto app_data = platform.get_env("LOCALAPPDATA")) {
    return std::filesystem::path(*app_data) / "Kovo" / "Logs";
  }
  return platform.temp_dir();
}

std::string resolve_log_timestamp(Platform& platform) {
  if (auto stamp = platform.get_env("KOVO_LOG_TIMESTAMP"); stamp && !stamp->empty()) {
    return *stamp;
  }
  return "unknown";
}

UpdaterLog open_log(Platform& platform, const std::filesystem::path& log_dir,
                    const std::string& log_timestamp) {
  UpdaterLog log;
  log.platform = &platform;
  log.path = log_dir / ("update-" + log_timestamp + ".log");
  if (platform.create_directories(log_dir)) {
    log.file = platform.open_append(log.path);
  }
  // Taken after the opening attempt so that a slow directory creation does
  // not show up in the first line's elapsed time.
  log.started_ns = platform.monotonic_ns();
  return log;
}

std::string format_line(uint64_t elapsed_ns, std::string_view message) {
  const double seconds = static_cast<double>(elapsed_ns / 1'000'000'000u) +
                         static_cast<double>(elapsed_ns % 1'000'000'000u) / 1e9;
  char stamp[64];
  const int length = std::snprintf(stamp, sizeof stamp, "[%8.3fs] ", seconds);
  std::string line(stamp, length > 0 ? static_cast<size_t>(length) : 0);
  line.append(message);
  line.push_back('\n');
  return line;
}

void log_line(UpdaterLog& log, std::string_view message) {
  if (!log.file) return;
  const uint64_t now = log.platform->monotonic_ns();
  const uint64_t elapsed = now >= log.started_ns ? now - log.started_ns : 0;
  // A failed write loses this line only; the next call tries again.
  log.file->append(format_line(elapsed, message));
}

void close_log(UpdaterLog&& log) { log.file.reset(); }

void finish_log(UpdaterLog&& log, bool success) {
  log.file.reset();
  if (success) log.platform->delete_file(log.path);
}

}  // namespace kovo_updater
