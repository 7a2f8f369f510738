// Runs the real kovo_updater program (built to use tests/fake-msiexec.sh as
// its installer) against a `sleep` process standing in for the word
// processor and tests/fake-word.sh as the program it starts again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "kovo_testing/eventually.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using kovo_updater::testing::make_scratch_dir;
using kovo_updater::testing::read_file;
using kovo_updater::testing::spawn;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;

// Installer.msi is written with these bytes in SetUp, and the first test passes kPackageDigest as
// KOVO_MSI_SHA256 and expects the package to be accepted, so the two constants must change
// together.
constexpr char kPackage[] = "fake package\n";
constexpr char kPackageDigest[] =
    "b1732d6f0ff5fb23269486a2600cbd5aeb436bdc4a977164c98889e00837d91e";

// Splits with getline on '\n', so a final newline adds no empty last element, and empty text gives
// an empty vector.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The log's messages; every stamp must have the fixed form.
std::vector<std::string> log_messages(const fs::path& log) {
  // A stamp is '[', optional padding spaces, digits, '.', exactly three digits, then "s] ",
  // anchored at the line start.
  static const std::regex kStamp(R"(^\[ *[0-9]+\.[0-9]{3}s\] )");
  std::vector<std::string> messages;
  for (const std::string& line : split_lines(read_file(log))) {
    std::smatch match;
    // When the search fails, match.length(0) is 0, so both expectations fail and the whole line is
    // kept as the message, which keeps the later comparison readable.
    EXPECT_TRUE(std::regex_search(line, match, kStamp)) << line;
    // The narrowest padded stamp, "[   0.000s] ", is 12 characters; a shorter match means the
    // padding to eight characters is missing.
    EXPECT_GE(match.length(0), 12) << line;
    messages.push_back(line.substr(match.length(0)));
  }
  return messages;
}

// Blocks until the child ends; a child ended by a signal fails WIFEXITED, and the returned code
// then means nothing.
int wait_exit_code(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  return WEXITSTATUS(status);
}

// The updater's children are separate processes: a condition they bring
// about is waited for, at most 10 s.
template <typename Condition>
bool eventually(Condition condition) {
  return kovo::testing::eventually(condition, std::chrono::seconds(10));
}

// Each test gets its own scratch root: runtime is given as XDG_RUNTIME_DIR, where the lock file
// and the event marker appear, and dl holds the package, setup.exe and installer.zip that a
// finished run is expected to delete.
class UpdaterProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    root = make_scratch_dir("kovo-updater-it");
    fs::create_directories(root / "runtime");
    fs::create_directories(root / "dl" / "extract");
    std::ofstream(root / "dl" / "extract" / "Installer.msi") << kPackage;
    std::ofstream(root / "dl" / "extract" / "setup.exe") << "setup";
    std::ofstream(root / "dl" / "installer.zip") << "zip";
  }
  void TearDown() override {
    // A restarted fake word processor writes into `root`; let it finish.
    if (expect_restart) {
      EXPECT_TRUE(eventually([&] { return fs::exists(root / "word-env"); }));
    }
    // The error_code overload keeps a failed removal from throwing during TearDown.
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // This is the updater's entire environment: only PATH is taken from the test process, and the
  // FAKE_ variables tell the scripts where to record their arguments and the restarted program's
  // environment. MissingVariableTouchesNothing relies on KOVO_MSI being the third entry.
  std::vector<std::string> environment(pid_t word_pid) {
    const char* path = std::getenv("PATH");
    return {
        "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
        "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
        "KOVO_MSI=" + (root / "dl" / "extract" / "Installer.msi").string(),
        "KOVO_MSI_LOG=" + (root / "msi.log").string(),
        "KOVO_EXTRACT=" + (root / "dl" / "extract").string(),
        "KOVO_DOWNLOAD=" + (root / "dl").string(),
        "KOVO_WORD_PID=" + std::to_string(word_pid),
        "KOVO_WORD=" KOVO_FAKE_WORD,
        "KOVO_LOG_DIR=" + (root / "logs").string(),
        "KOVO_LOG_TIMESTAMP=20261217-030000",
        "FAKE_MSIEXEC_RECORD=" + (root / "msiexec-args").string(),
        "FAKE_WORD_ENV_DUMP=" + (root / "word-env").string(),
    };
  }

  // The log name is KOVO_LOG_DIR plus "update-" and the fixed KOVO_LOG_TIMESTAMP, so every run in
  // a test shares this one file.
  fs::path updater_log() { return root / "logs" / "update-20261217-030000.log"; }

  fs::path root;
  bool expect_restart = true;
};

