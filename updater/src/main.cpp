// kovo_updater: installs a downloaded package once the word processor has
// closed, then starts it again. Every input comes from the environment; the
// command line is ignored. The installer built in below is used unless
// KOVO_INSTALLER names another.
#include "updater/linux_platform.h"
#include "updater/run.h"

#ifndef KOVO_UPDATER_INSTALLER
#error "KOVO_UPDATER_INSTALLER must name the installer program"
#endif

int main() {
  kovo_updater::LinuxPlatform platform({.installer_program = KOVO_UPDATER_INSTALLER, .object_dir = {}});
  return kovo_updater::run_update(platform);
}
