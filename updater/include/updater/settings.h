#pragma once
// The updater's inputs, all taken from environment variables set by the
// launcher. Command-line arguments are never read.
//
//   auto settings = read_settings(platform, log_dir, log_timestamp);
//   if (!settings.ok()) log_line(log, missing_variable_line(settings.missing));
//
// Pure apart from the environment reads; not thread-safe.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "updater/platform.h"

namespace kovo_updater {

struct UpdaterSettings {
  std::filesystem::path msi_path;      // KOVO_MSI
  std::filesystem::path msi_log_path;  // KOVO_MSI_LOG
  std::filesystem::path log_dir;
  std::string log_timestamp;
  std::filesystem::path extract_dir;                  // KOVO_EXTRACT
  std::optional<std::filesystem::path> download_dir;  // KOVO_DOWNLOAD
  std::optional<std::filesystem::path> word_path;     // KOVO_WORD
  uint32_t word_pid = 0;                              // KOVO_WORD_PID
  // KOVO_INSTALLER: the program run as the Windows Installer in place of the
  // platform's own (on Linux the stand-in named when the updater was built).
  std::optional<std::filesystem::path> installer_program;
  // KOVO_MSI_SHA256, lowercased: the digest the package must have before it
  // is handed to the installer. Absent means the package goes unverified.
  std::optional<std::string> msi_sha256;
};

struct SettingsResult {
  std::optional<UpdaterSettings> settings;
  // The first variable that is missing or invalid, when `settings` is empty.
  std::string missing;
  bool ok() const { return settings.has_value(); }
};

// Reads the variables in their fixed order and stops at the first failure,
// so only that one is named. Empty values count as unset.
SettingsResult read_settings(Platform& platform, const std::filesystem::path& log_dir,
                             const std::string& log_timestamp);

// "required environment variable is missing: " + name.
std::string missing_variable_line(std::string_view name);

// Accepts optional Unicode white space around an optional "+" and decimal
// digits whose value fits in 32 bits; the text is UTF-8.
std::optional<uint32_t> parse_process_id(std::string_view text);

// Accepts exactly 64 hexadecimal characters (either case); returns them
// lowercased.
std::optional<std::string> parse_sha256_hex(std::string_view text);

}  // namespace kovo_updater
