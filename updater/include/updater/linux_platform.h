#pragma once
// The updater's platform on Linux, standing in for the Windows objects the
// run is written against:
//   - a named mutex is an exclusive flock(2) on "<name>.lock" in the session
//     object directory, held until the handle is destroyed;
//   - a named event is that directory's "<name>.signalled" marker file,
//     which exists once the event has been signalled and is never removed;
//   - waiting for a process uses pidfd_open(2) and poll(2);
//   - the installer and the restarted program are started with posix_spawn.
// A name's "Local\" prefix (the session namespace) selects the directory.
// An exit status on Linux holds only 0 to 255, so a stand-in installer can
// report codes such as 1618 or 3010 only on a platform that carries them.
//
//   LinuxPlatform platform({.installer_program = "/usr/libexec/kovo/msiexec"});
//
// Not thread-safe. File descriptors the platform opens are close-on-exec, so
// neither the lock nor the log reaches a child process.
#include <filesystem>
#include <string>

#include "updater/platform.h"

namespace kovo_updater {

struct LinuxPlatformSettings {
  // The program run as the Windows Installer.
  std::filesystem::path installer_program;
  // Where named mutexes and events live. Empty: $XDG_RUNTIME_DIR when set,
  // else a private "kovo-<uid>" folder in the temporary directory.
  std::filesystem::path object_dir;
};

// "Local\Kovo.Update" -> "Kovo.Update"; other separators become '_'.
std::string object_file_stem(std::string_view name);

class LinuxPlatform final : public Platform {
 public:
  explicit LinuxPlatform(LinuxPlatformSettings settings);

  std::optional<std::string> get_env(std::string_view name) override;
  std::vector<std::string> environment() override;
  std::filesystem::path temp_dir() override;
  uint64_t monotonic_ns() override;

  bool create_directories(const std::filesystem::path& dir) override;
  std::unique_ptr<AppendFile> open_append(const std::filesystem::path& file) override;
  bool delete_file(const std::filesystem::path& file) override;
  bool remove_directory(const std::filesystem::path& dir) override;
  bool rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool copy_replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::optional<std::string> sha256_file(const std::filesystem::path& file) override;

  MutexResult create_mutex(std::string_view name) override;
  std::unique_ptr<NamedEvent> create_event(std::string_view name) override;

  OpenProcessResult open_process(uint32_t pid) override;
  std::filesystem::path installer_program() override;
  bool can_run(const std::filesystem::path& program) override;
  std::optional<int32_t> run_and_wait(const std::filesystem::path& program,
                                      const std::vector<std::string>& args) override;
  bool start_detached(const std::filesystem::path& program,
                      const std::vector<std::string>& environment) override;

 private:
  // The configured object directory, else the default one (created private
  // to the user); empty when the default is not safe to use.
  std::filesystem::path usable_object_dir();

  LinuxPlatformSettings settings_;
};

}  // namespace kovo_updater