TEST_F(UpdaterProgram, InstallsAfterWordExitsThenCleansUpAndRestartsWord) {
  // A 0.3 s sleep is still running when the updater starts, so the updater takes the waiting path.
  const pid_t word = spawn({"/bin/sleep", "0.3"}, {});
  std::vector<std::string> env = environment(word);
  env.push_back("FAKE_MSIEXEC_EXIT=0");
  env.push_back(std::string("KOVO_MSI_SHA256=") + kPackageDigest);
  env.push_back("OTHER_SETTING=kept");
  // Arguments are ignored.
  const pid_t updater = spawn({KOVO_UPDATER_BINARY, "--fail", "KOVO_MSI="}, env);
  EXPECT_EQ(wait_exit_code(updater), 0);
  // The sleep child is reaped only after the updater exits, so while the installer ran it was a
  // zombie; "word-state=Z" in the record shows that a zombie counts as exited.
  wait_exit_code(word);  // reaped only now, so the installer saw a zombie

  // The installer receives exactly this argument list, in this order.
  EXPECT_THAT(split_lines(read_file(root / "msiexec-args")),
              ElementsAre("/i", (root / "dl" / "extract" / "Installer.msi").string(), "/qn",
                          "/norestart", "/L*V", (root / "msi.log").string()));
  const std::vector<std::string> seen = split_lines(read_file(root / "msiexec-args.seen"));
  // The script records the process state and event marker it saw when it ran, proving the event
  // was signalled before installation.
  EXPECT_THAT(seen, Contains("word-state=Z"));
  EXPECT_THAT(seen, Contains("event=signalled"));
  // The installer sees the whole environment, launch variables included.
  const std::vector<std::string> launch_variables = {
      "KOVO_WORD_PID=" + std::to_string(word), std::string("KOVO_MSI_SHA256=") + kPackageDigest,
      "KOVO_LOG_TIMESTAMP=20261217-030000"};
  EXPECT_THAT(seen, IsSupersetOf(launch_variables));

  // Success deletes the updater log, the installer log and the whole dl tree, while the event
  // marker in runtime stays.
  EXPECT_FALSE(fs::exists(updater_log()));
  EXPECT_FALSE(fs::exists(root / "msi.log"));
  EXPECT_FALSE(fs::exists(root / "dl"));
  EXPECT_TRUE(fs::exists(root / "runtime" / "Kovo.Update.InstallStarted.signalled"));

  ASSERT_TRUE(eventually([&] { return fs::exists(root / "word-env"); }));
  const std::vector<std::string> word_env = split_lines(read_file(root / "word-env"));
  EXPECT_THAT(word_env, Contains("OTHER_SETTING=kept"));
  EXPECT_THAT(word_env, Contains("FAKE_MSIEXEC_EXIT=0"));
  // Other variables, including the FAKE_ ones, reach the restarted program, but no KOVO_ variable
  // does.
  for (const std::string& entry : word_env) EXPECT_FALSE(entry.starts_with("KOVO_")) << entry;
}

TEST_F(UpdaterProgram, FailedInstallationKeepsBothLogsAndStillRestartsWord) {
  const pid_t word = spawn({"/bin/sleep", "0.1"}, {});
  std::vector<std::string> env = environment(word);
  // Exit code 3 counts as a failed installation, so the updater exits with 1 but still cleans up
  // and restarts.
  env.push_back("FAKE_MSIEXEC_EXIT=3");
  const pid_t updater = spawn({KOVO_UPDATER_BINARY}, env);
  EXPECT_EQ(wait_exit_code(updater), 1);
  wait_exit_code(word);

  EXPECT_THAT(log_messages(updater_log()),
              ElementsAre("updater started", "waiting for the Word process to exit",
                          "Word process exited",
                          "installer package was not verified: KOVO_MSI_SHA256 is not set",
                          "starting msiexec", "msiexec exited with code 3", "restarted Word"));
  // The installer's verbose log is moved into the log directory as update-failure-<timestamp>.log,
  // and its original path is emptied.
  EXPECT_EQ(read_file(root / "logs" / "update-failure-20261217-030000.log"),
            "verbose installer log\n");
  EXPECT_FALSE(fs::exists(root / "msi.log"));
  EXPECT_FALSE(fs::exists(root / "dl"));
}

