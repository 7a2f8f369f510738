/*
 * Drives run_update end to end on FakePlatform. SetUp arranges a complete, valid launch
 * (variables, package, download files and a running process 4321), and each test changes only what
 * it checks. Outcomes are read from three places: log lines from the appended map, which survive
 * deletion; the journal, which gives the order of effects; and the recorded installer calls and
 * restarts. Tests with several cases replace the platform and call SetUp again, since FakePlatform
 * carries state from one run to the next.
 */
#include "updater/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_platform.h"

namespace kovo_updater {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using testing::FakePlatform;
using testing::FakeProcess;

// Derived from SetUp: KOVO_LOG_DIR /logs and KOVO_LOG_TIMESTAMP ts give these names, and
// KOVO_MSI_LOG gives kMsiLog.
constexpr char kLog[] = "/logs/update-ts.log";
constexpr char kFailureLog[] = "/logs/update-failure-ts.log";
constexpr char kMsiLog[] = "/tmp/msi.log";
// SHA-256 of "package bytes".
constexpr char kPackageDigest[] = "2e547448dcd0f2fcd9dbc386d33f1553369883451898177559bcf3e3b1083d16";

class UpdaterRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // PATH and HOME are the only variables without the KOVO_ prefix, so they are exactly what the
    // restarted program receives, in this order.
    platform.set_env("PATH", "/usr/bin");
    platform.set_env("KOVO_LOG_DIR", "/logs");
    platform.set_env("KOVO_LOG_TIMESTAMP", "ts");
    platform.set_env("KOVO_MSI", "/dl/extract/Installer.msi");
    platform.set_env("KOVO_MSI_LOG", kMsiLog);
    platform.set_env("KOVO_EXTRACT", "/dl/extract");
    platform.set_env("KOVO_DOWNLOAD", "/dl");
    platform.set_env("KOVO_WORD_PID", "4321");
    platform.set_env("KOVO_WORD", "/opt/word/word");
    platform.set_env("HOME", "/home/u");
    platform.add_dir("/tmp");
    platform.add_file("/dl/extract/Installer.msi", "package bytes");
    platform.add_file("/dl/extract/setup.exe", "setup");
    platform.add_file("/dl/installer.zip", "zip");
    platform.processes[4321] = FakeProcess::kRunning;
  }

  // The log's lines without their time stamps (the fake clock stands still,
  // so every stamp is the same and is checked once here).
  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    // Every line is expected to end with '\n', since the loop advances past each newline it finds.
    const std::string& text = platform.appended[kLog];
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      EXPECT_TRUE(line.starts_with("[   0.000s] ")) << line;
      // Drops "[   0.000s] ", which is 12 characters.
      lines.push_back(line.substr(12));
      start = end + 1;
    }
    return lines;
  }

  bool journal_has(const std::string& entry) {
    return std::find(platform.journal.begin(), platform.journal.end(), entry) !=
           platform.journal.end();
  }

  size_t journal_index(const std::string& entry) {
    // Returns the first occurrence; a missing entry fails the expectation, and the index then
    // equals the journal's size.
    auto found = std::find(platform.journal.begin(), platform.journal.end(), entry);
    EXPECT_NE(found, platform.journal.end()) << entry;
    return static_cast<size_t>(found - platform.journal.begin());
  }

  FakePlatform platform;
};

