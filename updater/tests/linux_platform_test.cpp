/*
 * Checks LinuxPlatform against the real kernel and file system inside a fresh scratch directory
 * per test. Named mutexes and events become files in object_dir, named by object_file_stem of the
 * object name; processes are waited on by pid; programs are spawned with an exact argument list
 * and environment; and file operations and SHA-256 are checked on real files. Each test builds its
 * own platform through platform_for, and TearDown removes the scratch tree.
 */
#include "updater/linux_platform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "kovo_testing/eventually.h"
#include "scratch.h"

namespace kovo_updater {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Spawns with an empty environment, so the child inherits nothing from the test process.
pid_t spawn(const std::vector<std::string>& args) {
  return testing::spawn(args, {});
}

class UpdaterLinuxPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testing::make_scratch_dir("kovo-updater");
    fs::create_directories(root / "objects");
  }
  void TearDown() override { fs::remove_all(root); }

  // Defaults to /bin/sh as the installer program; object_dir exists because SetUp created it.
  LinuxPlatform platform_for(const fs::path& installer = "/bin/sh") {
    return LinuxPlatform({.installer_program = installer, .object_dir = root / "objects"});
  }

  fs::path root;
};

TEST_F(UpdaterLinuxPlatform, MutexIsExclusiveUntilReleased) {
  LinuxPlatform platform = platform_for();
  // The stem drops the "Local\\" prefix, so "Local\\Kovo.Update" maps to Kovo.Update.lock under
  // object_dir.
  EXPECT_EQ(object_file_stem("Local\\Kovo.Update"), "Kovo.Update");
  MutexResult first = platform.create_mutex("Local\\Kovo.Update");
  ASSERT_EQ(first.status, MutexStatus::kCreated);
  ASSERT_NE(first.mutex, nullptr);
  EXPECT_TRUE(fs::exists(root / "objects" / "Kovo.Update.lock"));

  // A second creation while the first is held reports kAlreadyExists and returns no mutex object.
  MutexResult second = platform.create_mutex("Local\\Kovo.Update");
  EXPECT_EQ(second.status, MutexStatus::kAlreadyExists);
  EXPECT_EQ(second.mutex, nullptr);

  // Releasing happens when the mutex object is destroyed; after that the same name can be created
  // again.
  first.mutex.reset();
  EXPECT_EQ(platform.create_mutex("Local\\Kovo.Update").status, MutexStatus::kCreated);
}

TEST_F(UpdaterLinuxPlatform, MutexInAMissingFolderCannotBeCreated) {
  LinuxPlatform platform({.installer_program = "/bin/sh", .object_dir = root / "missing"});
  // The object folder is not created on demand, so a missing folder yields kFailed rather than a
  // lock.
  EXPECT_EQ(platform.create_mutex("Local\\Kovo.Update").status, MutexStatus::kFailed);
}

// Creating the event leaves no file; signal() creates the marker, and destroying the event leaves
// it in place.
TEST_F(UpdaterLinuxPlatform, EventIsAMarkerFileThatAppearsWhenSignalled) {
  LinuxPlatform platform = platform_for();
  const fs::path marker = root / "objects" / "Kovo.Update.InstallStarted.signalled";
  auto event = platform.create_event("Local\\Kovo.Update.InstallStarted");
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(fs::exists(marker));
  event->signal();
  EXPECT_TRUE(fs::exists(marker));
  event.reset();
  EXPECT_TRUE(fs::exists(marker));  // manual reset: never cleared
}

// wait_for_exit returns true once the child has ended without reaping it, which is why the
// non-blocking waitpid below still collects it.
TEST_F(UpdaterLinuxPlatform, WaitsForAProcessToEnd) {
  LinuxPlatform platform = platform_for();
  const pid_t child = spawn({"/bin/sleep", "0.2"});
  OpenProcessResult opened = platform.open_process(static_cast<uint32_t>(child));
  ASSERT_EQ(opened.status, OpenProcessStatus::kOpened);
  EXPECT_TRUE(opened.process->wait_for_exit());
  // Ended (a zombie until reaped), so it can be reaped without blocking.
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, WNOHANG), child);
}

// Each pid must report kNoSuchProcess: 0, a pid just reaped, and two values that become -1 and
// -2147483648 when read as a signed 32-bit pid_t.
TEST_F(UpdaterLinuxPlatform, ProcessIdsThatNameNoProcess) {
  LinuxPlatform platform = platform_for();
  const pid_t child = spawn({"/bin/true"});
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  for (uint32_t pid : {0u, static_cast<uint32_t>(child), 4294967295u, 2147483648u}) {
    EXPECT_EQ(platform.open_process(pid).status, OpenProcessStatus::kNoSuchProcess) << pid;
  }
}

TEST_F(UpdaterLinuxPlatform, InstallerExitCodeArgumentsAndEnvironment) {
  LinuxPlatform platform = platform_for();
  const fs::path out = root / "args";
  setenv("KOVO_PLATFORM_TEST", "seen", 1);
  // Under sh -c the first following argument becomes $0, so "a b" arrives as $0, x"y as $1 and the
  // output path as $2. The printed text shows that arguments pass unsplit and unquoted and that
  // the caller's environment is inherited.
  auto code = platform.run_and_wait(
      "/bin/sh", {"-c", "printf '%s|' \"$0\" \"$1\" \"$KOVO_PLATFORM_TEST\" > \"$2\"; exit 7",
                  "a b", "x\"y", out.string()});
  // Unset before the expectations so the variable does not leak into later tests.
  unsetenv("KOVO_PLATFORM_TEST");
  EXPECT_EQ(code, 7);
  EXPECT_EQ(read_file(out), "a b|x\"y|seen|");
}