// KOVO_INSTALLER names the installer at run time; one that is not there, or
// cannot be run, is named in the log and the update fails.
TEST_F(UpdaterProgram, InstallerFromTheEnvironment) {
  // KOVO_WORD is removed so nothing is restarted; a KOVO_WORD_PID of 0 is treated as a process
  // that has already exited.
  expect_restart = false;
  auto without_restart = [&] {
    std::vector<std::string> env = environment(0);
    std::erase_if(env, [](const std::string& e) { return e.starts_with("KOVO_WORD="); });
    return env;
  };
  std::ofstream(root / "not-executable") << "#!/bin/sh\nexit 0\n";
  // Readable but without an execute bit, so it exists yet cannot be run.
  fs::permissions(root / "not-executable", fs::perms::owner_read | fs::perms::owner_write);
  // The three cases are a path that does not exist, a file that is not executable, and a
  // directory.
  for (const fs::path& installer : {root / "missing-msiexec", root / "not-executable", root}) {
    SCOPED_TRACE(installer);
    // A failed run keeps its log and runs share the timestamp, so the log is removed to keep each
    // iteration's lines apart.
    fs::remove(updater_log());
    std::vector<std::string> env = without_restart();
    env.push_back("KOVO_INSTALLER=" + installer.string());
    EXPECT_EQ(wait_exit_code(spawn({KOVO_UPDATER_BINARY}, env)), 1);
    EXPECT_THAT(log_messages(updater_log()),
                Contains("installer program not found or not executable: " + installer.string() +
                         "; set KOVO_INSTALLER to the installer to run"));
    EXPECT_THAT(log_messages(updater_log()), Contains("failed to start msiexec"));
    // No arguments were recorded, so the installer never ran.
    EXPECT_FALSE(fs::exists(root / "msiexec-args"));
  }
  // The stand-in named explicitly runs as the built-in one would.
  std::vector<std::string> env = without_restart();
  env.push_back("KOVO_INSTALLER=" + std::string(KOVO_FAKE_MSIEXEC));
  env.push_back("FAKE_MSIEXEC_EXIT=0");
  EXPECT_EQ(wait_exit_code(spawn({KOVO_UPDATER_BINARY}, env)), 0);
  EXPECT_TRUE(fs::exists(root / "msiexec-args"));
}

TEST_F(UpdaterProgram, PackageThatDoesNotMatchItsDigestIsNotInstalled) {
  std::vector<std::string> env = environment(0);
  // Sixty-four hex digits pass the format check; the expected log shows the run fails only when
  // the digest is compared.
  env.push_back("KOVO_MSI_SHA256=" + std::string(64, '0'));
  EXPECT_EQ(wait_exit_code(spawn({KOVO_UPDATER_BINARY}, env)), 1);
  EXPECT_THAT(log_messages(updater_log()),
              ElementsAre("updater started", "Word had already exited; proceeding",
                          "installer package does not match KOVO_MSI_SHA256; update was not installed",
                          "restarted Word"));
  EXPECT_FALSE(fs::exists(root / "msiexec-args"));
  // The mismatch stops the run before the event is signalled.
  EXPECT_FALSE(fs::exists(root / "runtime" / "Kovo.Update.InstallStarted.signalled"));
}

TEST_F(UpdaterProgram, SecondUpdaterLeavesAtOnceWhileTheFirstWaits) {
  // A 30 s sleep keeps the first updater blocked in its wait for the whole check.
  const pid_t word = spawn({"/bin/sleep", "30"}, {});
  std::vector<std::string> env = environment(word);
  env.push_back("FAKE_MSIEXEC_EXIT=0");
  const pid_t first = spawn({KOVO_UPDATER_BINARY}, env);
  // Waiting for the "waiting" line ensures the first updater already holds the lock before the
  // second starts.
  ASSERT_TRUE(eventually([&] {
    return read_file(updater_log()).find("waiting for the Word process to exit") !=
           std::string::npos;
  }));

  // Finding the lock taken is not an error, so the second run exits with 0.
  EXPECT_EQ(wait_exit_code(spawn({KOVO_UPDATER_BINARY}, env)), 0);
  // Same timestamp, same file: the second run's lines follow the first's.
  EXPECT_THAT(log_messages(updater_log()),
              ElementsAre("updater started", "waiting for the Word process to exit",
                          "updater started",
                          "another update already holds the lock; nothing to do"));
  // The second run does not install anything, even though it was given the same settings.
  EXPECT_FALSE(fs::exists(root / "msiexec-args"));

  // After the kill the child stays unreaped until the first updater finishes, so the first
  // updater's wait ends on a zombie.
  kill(word, SIGTERM);
  EXPECT_EQ(wait_exit_code(first), 0);
  int status = 0;
  waitpid(word, &status, 0);
  EXPECT_TRUE(fs::exists(root / "msiexec-args"));
  // The first run succeeds and deletes the shared log, including the second run's lines.
  EXPECT_FALSE(fs::exists(updater_log()));
}

TEST_F(UpdaterProgram, MissingVariableTouchesNothing) {
  std::vector<std::string> env = environment(1);
  // An empty value counts as missing, just as an unset variable does.
  env[2] = "KOVO_MSI=";
  EXPECT_EQ(wait_exit_code(spawn({KOVO_UPDATER_BINARY}, env)), 1);
  EXPECT_THAT(log_messages(updater_log()),
              ElementsAre("updater started", "required environment variable is missing: KOVO_MSI"));
  // The run stops before the lock file is created and before any file is deleted.
  EXPECT_FALSE(fs::exists(root / "runtime" / "Kovo.Update.lock"));
  EXPECT_TRUE(fs::exists(root / "dl" / "extract" / "Installer.msi"));
  EXPECT_FALSE(fs::exists(root / "word-env"));
  // No restart happens, so TearDown must not wait for word-env.
  expect_restart = false;
}

}  // namespace