TEST_F(UpdaterRun, SuccessfulUpdateWaitsInstallsCleansUpAndRestarts) {
  // With no KOVO_MSI_SHA256 the package is installed unverified, and that is logged rather than
  // treated as an error.
  EXPECT_EQ(run_update(platform), 0);
  EXPECT_THAT(log_lines(),
              ElementsAre("updater started", "waiting for the Word process to exit",
                          "Word process exited",
                          "installer package was not verified: KOVO_MSI_SHA256 is not set",
                          "starting msiexec", "msiexec exited with code 0", "restarted Word"));
  ASSERT_EQ(platform.installer_calls.size(), 1u);
  EXPECT_THAT(platform.installer_calls[0],
              ElementsAre("/i", "/dl/extract/Installer.msi", "/qn", "/norestart", "/L*V", kMsiLog));
  EXPECT_TRUE(journal_has("run C:/Windows/System32/msiexec.exe"));
  EXPECT_TRUE(journal_has("create mutex Local\\Kovo.Update"));
  EXPECT_TRUE(journal_has("create event Local\\Kovo.Update.InstallStarted"));
  // Nothing of the update is left behind.
  EXPECT_FALSE(platform.has_file(kLog));
  EXPECT_FALSE(platform.has_file(kMsiLog));
  EXPECT_FALSE(platform.has_dir("/dl/extract"));
  EXPECT_FALSE(platform.has_dir("/dl"));
  EXPECT_FALSE(platform.has_file("/dl/installer.zip"));
  // The word processor gets everything but the launch variables.
  ASSERT_EQ(platform.restarts.size(), 1u);
  EXPECT_EQ(platform.restarts[0].first, "/opt/word/word");
  EXPECT_THAT(platform.restarts[0].second, ElementsAre("PATH=/usr/bin", "HOME=/home/u"));
}

TEST_F(UpdaterRun, StepsHappenInTheirOrder) {
  EXPECT_EQ(run_update(platform), 0);
  const size_t waited = journal_index("wait process");
  const size_t signalled = journal_index("signal event");
  const size_t installed = journal_index("run C:/Windows/System32/msiexec.exe");
  const size_t restarted = journal_index("restart /opt/word/word");
  const size_t log_deleted = journal_index(std::string("delete ") + kLog);
  const size_t released = journal_index("release mutex");
  // Each step's first journal entry must follow the one before it: lock, wait, signal, install and
  // restart.
  EXPECT_LT(journal_index("create mutex Local\\Kovo.Update"), waited);
  EXPECT_LT(waited, signalled);
  EXPECT_LT(signalled, installed);
  EXPECT_LT(installed, restarted);
  // The lock is still held while the word processor starts again.
  EXPECT_LT(restarted, log_deleted);
  EXPECT_LT(log_deleted, released);
  // The event outlives the whole run.
  EXPECT_LT(released, journal_index("close event"));
}

TEST_F(UpdaterRun, MissingOrInvalidVariableStopsBeforeTheLock) {
  struct Case {
    FakePlatform::EnvChanges changes;
    const char* named;
  };
  // Only the first failing variable, in reading order, is named.
  const Case cases[] = {
      {{{"KOVO_MSI", ""}}, "KOVO_MSI"},
      {{{"KOVO_MSI", std::nullopt}, {"KOVO_EXTRACT", std::nullopt}}, "KOVO_MSI"},
      {{{"KOVO_MSI_LOG", std::nullopt}, {"KOVO_EXTRACT", std::nullopt}}, "KOVO_MSI_LOG"},
      {{{"KOVO_EXTRACT", std::nullopt}}, "KOVO_EXTRACT"},
      {{{"KOVO_EXTRACT", ""}}, "KOVO_EXTRACT"},
      {{{"KOVO_WORD_PID", std::nullopt}}, "KOVO_WORD_PID"},
      {{{"KOVO_WORD_PID", "12a"}}, "KOVO_WORD_PID"},
      {{{"KOVO_WORD_PID", "+"}}, "KOVO_WORD_PID"},
      {{{"KOVO_WORD_PID", "-1"}}, "KOVO_WORD_PID"},
      {{{"KOVO_WORD_PID", "4294967296"}, {"KOVO_WORD", std::nullopt}}, "KOVO_WORD_PID"},
      {{{"KOVO_WORD_PID", " \t "}}, "KOVO_WORD_PID"},
      {{{"KOVO_MSI_SHA256", "abc"}}, "KOVO_MSI_SHA256"},
  };
  for (const Case& c : cases) {
    platform = FakePlatform();
    SetUp();
    // The changes are applied after SetUp, so they override the valid defaults.
    platform.apply_env(c.changes);
    EXPECT_EQ(run_update(platform), 1) << c.named;
    EXPECT_THAT(log_lines(), ElementsAre("updater started",
                                         std::string("required environment variable is missing: ") +
                                             c.named));
    // The log is kept because the run failed, while the lock, the installer and the package are
    // left untouched.
    EXPECT_TRUE(platform.has_file(kLog));
    EXPECT_FALSE(journal_has("create mutex Local\\Kovo.Update"));
    EXPECT_TRUE(platform.installer_calls.empty());
    EXPECT_TRUE(platform.has_file("/dl/extract/Installer.msi"));
  }
}