TEST_F(UpdaterLinuxPlatform, InstallerWithoutReadableExitCode) {
  LinuxPlatform platform = platform_for();
  // Both a program that cannot be started and a child killed by a signal give nullopt, since
  // neither has an exit code.
  EXPECT_EQ(platform.run_and_wait(root / "no-such-program", {}), std::nullopt);
  EXPECT_EQ(platform.run_and_wait("/bin/sh", {"-c", "kill -KILL $$"}), std::nullopt);
}

TEST_F(UpdaterLinuxPlatform, DetachedProgramGetsExactlyTheGivenEnvironment) {
  LinuxPlatform platform = platform_for();
  const fs::path script = root / "dump.sh";
  const fs::path dump = root / "env";
  // The script uses absolute paths because the child has no PATH, and it writes to a .partial file
  // first so the dump appears only once complete.
  write_file(script, "#!/bin/sh\n/usr/bin/env > \"$DUMP.partial\" && /bin/mv \"$DUMP.partial\" \"$DUMP\"\n");
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_TRUE(platform.start_detached(script, {"DUMP=" + dump.string(), "ONLY=this"}));
  // The child renames its dump into place once it is complete.
  ASSERT_TRUE(kovo::testing::eventually([&] { return fs::exists(dump); }, std::chrono::seconds(10)));
  const std::string env = read_file(dump);
  EXPECT_NE(env.find("ONLY=this\n"), std::string::npos);
  // The absence of PATH shows that nothing from the test process was inherited.
  EXPECT_EQ(env.find("PATH="), std::string::npos);
  // A program that cannot be started makes start_detached return false.
  EXPECT_FALSE(platform.start_detached(root / "no-such-program", {}));
  // Reaps every finished child without blocking, so no zombies outlive the test.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST_F(UpdaterLinuxPlatform, FileOperations) {
  LinuxPlatform platform = platform_for();
  const fs::path dir = root / "a" / "b";
  ASSERT_TRUE(platform.create_directories(dir));
  // create_directories fails when a file occupies the path or any of its parents.
  EXPECT_TRUE(platform.create_directories(dir));  // existing is fine
  write_file(root / "plain", "x");
  EXPECT_FALSE(platform.create_directories(root / "plain"));
  EXPECT_FALSE(platform.create_directories(root / "plain" / "sub"));

  // Appending never truncates.
  const fs::path log = dir / "update-ts.log";
  write_file(log, "old\n");
  {
    auto file = platform.open_append(log);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->append("new\n"));
    EXPECT_EQ(read_file(log), "old\nnew\n");  // no buffering in between
  }
  // open_append creates no folders, so a missing parent gives null.
  EXPECT_EQ(platform.open_append(root / "missing" / "x.log"), nullptr);

  EXPECT_TRUE(platform.rename_replace(log, root / "moved"));
  write_file(log, "again");
  // rename_replace overwrites an existing target, and it fails once the source is gone.
  EXPECT_TRUE(platform.rename_replace(log, root / "moved"));
  EXPECT_EQ(read_file(root / "moved"), "again");
  EXPECT_FALSE(platform.rename_replace(log, root / "moved"));
  // copy_replace also overwrites its target, and it fails when the source is missing.
  EXPECT_TRUE(platform.copy_replace(root / "moved", root / "plain"));
  EXPECT_EQ(read_file(root / "plain"), "again");
  EXPECT_FALSE(platform.copy_replace(root / "nothing", root / "plain"));

  // remove_directory removes only empty folders, and delete_file refuses folders; deleting the
  // same file twice fails the second time.
  EXPECT_FALSE(platform.remove_directory(root / "a"));  // not empty
  EXPECT_FALSE(platform.delete_file(dir));              // a folder is no file
  EXPECT_TRUE(platform.remove_directory(dir));
  EXPECT_TRUE(platform.delete_file(root / "moved"));
  EXPECT_FALSE(platform.delete_file(root / "moved"));
}

TEST_F(UpdaterLinuxPlatform, Sha256OfAFile) {
  LinuxPlatform platform = platform_for();
  write_file(root / "abc", "abc");
  // Digests are expected as 64 lowercase hex characters.
  EXPECT_EQ(platform.sha256_file(root / "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  write_file(root / "empty", "");
  EXPECT_EQ(platform.sha256_file(root / "empty"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Larger than one read buffer.
  write_file(root / "big", std::string(200000, 'a'));
  EXPECT_EQ(platform.sha256_file(root / "big"),
            "2287d207f24a941ff3b56c04c8a25ad56b63e3023207b3bb5b4ac0c9869d74be");
  // A missing file gives nullopt rather than a digest.
  EXPECT_EQ(platform.sha256_file(root / "none"), std::nullopt);
}

}  // namespace
}  // namespace kovo_updater
