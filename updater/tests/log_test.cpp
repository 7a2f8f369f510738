/*
 * Checks the updater log on FakePlatform: format_line turns elapsed nanoseconds into a padded
 * stamp, resolve_log_dir and resolve_log_timestamp choose the file's folder and name from the
 * environment, and open_log, log_line, close_log and finish_log run a log's life. Lines are timed
 * from the clock reading taken at open, appended to update-<timestamp>.log, and finish_log deletes
 * the file only after success. FakePlatform's appended map keeps lines even after deletion, so
 * content can be checked in both outcomes.
 */
#include "updater/log.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace kovo_updater {
namespace {

using testing::FakePlatform;

struct StampCase {
  uint64_t elapsed_ns;
  const char* line;
};

TEST(UpdaterLogFormat, StampsSecondsWithThreeDecimalsPaddedToEight) {
  // Worked values: 73'412'300'000 ns is 73.4123 s and prints as 73.412; 999'999'499'999 rounds
  // down to 999.999 rather than up to 1000.000; 12'345'678'900'000 rounds up to 12345.679. Values
  // wider than eight characters widen the brackets rather than being cut.
  const StampCase cases[] = {
      {0, "[   0.000s] updater started\n"},
      {1'250'000'000, "[   1.250s] updater started\n"},
      {73'412'300'000, "[  73.412s] updater started\n"},
      {999'999'499'999, "[ 999.999s] updater started\n"},
      {10'000'500'000'000, "[10000.500s] updater started\n"},
      {12'345'678'900'000, "[12345.679s] updater started\n"},
      {1'000'000, "[   0.001s] updater started\n"},
  };
  for (const StampCase& c : cases) {
    EXPECT_EQ(format_line(c.elapsed_ns, "updater started"), c.line) << c.elapsed_ns;
  }
}

TEST(UpdaterLogDir, FirstThatAppliesWins) {
  struct Case {
    std::optional<std::string> log_dir, local_app_data;
    std::string expected;
  };
  // A non-empty KOVO_LOG_DIR is used as given. An empty or unset one falls back to LOCALAPPDATA
  // joined with Kovo/Logs, and only when LOCALAPPDATA is unset is the platform's temp folder used.
  const Case cases[] = {
      {"/var/log/kovo", "/home/u/AppData", "/var/log/kovo"},
      {"", "/home/u/AppData", "/home/u/AppData/Kovo/Logs"},
      {std::nullopt, "/home/u/AppData", "/home/u/AppData/Kovo/Logs"},
      // An empty LOCALAPPDATA still counts: the folder is relative.
      {std::nullopt, "", "Kovo/Logs"},
      {"", "", "Kovo/Logs"},
      {std::nullopt, std::nullopt, "/tmp-of-user"},
      {"", std::nullopt, "/tmp-of-user"},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.temp = "/tmp-of-user";
    if (c.log_dir) platform.set_env("KOVO_LOG_DIR", *c.log_dir);
    if (c.local_app_data) platform.set_env("LOCALAPPDATA", *c.local_app_data);
    EXPECT_EQ(resolve_log_dir(platform).string(), c.expected);
  }
}

TEST(UpdaterLogTimestamp, UnsetOrEmptyIsUnknown) {
  FakePlatform platform;
  EXPECT_EQ(resolve_log_timestamp(platform), "unknown");
  platform.set_env("KOVO_LOG_TIMESTAMP", "");
  EXPECT_EQ(resolve_log_timestamp(platform), "unknown");
  platform.set_env("KOVO_LOG_TIMESTAMP", "20260101-120000");
  EXPECT_EQ(resolve_log_timestamp(platform), "20260101-120000");
}

TEST(UpdaterLog, LinesAreTimedFromOpenAndAppendedToTheFile) {
  FakePlatform platform;
  // The clock already reads 5 s at open, yet the first line is stamped 0.000 because stamps count
  // from open_log, and the second line is 1.250 s later.
  platform.now_ns = 5'000'000'000;
  UpdaterLog log = open_log(platform, "/logs/kovo", "ts1");
  // open_log creates the log folder before opening the file.
  EXPECT_TRUE(platform.has_dir("/logs/kovo"));
  log_line(log, "updater started");
  platform.now_ns += 1'250'000'000;
  log_line(log, "starting msiexec");
  EXPECT_EQ(platform.files["/logs/kovo/update-ts1.log"],
            "[   0.000s] updater started\n[   1.250s] starting msiexec\n");
}

TEST(UpdaterLog, SecondRunWithTheSameTimestampAppends) {
  FakePlatform platform;
  platform.add_file("/logs/update-unknown.log", "[   0.000s] earlier run\n");
  // An existing file with the same name is appended to, not truncated, and close_log leaves it in
  // place.
  UpdaterLog log = open_log(platform, "/logs", "unknown");
  log_line(log, "updater started");
  close_log(std::move(log));
  EXPECT_EQ(platform.files["/logs/update-unknown.log"],
            "[   0.000s] earlier run\n[   0.000s] updater started\n");
}

TEST(UpdaterLog, FileInPlaceOfTheDirectoryMeansNoLogAndNoFailure) {
  FakePlatform platform;
  platform.add_file("/logs", "not a folder");
  // With a file where the folder should be, open_log returns no file but still computes the path;
  // logging and finishing then do nothing, and the file at /logs stays untouched.
  UpdaterLog log = open_log(platform, "/logs", "ts");
  EXPECT_EQ(log.file, nullptr);
  EXPECT_EQ(log.path.string(), "/logs/update-ts.log");
  log_line(log, "dropped");
  finish_log(std::move(log), true);
  EXPECT_EQ(platform.files.size(), 1u);
  EXPECT_EQ(platform.files["/logs"], "not a folder");
}

TEST(UpdaterLog, FinishDeletesAfterSuccessAndKeepsAfterFailure) {
  for (bool success : {true, false}) {
    FakePlatform platform;
    UpdaterLog log = open_log(platform, "/logs", "ts");
    log_line(log, "updater started");
    finish_log(std::move(log), success);
    // After success the file is gone, after failure it stays, and in both cases the line was
    // written first.
    EXPECT_EQ(platform.has_file("/logs/update-ts.log"), !success);
    EXPECT_EQ(platform.appended["/logs/update-ts.log"], "[   0.000s] updater started\n");
  }
}

}  // namespace
}  // namespace kovo_updater
