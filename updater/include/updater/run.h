#pragma once
// One update, start to end: wait for the word processor to exit, install the
// package with the Windows Installer, clean up the downloaded files and start
// the word processor again.
//
//   int main() {
//     kovo_updater::LinuxPlatform platform({.installer_program = "/usr/libexec/kovo/msiexec"});
//     return kovo_updater::run_update(platform);
//   }
//
// Exit codes: 0 after a successful installation or when another updater holds
// the lock; 1 when a variable is missing or invalid, the word processor's
// state is unknown, or the installation failed.
#include <string>
#include <string_view>
#include <vector>

#include "updater/platform.h"

namespace kovo_updater {

inline constexpr std::string_view kMutexName = "Local\\Kovo.Update";
inline constexpr std::string_view kInstallStartedEventName = "Local\\Kovo.Update.InstallStarted";

// Single-threaded; returns the process exit code.
int run_update(Platform& platform);

// The updater's environment minus the variables of the launch contract
// (names compared without regard to ASCII case, as Windows does), which the
// restarted word processor must not see.
std::vector<std::string> restart_environment(const std::vector<std::string>& environment);

}  // namespace kovo_updater