TEST_F(UpdaterRun, LockHeldByAnotherUpdaterEndsWithZeroInTheSharedLog) {
  // files holds what the other updater has already written, while appended is seeded with
  // "earlier" so that log_lines shows the new lines following it; the shared file gains this run's
  // two lines after the other run's.
  platform.add_file(kLog, "[   3.000s] waiting for the Word process to exit\n");
  platform.appended[kLog] = "[   0.000s] earlier\n";
  platform.mutex_status = MutexStatus::kAlreadyExists;
  EXPECT_EQ(run_update(platform), 0);
  EXPECT_THAT(log_lines(), ElementsAre("earlier", "updater started",
                                       "another update already holds the lock; nothing to do"));
  EXPECT_EQ(platform.files[kLog],
            "[   3.000s] waiting for the Word process to exit\n"
            "[   0.000s] updater started\n"
            "[   0.000s] another update already holds the lock; nothing to do\n");
  // The process is never opened when the lock is taken.
  EXPECT_FALSE(journal_has("open process 4321"));
  EXPECT_TRUE(platform.installer_calls.empty());
}

TEST_F(UpdaterRun, LockThatCannotBeCreatedIsLoggedAsSuch) {
  platform.mutex_status = MutexStatus::kFailed;
  // A lock that cannot be created also ends with 0, yet the log is kept.
  EXPECT_EQ(run_update(platform), 0);
  EXPECT_THAT(log_lines(), ElementsAre("updater started",
                                       "could not create the update lock; update was not started"));
  EXPECT_TRUE(platform.has_file(kLog));
  EXPECT_FALSE(journal_has("open process 4321"));
  EXPECT_TRUE(platform.installer_calls.empty());
}

TEST_F(UpdaterRun, WordAlreadyGoneProceeds) {
  // A pid of 0 and a pid with no entry in processes both count as already exited, and installation
  // goes ahead.
  for (const char* pid : {"0", "99999"}) {
    platform = FakePlatform();
    SetUp();
    platform.set_env("KOVO_WORD_PID", pid);
    EXPECT_EQ(run_update(platform), 0);
    const std::vector<std::string> lines = log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Word had already exited; proceeding");
    EXPECT_EQ(platform.installer_calls.size(), 1u);
  }
}

TEST_F(UpdaterRun, UnknownWordStateStopsWithOneAndReleasesTheLock) {
  struct Case {
    FakeProcess process;
    std::vector<std::string> lines;
  };
  // If opening the process fails, nothing is logged as waiting; if the wait fails, that happens
  // after the waiting line. In both cases the lock is released and nothing is installed,
  // signalled, restarted or deleted.
  const Case cases[] = {
      {FakeProcess::kOpenFails,
       {"updater started", "could not determine the Word process state; update was not started"}},
      // A failed wait says nothing about whether the word processor still runs.
      {FakeProcess::kWaitFails,
       {"updater started", "waiting for the Word process to exit",
        "could not determine the Word process state; update was not started"}},
  };
  for (const Case& c : cases) {
    platform = FakePlatform();
    SetUp();
    platform.processes[4321] = c.process;
    EXPECT_EQ(run_update(platform), 1);
    EXPECT_EQ(log_lines(), c.lines);
    EXPECT_TRUE(platform.has_file(kLog));
    EXPECT_TRUE(journal_has("release mutex"));
    EXPECT_TRUE(platform.installer_calls.empty());
    EXPECT_FALSE(platform.event_signalled);
    EXPECT_TRUE(platform.restarts.empty());
    EXPECT_TRUE(platform.has_file("/dl/extract/Installer.msi"));
    EXPECT_TRUE(platform.has_file("/dl/installer.zip"));
  }
}

