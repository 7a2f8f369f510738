/*
 * Implements the updater's Platform on Linux with POSIX calls and std::filesystem. Small owners of
 * a file descriptor back the handles it returns: appended files, flock-held mutexes and pidfd
 * process watches, while an event is only a marker path opened when signalled. Named mutexes and
 * events both live in the directory chosen by usable_object_dir under names from object_file_stem,
 * so processes that resolve the same directory meet on the same files. Children are started with
 * posix_spawn, either waited for with waitpid or left running with a given environment.
 */
#include "updater/linux_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "sha256_stream.h"

// The process environment, read by environment() and handed unchanged to children of run_and_wait.
extern char** environ;

namespace kovo_updater {
namespace {

constexpr std::string_view kSessionPrefix = "Local\\";

// Owns one file descriptor.
class Fd {
 public:
  // A negative value means no descriptor; copying is deleted so each descriptor is closed exactly
  // once.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

class LinuxAppendFile final : public AppendFile {
 public:
  explicit LinuxAppendFile(int fd) : fd_(fd) {}
  bool append(std::string_view bytes) override {
    // Bounded: every pass writes at least one byte or gives up.
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      // A signal arriving before any byte is written retries the same write; a zero-byte write
      // counts as failure so the loop cannot spin.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  Fd fd_;
};

class LinuxHeldMutex final : public HeldMutex {
 public:
  // Takes ownership of a descriptor that already holds the exclusive lock.
  explicit LinuxHeldMutex(int fd) : fd_(fd) {}
  // The lock file itself stays: removing it would let a second updater lock
  // a fresh file while a third still holds the old one.
  ~LinuxHeldMutex() override { ::flock(fd_.get(), LOCK_UN); }

