/*
 * Tests the parsers for process IDs and SHA-256 digests, then how `read_settings` reads the
 * environment from a `FakePlatform`. `complete_environment` builds a platform with every variable
 * set, and each settings test starts from it and changes only the entries it needs. Each assertion
 * checks the exact `std::optional` or string result, so any change to what is accepted or how it
 * is normalized shows up here.
 */
#include "updater/settings.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace kovo_updater {
namespace {

using testing::FakePlatform;

// The table pins down the whole accepted grammar. White space (ASCII and the listed Unicode
// spaces) may surround the number, and a single plus sign and leading zeros are allowed. The value
// must fit uint32: "4294967295" passes and "4294967296" fails. Anything else gives nullopt.
TEST(UpdaterProcessId, AcceptedForms) {
  struct Case {
    const char* text;
    std::optional<uint32_t> expected;
  };
  const Case cases[] = {
      {"1234", 1234u},
      {" 1234\n", 1234u},
      {"+1234", 1234u},
      {"0001234", 1234u},
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"\t\r\n 42 \v\f", 42u},
      {"\xE3\x80\x80" "42" "\xC2\xA0", 42u},            // ideographic and no-break spaces
      {"\xE2\x80\xA8\xC2\x85" "7" "\xE2\x81\x9F", 7u},  // line separator, NEL, math space
      {"-1", std::nullopt},
      {"12a", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"++1", std::nullopt},
      {"1 2", std::nullopt},
      {"\xFF" "12", std::nullopt},  // not UTF-8
      {"\xE2\x80\x8B" "12", std::nullopt},  // zero-width space is not white space
      {"\xEF\xBC\x91", std::nullopt},       // fullwidth digit one
  };
  for (const Case& c : cases) {
    // Streaming the text labels which case failed.
    EXPECT_EQ(parse_process_id(c.text), c.expected) << c.text;
  }
}

// Exactly 64 hex digits are required, and uppercase input comes back lowercased. Unlike process
// IDs, no white space is trimmed.
TEST(UpdaterDigest, SixtyFourHexCharactersLowercased) {
  const std::string lower(64, 'a');
  EXPECT_EQ(parse_sha256_hex(std::string(64, 'A')), lower);
  EXPECT_EQ(parse_sha256_hex(lower), lower);
  EXPECT_EQ(parse_sha256_hex(std::string(63, 'a')), std::nullopt);
  EXPECT_EQ(parse_sha256_hex(std::string(65, 'a')), std::nullopt);
  EXPECT_EQ(parse_sha256_hex(std::string(63, 'a') + "g"), std::nullopt);
  EXPECT_EQ(parse_sha256_hex(" " + std::string(64, 'a')), std::nullopt);
}

// Sets every variable except KOVO_MSI_SHA256, so that digest reads as nullopt. KOVO_WORD_PID
// carries surrounding white space on purpose, and it must still read as 4321.
FakePlatform complete_environment() {
  FakePlatform platform;
  platform.set_env("KOVO_MSI", "/dl/x/Installer.msi");
  platform.set_env("KOVO_MSI_LOG", "/dl/msi.log");
  platform.set_env("KOVO_EXTRACT", "/dl/x");
  platform.set_env("KOVO_DOWNLOAD", "/dl");
  platform.set_env("KOVO_WORD_PID", " 4321\n");
  platform.set_env("KOVO_WORD", "/opt/word/word");
  platform.set_env("KOVO_INSTALLER", "/opt/kovo/msiexec");
  return platform;
}

TEST(UpdaterSettings, ReadsEveryVariable) {
  FakePlatform platform = complete_environment();
  // The log folder and timestamp come from these arguments, not from the environment.
  SettingsResult read = read_settings(platform, "/logs", "ts");
  ASSERT_TRUE(read.ok());
  const UpdaterSettings& s = *read.settings;
  EXPECT_EQ(s.msi_path, "/dl/x/Installer.msi");
  EXPECT_EQ(s.msi_log_path, "/dl/msi.log");
  EXPECT_EQ(s.log_dir, "/logs");
  EXPECT_EQ(s.log_timestamp, "ts");
  EXPECT_EQ(s.extract_dir, "/dl/x");
  EXPECT_EQ(s.download_dir, std::filesystem::path("/dl"));
  EXPECT_EQ(s.word_path, std::filesystem::path("/opt/word/word"));
  EXPECT_EQ(s.word_pid, 4321u);
  EXPECT_EQ(s.msi_sha256, std::nullopt);
  EXPECT_EQ(s.installer_program, std::filesystem::path("/opt/kovo/msiexec"));
}

// For these optional variables, an empty value is treated like an unset one: each becomes nullopt.
TEST(UpdaterSettings, OptionalVariablesUnsetOrEmpty) {
  FakePlatform platform = complete_environment();
  platform.set_env("KOVO_DOWNLOAD", "");
  platform.unset_env("KOVO_WORD");
  platform.set_env("KOVO_MSI_SHA256", "");
  platform.set_env("KOVO_INSTALLER", "");
  SettingsResult read = read_settings(platform, "/logs", "ts");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.settings->installer_program, std::nullopt);
  EXPECT_EQ(read.settings->download_dir, std::nullopt);
  EXPECT_EQ(read.settings->word_path, std::nullopt);
  EXPECT_EQ(read.settings->msi_sha256, std::nullopt);
}

// The exact wording is checked, so any change to the message must be made here too.
TEST(UpdaterSettings, MissingVariableLine) {
  EXPECT_EQ(missing_variable_line("KOVO_EXTRACT"),
            "required environment variable is missing: KOVO_EXTRACT");
}

}  // namespace
}  // namespace kovo_updater