TEST_F(UpdaterRun, InstallerExitCodesDecideTheOutcome) {
  struct Case {
    std::optional<int32_t> code;
    std::vector<std::string> install_lines;
    bool success;
  };
  // 3010 and 1641 count as success with a reboot line, 1618 as failure with a retry line, and any
  // other non-zero code as failure. The cast gives 3221225477 − 2^32 = −1073741819.
  const Case cases[] = {
      {0, {"msiexec exited with code 0"}, true},
      {3010,
       {"msiexec exited with code 3010", "update applied; a reboot is required to complete it"},
       true},
      {1641,
       {"msiexec exited with code 1641", "update applied; a reboot is required to complete it"},
       true},
      {1618,
       {"msiexec exited with code 1618", "another installation was in progress; will retry later"},
       false},
      {1603, {"msiexec exited with code 1603"}, false},
      {1, {"msiexec exited with code 1"}, false},
      // Windows exit codes are unsigned; above INT32_MAX they read as negative.
      {static_cast<int32_t>(0xC0000005u), {"msiexec exited with code -1073741819"}, false},
      {std::nullopt, {"failed to start msiexec"}, false},
  };
  for (const Case& c : cases) {
    platform = FakePlatform();
    SetUp();
    platform.installer_exit = c.code;
    // A default installer run writes "msi log"; when it cannot start, a partial log is planted to
    // show that it is moved all the same.
    if (!c.code) platform.add_file(kMsiLog, "partial msi log");
    EXPECT_EQ(run_update(platform), c.success ? 0 : 1);
    std::vector<std::string> expected = {
        "updater started", "waiting for the Word process to exit", "Word process exited",
        "installer package was not verified: KOVO_MSI_SHA256 is not set", "starting msiexec"};
    expected.insert(expected.end(), c.install_lines.begin(), c.install_lines.end());
    expected.push_back("restarted Word");
    EXPECT_EQ(log_lines(), expected);
    // A failed run keeps both logs for examination; a successful one neither.
    EXPECT_EQ(platform.has_file(kLog), !c.success);
    EXPECT_FALSE(platform.has_file(kMsiLog));
    EXPECT_EQ(platform.has_file(kFailureLog), !c.success);
    if (!c.success) {
      EXPECT_EQ(platform.files[kFailureLog], c.code ? "msi log" : "partial msi log");
    }
    // Clean-up and restart happen either way.
    EXPECT_FALSE(platform.has_dir("/dl/extract"));
    EXPECT_EQ(platform.restarts.size(), 1u);
  }
}

TEST_F(UpdaterRun, InstallerThatCannotStartLeavesNoLogToMove) {
  platform.installer_exit = std::nullopt;
  EXPECT_EQ(run_update(platform), 1);
  const std::vector<std::string> lines = log_lines();
  // Skips the four fixed lines before "starting msiexec"; with no installer log present, the move
  // fails and that is logged.
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 4, lines.end()),
              ElementsAre("starting msiexec", "failed to start msiexec",
                          "failed to move the msiexec log into the log directory",
                          "restarted Word"));
  EXPECT_TRUE(platform.has_file(kLog));
  EXPECT_FALSE(platform.has_dir("/dl"));
}

