#include "updater/run.h"

#include <array>
#include <optional>
#include <utility>

#include "updater/log.h"
#include "updater/settings.h"

namespace kovo_updater {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

constexpr int32_t kRebootInitiated = 1641;
constexpr int32_t kRebootRequired = 3010;
constexpr int32_t kInstallAlreadyRunning = 1618;

// The launch contract's variables, which mean nothing to the word processor.
constexpr std::array<std::string_view, 10> kLaunchVariables = {
    "KOVO_MSI",     "KOVO_MSI_LOG",  "KOVO_LOG_DIR",  "KOVO_LOG_TIMESTAMP", "KOVO_EXTRACT",
    "KOVO_DOWNLOAD", "KOVO_WORD_PID", "KOVO_WORD",    "KOVO_MSI_SHA256",    "KOVO_INSTALLER",
};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Waits for the word processor. Returns false when its state is unknown.
bool wait_for_word(Platform& platform, UpdaterLog& log, uint32_t pid) {
  OpenProcessResult opened = platform.open_process(pid);
  switch (opened.status) {
    case OpenProcessStatus::kOpened:
      log_line(log, "waiting for the Word process to exit");
      // A wait that fails tells nothing about the process: installing over a
      // word processor that may still run would fail or damage files in use.
      if (!opened.process->wait_for_exit()) return false;
      log_line(log, "Word process exited");
      return true;
    case OpenProcessStatus::kNoSuchProcess:
      log_line(log, "Word had already exited; proceeding");
      return true;
    case OpenProcessStatus::kFailed:
      return false;
  }
  return false;
}

// Refuses a package that does not carry the digest the launcher gave.
bool package_may_be_installed(Platform& platform, UpdaterLog& log,
                              const UpdaterSettings& settings) {
  if (!settings.msi_sha256) {
    log_line(log, "installer package was not verified: KOVO_MSI_SHA256 is not set");
    return true;
  }
  std::optional<std::string> digest = platform.sha256_file(settings.msi_path);
  if (!digest) {
    log_line(log, "installer package could not be read for verification; update was not installed");
    return false;
  }
  if (*digest != *settings.msi_sha256) {
    log_line(log, "installer package does not match KOVO_MSI_SHA256; update was not installed");
    return false;
  }
  log_line(log, "installer package matches KOVO_MSI_SHA256");
  return true;
}

bool install(Platform& platform, UpdaterLog& log, const UpdaterSettings& settings,
             std::unique_ptr<NamedEvent>& install_started) {
  install_started = platform.create_event(kInstallStartedEventName);
  if (install_started) install_started->signal();

  log_line(log, "starting msiexec");
  const std::filesystem::path program = settings.installer_program.value_or(platform.installer_program());
  // Named before the generic line below: a missing program is a set-up fault
  // that the person reading the log can mend.
  if (!platform.can_run(program)) {
    log_line(log, "installer program not found or not executable: " + program.string() +
                      "; set KOVO_INSTALLER to the installer to run");
    log_line(log, "failed to start msiexec");
    return false;
  }
  const std::vector<std::string> args = {
      "/i", settings.msi_path.string(), "/qn", "/norestart", "/L*V", settings.msi_log_path.string(),
  };
  std::optional<int32_t> code = platform.run_and_wait(program, args);
  if (!code) {
    log_line(log, "failed to start msiexec");
    return false;
  }
  log_line(log, "msiexec exited with code " + std::to_string(*code));
  switch (*code) {
    case 0:
      return true;
    case kRebootInitiated:
    case kRebootRequired:
      log_line(log, "update applied; a reboot is required to complete it");
      return true;
    case kInstallAlreadyRunning:
      log_line(log, "another installation was in progress; will retry later");
      return false;
    default:
      return false;
  }
}

void keep_installer_log(Platform& platform, UpdaterLog& log, const UpdaterSettings& settings) {
  if (!platform.create_directories(settings.log_dir)) {
    log_line(log, "failed to create the log directory for the msiexec log");
    return;
  }
  const std::filesystem::path target =
      settings.log_dir / ("update-failure-" + settings.log_timestamp + ".log");
  if (platform.rename_replace(settings.msi_log_path, target)) return;
  // A rename cannot cross volumes; a copy can.
  if (platform.copy_replace(settings.msi_log_path, target) &&
      platform.delete_file(settings.msi_log_path)) {
    return;
  }
  log_line(log, "failed to move the msiexec log into the log directory");
}

void clean_up(Platform& platform, UpdaterLog& log, const UpdaterSettings& settings) {
  platform.delete_file(settings.extract_dir / "Installer.msi");
  platform.delete_file(settings.extract_dir / "setup.exe");
  if (!platform.remove_directory(settings.extract_dir)) {
    log_line(log, "extract directory retained because it holds other files");
  }
  if (settings.download_dir) {
    platform.delete_file(*settings.download_dir / "installer.zip");
    if (!platform.remove_directory(*settings.download_dir)) {
      log_line(log, "download directory retained because it holds other files");
    }
  }
}

void restart_word(Platform& platform, UpdaterLog& log, const UpdaterSettings& settings) {
  if (!settings.word_path) return;
  if (platform.start_detached(*settings.word_path, restart_environment(platform.environment()))) {
    log_line(log, "restarted Word");
  } else {
    log_line(log, "failed to restart Word");
  }
}

}  // namespace

