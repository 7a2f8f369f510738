#pragma once
// Everything the updater asks of the operating system, behind one interface so
// that the run itself is plain, testable sequencing. `LinuxPlatform` is the
// implementation on this machine; the tests drive the run with a fake.
//
//   kovo_updater::LinuxPlatform platform(settings);
//   return kovo_updater::run_update(platform);
//
// Thread safety: the updater is single-threaded; implementations need not
// lock. Handles returned by the platform must not outlive it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovo_updater {

// A file opened for appending, unbuffered: a successful `append` has reached
// the file when it returns. The handle is never inherited by child processes.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // Returns false when the write failed or was short; the caller moves on.
  virtual bool append(std::string_view bytes) = 0;
};

// A held named mutex. Destroying it releases and closes it.
class HeldMutex {
 public:
  virtual ~HeldMutex() = default;
};

// An event object that other processes of the session can observe.
class NamedEvent {
 public:
  virtual ~NamedEvent() = default;
  // Manual reset: once signalled it stays signalled.
  virtual void signal() = 0;
};

// A process opened only to wait for its end. Destroying it closes the handle.
class WatchedProcess {
 public:
  virtual ~WatchedProcess() = default;
  // Blocks until the process has ended. False means the wait itself failed,
  // so whether the process is still running is unknown.
  virtual bool wait_for_exit() = 0;
};

enum class MutexStatus {
  kCreated,        // created by this call and owned by the caller
  kAlreadyExists,  // another holder has it; the caller owns nothing
  kFailed,         // could not be created at all
};

struct MutexResult {
  MutexStatus status = MutexStatus::kFailed;
  std::unique_ptr<HeldMutex> mutex;  // set only with kCreated
};

enum class OpenProcessStatus {
  kOpened,
  kNoSuchProcess,  // no process has that id (it has exited already)
  kFailed,         // the process may exist but cannot be observed
};

struct OpenProcessResult {
  OpenProcessStatus status = OpenProcessStatus::kFailed;
  std::unique_ptr<WatchedProcess> process;  // set only with kOpened
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- environment -------------------------------------------------------
  // The value of one variable; nullopt when unset (an empty value is a value).
  virtual std::optional<std::string> get_env(std::string_view name) = 0;
  // The whole environment as "NAME=value" entries, in the process's order.
  virtual std::vector<std::string> environment() = 0;
  // The user's temporary directory.
  virtual std::filesystem::path temp_dir() = 0;

  // --- clock ---------------------------------------------------------------
  virtual uint64_t monotonic_ns() = 0;

  // --- files ---------------------------------------------------------------
  // Creates `dir` and its missing parents; an existing directory is success.
  virtual bool create_directories(const std::filesystem::path& dir) = 0;
  // Opens (creating, never truncating) a file for appending; nullptr on failure.
  virtual std::unique_ptr<AppendFile> open_append(const std::filesystem::path& file) = 0;
  virtual bool delete_file(const std::filesystem::path& file) = 0;
  // Removes a directory only when it is empty.
  virtual bool remove_directory(const std::filesystem::path& dir) = 0;
  // Renames `from` to `to`, replacing a file at `to`; fails across volumes.
  virtual bool rename_replace(const std::filesystem::path& from,
                              const std::filesystem::path& to) = 0;
  virtual bool copy_replace(const std::filesystem::path& from,
                            const std::filesystem::path& to) = 0;
  // SHA-256 of the file's bytes as 64 lowercase hexadecimal characters;
  // nullopt when it cannot be read.
  virtual std::optional<std::string> sha256_file(const std::filesystem::path& file) = 0;

  // --- kernel objects ------------------------------------------------------
  // Creates the named mutex already owned by the caller; never waits.
  virtual MutexResult create_mutex(std::string_view name) = 0;
  // Creates (or opens) a manual-reset event, not signalled when created;
  // nullptr on failure.
  virtual std::unique_ptr<NamedEvent> create_event(std::string_view name) = 0;

  // --- processes -----------------------------------------------------------
  virtual OpenProcessResult open_process(uint32_t pid) = 0;
  // The installer's program (the Windows Installer command or its stand-in).
  virtual std::filesystem::path installer_program() = 0;
  // Whether `program` names a file that this process may run.
  virtual bool can_run(const std::filesystem::path& program) = 0;
  // Runs `program` with `args`, this process's environment, directory and
  // standard handles and no window, and waits for it. Returns its exit code,
  // or nullopt when it could not be started or its exit code not be read.
  virtual std::optional<int32_t> run_and_wait(const std::filesystem::path& program,
                                              const std::vector<std::string>& args) = 0;
  // Starts `program` without arguments with exactly `environment` ("NAME=value"
  // entries) and does not wait for it. Returns whether it was started.
  virtual bool start_detached(const std::filesystem::path& program,
                              const std::vector<std::string>& environment) = 0;
};

}  // namespace kovo_updater