// The installer is the platform's own unless KOVO_INSTALLER names another;
// one that cannot be run is named in the log and fails the installation.
TEST_F(UpdaterRun, InstallerProgramFromTheEnvironmentOrThePlatform) {
  struct Case {
    std::optional<std::string> variable;
    std::vector<std::string> missing;
    std::string ran;  // empty: nothing ran
    std::vector<std::string> install_lines;
  };
  const std::string own = "C:/Windows/System32/msiexec.exe";
  // An empty KOVO_INSTALLER counts as unset. A set variable is used even when the platform's own
  // installer is missing, and a missing program fails the installation without running anything.
  // For an empty ran, "run " matches no journal entry.
  const std::vector<Case> cases = {
      {std::nullopt, {}, own, {"msiexec exited with code 0"}},
      {"", {}, own, {"msiexec exited with code 0"}},
      {"/opt/kovo/msiexec", {own}, "/opt/kovo/msiexec", {"msiexec exited with code 0"}},
      {std::nullopt,
       {own},
       "",
       {"installer program not found or not executable: " + own + "; set KOVO_INSTALLER to the installer to run",
        "failed to start msiexec", "failed to move the msiexec log into the log directory"}},
      {"/opt/kovo/missing",
       {"/opt/kovo/missing"},
       "",
       {"installer program not found or not executable: /opt/kovo/missing; set KOVO_INSTALLER to the installer to run",
        "failed to start msiexec", "failed to move the msiexec log into the log directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)"));
    platform = FakePlatform();
    SetUp();
    if (c.variable) platform.set_env("KOVO_INSTALLER", *c.variable);
    platform.missing_programs.insert(c.missing.begin(), c.missing.end());
    EXPECT_EQ(run_update(platform), c.ran.empty() ? 1 : 0);
    EXPECT_EQ(journal_has("run " + c.ran), !c.ran.empty());
    EXPECT_EQ(platform.installer_calls.size(), c.ran.empty() ? 0u : 1u);
    const std::vector<std::string> lines = log_lines();
    std::vector<std::string> expected = {"starting msiexec"};
    expected.insert(expected.end(), c.install_lines.begin(), c.install_lines.end());
    expected.push_back("restarted Word");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), expected);
    // The restarted word processor does not see the setting.
    ASSERT_EQ(platform.restarts.size(), 1u);
    for (const std::string& entry : platform.restarts[0].second) EXPECT_FALSE(entry.starts_with("KOVO_")) << entry;
  }
}

TEST_F(UpdaterRun, FailureLogIsCopiedWhenItCannotBeRenamed) {
  // When rename fails, the log is copied instead and the original is then removed.
  platform.installer_exit = 1618;
  platform.rename_fails = true;
  EXPECT_EQ(run_update(platform), 1);
  EXPECT_EQ(platform.files[kFailureLog], "msi log");
  EXPECT_FALSE(platform.has_file(kMsiLog));
  EXPECT_THAT(log_lines(), Not(Contains("failed to move the msiexec log into the log directory")));
}

TEST_F(UpdaterRun, FailureLogThatCannotBeCopiedStaysWhereItWas) {
  platform.installer_exit = 1618;
  platform.rename_fails = true;
  platform.copy_fails = true;
  // When both rename and copy fail, the installer log stays where it was and the older failure log
  // is not touched.
  platform.add_file(kFailureLog, "older failure");
  EXPECT_EQ(run_update(platform), 1);
  EXPECT_THAT(log_lines(), Contains("failed to move the msiexec log into the log directory"));
  EXPECT_EQ(platform.files[kMsiLog], "msi log");
  EXPECT_EQ(platform.files[kFailureLog], "older failure");
}

TEST_F(UpdaterRun, FailureLogReplacesAnOlderOneOfTheSameName) {
  platform.installer_exit = 1603;
  platform.add_file(kFailureLog, "older failure");
  EXPECT_EQ(run_update(platform), 1);
  EXPECT_EQ(platform.files[kFailureLog], "msi log");
}