 private:
  // Destroyed after the destructor body, so the unlock runs while the descriptor is still open.
  Fd fd_;
};

class LinuxNamedEvent final : public NamedEvent {
 public:
  explicit LinuxNamedEvent(std::filesystem::path marker) : marker_(std::move(marker)) {}
  void signal() override {
    // Creating the marker is the whole signal; the descriptor closes at once, an existing marker
    // is left as is, and a failed open goes unreported because signal returns nothing. O_NOFOLLOW
    // refuses a symbolic link as the marker.
    Fd fd(::open(marker_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  }

 private:
  std::filesystem::path marker_;
};

class LinuxWatchedProcess final : public WatchedProcess {
 public:
  explicit LinuxWatchedProcess(int pidfd) : pidfd_(pidfd) {}
  bool wait_for_exit() override {
    pollfd entry{pidfd_.get(), POLLIN, 0};
    for (;;) {
      // A timeout of -1 blocks until the pidfd changes state.
      const int ready = ::poll(&entry, 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      // A pidfd turns readable once its process has ended; anything else
      // (an error, POLLERR, POLLNVAL) leaves the process's state unknown.
      return ready == 1 && (entry.revents & POLLIN) != 0;
    }
  }

 private:
  Fd pidfd_;
};

// The pointers borrow from `program` and `args`, which must outlive the spawn; argv[0] is the
// program path. posix_spawn does not write through them, so the const_cast is only for its
// signature.
std::vector<char*> argv_of(const std::filesystem::path& program,
                           const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

// Only a leading, case-sensitive "Local\" is stripped: "Local\Kovo.Update.InstallStarted" gives
// "Kovo.Update.InstallStarted", while "Global\A/B" gives "Global_A_B".
std::string object_file_stem(std::string_view name) {
  if (name.starts_with(kSessionPrefix)) name.remove_prefix(kSessionPrefix.size());
  std::string stem(name);
  for (char& c : stem) {
    if (c == '\\' || c == '/') c = '_';
  }
  return stem;
}

LinuxPlatform::LinuxPlatform(LinuxPlatformSettings settings) : settings_(std::move(settings)) {}

std::optional<std::string> LinuxPlatform::get_env(std::string_view name) {
  // getenv points into the environment, so the value is copied before returning.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> LinuxPlatform::environment() {
  std::vector<std::string> entries;
  // environ may be null in an empty environment; entries are copied in their order.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

std::filesystem::path LinuxPlatform::temp_dir() {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  // temp_directory_path fails when its candidate is missing or not a directory; "/tmp" is used
  // then.
  return ec ? std::filesystem::path("/tmp") : temp;
}

uint64_t LinuxPlatform::monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // For example, tv_sec 2 and tv_nsec 500000000 give 2500000000.
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

bool LinuxPlatform::create_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // create_directories returns false for an existing directory, so success is judged by the error
  // code and a final is_directory check.
  return !ec && std::filesystem::is_directory(dir, ec);
}

std::unique_ptr<AppendFile> LinuxPlatform::open_append(const std::filesystem::path& file) {
  // Existing content is kept (no O_TRUNC); the mode 0600 applies only when the file is created.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return std::make_unique<LinuxAppendFile>(fd);
}

bool LinuxPlatform::delete_file(const std::filesystem::path& file) {
  return ::unlink(file.c_str()) == 0;
}

bool LinuxPlatform::remove_directory(const std::filesystem::path& dir) {
  return ::rmdir(dir.c_str()) == 0;
}

bool LinuxPlatform::rename_replace(const std::filesystem::path& from,
                                   const std::filesystem::path& to) {
  // rename(2) replaces `to` in one step and fails with EXDEV across file systems.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool LinuxPlatform::copy_replace(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  std::error_code ec;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                    ec) &&
         !ec;
}

std::optional<std::string> LinuxPlatform::sha256_file(const std::filesystem::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  Sha256Stream hash;
  // Reads in 64 KiB chunks from a stack buffer.
  char buffer[1 << 16];
  // Ends at end of file or at the first read error.
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    hash.update(std::string_view(buffer, static_cast<size_t>(n)));
  }
  return hash.hex_digest();
}

std::filesystem::path LinuxPlatform::usable_object_dir() {
  // A configured directory or a non-empty XDG_RUNTIME_DIR is returned without the ownership checks
  // below.
  if (!settings_.object_dir.empty()) return settings_.object_dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
  // For uid 1000 and temp dir /tmp this is "/tmp/kovo-1000". mkdir's result is ignored: an
  // existing folder is acceptable, and the lstat test decides.
  const std::filesystem::path dir = temp_dir() / ("kovo-" + std::to_string(::getuid()));
  ::mkdir(dir.c_str(), 0700);
  // Anyone may create that name first in a shared temporary directory, so
  // only a folder of our own that nobody else can enter is used.
  struct stat info {};
  // lstat does not follow a link, so a symbolic link fails S_ISDIR; any group or other permission
  // bit rejects the folder.
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return {};
  }
  return dir;
}

MutexResult LinuxPlatform::create_mutex(std::string_view name) {
  const std::filesystem::path dir = usable_object_dir();
  if (dir.empty()) return {MutexStatus::kFailed, nullptr};
  const std::filesystem::path file = dir / (object_file_stem(name) + ".lock");
  // The lock file is opened, not exclusively created, so every updater reaches the same file;
  // O_NOFOLLOW refuses a link there.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {MutexStatus::kFailed, nullptr};
  int locked;
  do {
    // LOCK_NB keeps the promise of never waiting; only an interrupted call is retried.
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // errno is read before close, which may change it. flock locks belong to an open file
    // description, so even a second open in this process reports kAlreadyExists.
    const bool held_elsewhere = errno == EWOULDBLOCK;
    ::close(fd);
    return {held_elsewhere ? MutexStatus::kAlreadyExists : MutexStatus::kFailed, nullptr};
  }
  return {MutexStatus::kCreated, std::make_unique<LinuxHeldMutex>(fd)};
}

std::unique_ptr<NamedEvent> LinuxPlatform::create_event(std::string_view name) {
  const std::filesystem::path dir = usable_object_dir();
  if (dir.empty()) return nullptr;
  // No file is touched here; the marker appears only on signal().
  return std::make_unique<LinuxNamedEvent>(dir / (object_file_stem(name) + ".signalled"));
}

OpenProcessResult LinuxPlatform::open_process(uint32_t pid) {
  // Ids outside pid_t's range, and 0, name no process, as on Windows.
  if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) {
    return {OpenProcessStatus::kNoSuchProcess, nullptr};
  }
  // Called directly: this glibc's <sys/pidfd.h> lacks C linkage for C++.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
  if (fd >= 0) return {OpenProcessStatus::kOpened, std::make_unique<LinuxWatchedProcess>(fd)};
  if (errno == ESRCH) return {OpenProcessStatus::kNoSuchProcess, nullptr};
  return {OpenProcessStatus::kFailed, nullptr};
}

std::filesystem::path LinuxPlatform::installer_program() { return settings_.installer_program; }

bool LinuxPlatform::can_run(const std::filesystem::path& program) {
  std::error_code ec;
  // access checks execute permission with the real user and group ids.
  return std::filesystem::is_regular_file(program, ec) && ::access(program.c_str(), X_OK) == 0;
}

std::optional<int32_t> LinuxPlatform::run_and_wait(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args) {
  std::vector<char*> argv = argv_of(program, args);
  pid_t child = 0;
  // The path is used as given with no PATH search; the child inherits this process's environment,
  // directory and every descriptor not marked close-on-exec. posix_spawn returns its error number
  // instead of setting errno.
  if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return std::nullopt;
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // A process ended by a signal has no exit code to read.
  if (waited != child || !WIFEXITED(status)) return std::nullopt;
  // WEXITSTATUS gives only 0 to 255.
  return static_cast<int32_t>(WEXITSTATUS(status));
}

bool LinuxPlatform::start_detached(const std::filesystem::path& program,
                                   const std::vector<std::string>& environment) {
  // The child gets only its path as argv[0] and exactly `environment`; it is not waited for.
  std::vector<char*> argv = argv_of(program, {});
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t child = 0;
  return ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0;
}

}  // namespace kovo_updater