std::vector<std::string> restart_environment(const std::vector<std::string>& environment) {
  std::vector<std::string> kept;
  kept.reserve(environment.size());
  for (const std::string& entry : environment) {
    // Windows keeps per-drive entries such as "=C:=C:\" whose name starts
    // with '=', so the separator is looked for after the first character.
    const size_t equals = entry.find('=', 1);
    const std::string_view name =
        std::string_view(entry).substr(0, equals == std::string::npos ? entry.size() : equals);
    bool launch_variable = false;
    for (std::string_view variable : kLaunchVariables) {
      if (equals_ignoring_ascii_case(name, variable)) launch_variable = true;
    }
    if (!launch_variable) kept.push_back(entry);
  }
  return kept;
}

int run_update(Platform& platform) {
  const std::filesystem::path log_dir = resolve_log_dir(platform);
  const std::string log_timestamp = resolve_log_timestamp(platform);
  UpdaterLog log = open_log(platform, log_dir, log_timestamp);
  log_line(log, "updater started");

  SettingsResult read = read_settings(platform, log_dir, log_timestamp);
  if (!read.ok()) {
    log_line(log, missing_variable_line(read.missing));
    close_log(std::move(log));
    return kExitFailure;
  }
  const UpdaterSettings& settings = *read.settings;

  MutexResult lock = platform.create_mutex(kMutexName);
  if (lock.status != MutexStatus::kCreated) {
    // Another updater is at work (or the lock is unusable); never wait for it.
    log_line(log, lock.status == MutexStatus::kAlreadyExists
                      ? "another update already holds the lock; nothing to do"
                      : "could not create the update lock; update was not started");
    close_log(std::move(log));
    return kExitSuccess;
  }

  if (!wait_for_word(platform, log, settings.word_pid)) {
    log_line(log, "could not determine the Word process state; update was not started");
    close_log(std::move(log));
    lock.mutex.reset();
    return kExitFailure;
  }

  // Kept open until the run returns and the process ends, so that other
  // processes of the session can see that the installation began.
  std::unique_ptr<NamedEvent> install_started;
  bool success = false;
  if (package_may_be_installed(platform, log, settings)) {
    success = install(platform, log, settings, install_started);
    if (success) {
      platform.delete_file(settings.msi_log_path);
    } else {
      keep_installer_log(platform, log, settings);
    }
  }

  clean_up(platform, log, settings);
  restart_word(platform, log, settings);
  finish_log(std::move(log), success);
  // Held until here so the restarted word processor cannot meet a second
  // updater mid-way.
  lock.mutex.reset();
  return success ? kExitSuccess : kExitFailure;
}

}  // namespace kovo_updater