TEST_F(UpdaterRun, LogDirectoryThatVanishedCannotTakeTheFailureLog) {
  // The installer replaces the log folder by a file while it runs.
  platform.installer_run = [this](const std::vector<std::string>&) -> std::optional<int32_t> {
    platform.files[kMsiLog] = "msi log";
    platform.dirs.erase("/logs");
    platform.files["/logs"] = "a file";
    return 1603;
  };
  EXPECT_EQ(run_update(platform), 1);
  EXPECT_THAT(log_lines(), Contains("failed to create the log directory for the msiexec log"));
  // Once the folder cannot be made, no move is attempted, so only the folder message appears.
  EXPECT_THAT(log_lines(), Not(Contains("failed to move the msiexec log into the log directory")));
  EXPECT_EQ(platform.files[kMsiLog], "msi log");
}

TEST_F(UpdaterRun, FoldersWithOtherFilesAreKeptWithoutChangingTheOutcome) {
  // Only the known files are deleted, and a folder holding anything else is kept; the exit code
  // stays 0.
  platform.add_file("/dl/extract/readme.txt", "other");
  platform.add_file("/dl/notes.txt", "other");
  EXPECT_EQ(run_update(platform), 0);
  EXPECT_THAT(log_lines(), Contains("extract directory retained because it holds other files"));
  EXPECT_THAT(log_lines(), Contains("download directory retained because it holds other files"));
  EXPECT_FALSE(platform.has_file("/dl/extract/Installer.msi"));
  EXPECT_FALSE(platform.has_file("/dl/extract/setup.exe"));
  EXPECT_FALSE(platform.has_file("/dl/installer.zip"));
  EXPECT_TRUE(platform.has_file("/dl/extract/readme.txt"));
  EXPECT_TRUE(platform.has_dir("/dl/extract"));
}

TEST_F(UpdaterRun, MissingFilesToCleanUpAreNotAnError) {
  // Files that are already gone do not fail the clean-up, and the emptied folders are still
  // removed.
  platform.files.erase("/dl/extract/setup.exe");
  platform.files.erase("/dl/installer.zip");
  EXPECT_EQ(run_update(platform), 0);
  EXPECT_FALSE(platform.has_dir("/dl"));
}

TEST_F(UpdaterRun, WithoutDownloadFolderItIsLeftAlone) {
  // Without KOVO_DOWNLOAD, neither /dl nor installer.zip is touched, but the extract folder is
  // still removed.
  platform.unset_env("KOVO_DOWNLOAD");
  platform.add_file("/dl/notes.txt", "other");
  EXPECT_EQ(run_update(platform), 0);
  EXPECT_TRUE(platform.has_file("/dl/installer.zip"));
  EXPECT_FALSE(journal_has("delete failed /dl/installer.zip"));
  EXPECT_FALSE(journal_has("rmdir failed /dl"));
  EXPECT_FALSE(platform.has_dir("/dl/extract"));
}

TEST_F(UpdaterRun, PackageElsewhereIsNotDeletedByItsOwnName) {
  // A package outside KOVO_EXTRACT survives the clean-up.
  platform.set_env("KOVO_MSI", "/pkg/kovo.msi");
  platform.add_file("/pkg/kovo.msi", "package bytes");
  EXPECT_EQ(run_update(platform), 0);
  EXPECT_TRUE(platform.has_file("/pkg/kovo.msi"));
}

TEST_F(UpdaterRun, WithoutWordPathThereIsNoRestart) {
  // Without KOVO_WORD no restart is attempted, and neither restart line is logged.
  platform.unset_env("KOVO_WORD");
  EXPECT_EQ(run_update(platform), 0);
  EXPECT_TRUE(platform.restarts.empty());
  EXPECT_THAT(log_lines(), Not(Contains("restarted Word")));
  EXPECT_THAT(log_lines(), Not(Contains("failed to restart Word")));
}

TEST_F(UpdaterRun, FailedRestartIsLoggedAndLeavesTheExitCode) {
  // A failed restart is the last line logged but does not change the exit code; the run still
  // succeeds, so its log is deleted.
  platform.restart_fails = true;
  EXPECT_EQ(run_update(platform), 0);
  EXPECT_THAT(platform.appended[kLog], ::testing::EndsWith("failed to restart Word\n"));
  EXPECT_FALSE(platform.has_file(kLog));
}

