#include "updater/settings.h"

#include <array>

namespace kovo_updater {
namespace {

// The UTF-8 forms of the characters counted as white space around a
// process id: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

size_t white_space_prefix(std::string_view text) {
  for (std::string_view space : kWhiteSpace) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

size_t white_space_suffix(std::string_view text) {
  for (std::string_view space : kWhiteSpace) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

// Each iteration removes at least one byte, so both loops end.
std::string_view trim_white_space(std::string_view text) {
  while (size_t n = white_space_prefix(text)) text.remove_prefix(n);
  while (size_t n = white_space_suffix(text)) text.remove_suffix(n);
  return text;
}

std::optional<std::string> non_empty(Platform& platform, std::string_view name) {
  auto value = platform.get_env(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<uint32_t> parse_process_id(std::string_view text) {
  // Anything that is not white space, "+" or a digit (invalid UTF-8 among it)
  // stops the trim and then fails the digit check, so no separate validation
  // of the encoding is needed.
  text = trim_white_space(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::optional<std::string> parse_sha256_hex(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  std::string lower;
  lower.reserve(64);
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      lower.push_back(c);
    } else if (c >= 'a' && c <= 'f') {
      lower.push_back(c);
    } else if (c >= 'A' && c <= 'F') {
      lower.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      return std::nullopt;
    }
  }
  return lower;
}

std::string missing_variable_line(std::string_view name) {
  return "required environment variable is missing: " + std::string(name);
}

SettingsResult read_settings(Platform& platform, const std::filesystem::path& log_dir,
                             const std::string& log_timestamp) {
  SettingsResult result;
  UpdaterSettings settings;
  settings.log_dir = log_dir;
  settings.log_timestamp = log_timestamp;

  auto msi = non_empty(platform, "KOVO_MSI");
  if (!msi) return {std::nullopt, "KOVO_MSI"};
  settings.msi_path = *msi;
  auto msi_log = non_empty(platform, "KOVO_MSI_LOG");
  if (!msi_log) return {std::nullopt, "KOVO_MSI_LOG"};
  settings.msi_log_path = *msi_log;
  auto extract = non_empty(platform, "KOVO_EXTRACT");
  if (!extract) return {std::nullopt, "KOVO_EXTRACT"};
  settings.extract_dir = *extract;
  if (auto download = non_empty(platform, "KOVO_DOWNLOAD")) settings.download_dir = *download;

  auto pid_text = non_empty(platform, "KOVO_WORD_PID");
  std::optional<uint32_t> pid = pid_text ? parse_process_id(*pid_text) : std::nullopt;
  if (!pid) return {std::nullopt, "KOVO_WORD_PID"};
  settings.word_pid = *pid;

  if (auto word = non_empty(platform, "KOVO_WORD")) settings.word_path = *word;
  if (auto installer = non_empty(platform, "KOVO_INSTALLER")) settings.installer_program = *installer;

  // A digest that is set but malformed must not quietly turn the check off.
  if (auto digest = non_empty(platform, "KOVO_MSI_SHA256")) {
    settings.msi_sha256 = parse_sha256_hex(*digest);
    if (!settings.msi_sha256) return {std::nullopt, "KOVO_MSI_SHA256"};
  }

  result.settings = std::move(settings);
  return result;
}

}  // namespace kovo_updater