TEST_F(UpdaterRun, EventThatCannotBeCreatedIsIgnored) {
  // Without an event, installation still runs; the event is never signalled.
  platform.event_fails = true;
  EXPECT_EQ(run_update(platform), 0);
  EXPECT_FALSE(platform.event_signalled);
  EXPECT_EQ(platform.installer_calls.size(), 1u);
}

TEST_F(UpdaterRun, UnusableLogChangesNothingElse) {
  // With a file where the log folder should be, nothing is logged at all, while installation and
  // restart proceed as usual.
  platform.add_file("/logs", "a file where the folder should be");
  platform.installer_exit = 3010;
  EXPECT_EQ(run_update(platform), 0);
  EXPECT_TRUE(platform.appended.empty());
  EXPECT_EQ(platform.installer_calls.size(), 1u);
  EXPECT_EQ(platform.restarts.size(), 1u);
}

TEST_F(UpdaterRun, MatchingDigestLetsThePackageBeInstalled) {
  platform.set_env("KOVO_MSI_SHA256", kPackageDigest);
  EXPECT_EQ(run_update(platform), 0);
  EXPECT_THAT(log_lines(), Contains("installer package matches KOVO_MSI_SHA256"));
  EXPECT_EQ(platform.installer_calls.size(), 1u);
}

TEST_F(UpdaterRun, PackageThatDoesNotMatchTheDigestIsNeverInstalled) {
  // Both a package with other bytes and a missing package stop before the event and the installer,
  // and the run exits with 1. Clean-up and restart still happen, and the log is kept.
  struct Case {
    const char* package;  // nullptr: no package file
    const char* line;
  };
  const Case cases[] = {
      {"tampered bytes", "installer package does not match KOVO_MSI_SHA256; update was not installed"},
      {nullptr, "installer package could not be read for verification; update was not installed"},
  };
  for (const Case& c : cases) {
    platform = FakePlatform();
    SetUp();
    platform.set_env("KOVO_MSI_SHA256", kPackageDigest);
    if (c.package) {
      platform.files["/dl/extract/Installer.msi"] = c.package;
    } else {
      platform.files.erase("/dl/extract/Installer.msi");
    }
    EXPECT_EQ(run_update(platform), 1);
    EXPECT_THAT(log_lines(), ElementsAre("updater started", "waiting for the Word process to exit",
                                         "Word process exited", c.line, "restarted Word"));
    EXPECT_TRUE(platform.installer_calls.empty());
    EXPECT_FALSE(platform.event_signalled);
    EXPECT_TRUE(platform.has_file(kLog));
    // The rejected package is removed with the rest of the download.
    EXPECT_FALSE(platform.has_dir("/dl/extract"));
  }
}

TEST(UpdaterRestartEnvironment, DropsLaunchVariablesWhateverTheirCase) {
  // Only the launch variables' exact names are dropped, whatever their case; longer names such as
  // KOVO_MSIX are kept, as are entries starting with '=', empty values and entries without '='.
  // The remaining entries keep their order.
  EXPECT_THAT(
      restart_environment({"=C:=C:\\work", "kovo_msi=a", "Kovo_Word=b", "KOVO_WORD_PID=1",
                           "KOVO_LOG_DIR=x", "KOVO_LOG_TIMESTAMP=t", "KOVO_EXTRACT=e",
                           "KOVO_DOWNLOAD=d", "KOVO_MSI_LOG=l", "KOVO_MSI_SHA256=s", "kovo_installer=i",
                           "KOVO_MSIX=keep", "KOVO_WORDS=keep", "PATH=/bin", "EMPTY=", "NOEQUALS"}),
      ElementsAre("=C:=C:\\work", "KOVO_MSIX=keep", "KOVO_WORDS=keep", "PATH=/bin", "EMPTY=",
                  "NOEQUALS"));
}

}  // namespace
}  // namespace kovo_updater
