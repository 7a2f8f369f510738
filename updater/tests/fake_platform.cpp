/*
 * Provides an in-memory Platform for the updater tests: environment, files and directories live in
 * containers keyed by normalised path strings, and most operations append a line to journal so
 * tests can check the order of side effects. The handle classes keep a reference back to the
 * FakePlatform, read or write its shared state and journal their own closing in their destructors,
 * so the platform must outlive every handle it returns. Flags such as rename_fails, copy_fails,
 * event_fails, restart_fails and mutex_status, together with the processes map and the installer
 * fields, choose which paths fail.
 */
#include "fake_platform.h"

#include "sha256_stream.h"

namespace kovo_updater::testing {
namespace {

// Every lookup goes through this, so different spellings of one path meet: key("/tmp/x/../y") is
// "/tmp/y".
std::string key(const std::filesystem::path& path) { return path.lexically_normal().string(); }

class FakeAppendFile final : public AppendFile {
 public:
  // Each write lands both in the file's content and in appended, which survives deletion, so tests
  // can still read the log after a successful run deleted it.
  FakeAppendFile(FakePlatform& platform, std::string path)
      : platform_(platform), path_(std::move(path)) {}
  // Journaling the close lets a test check that the log was closed before its file was deleted.
  ~FakeAppendFile() override { platform_.journal.push_back("close " + path_); }
  bool append(std::string_view bytes) override {
    // Deleting an open file is allowed (it is shared for deletion); later
    // writes then go nowhere.
    auto file = platform_.files.find(path_);
    if (file == platform_.files.end()) return false;
    file->second.append(bytes);
    platform_.appended[path_].append(bytes);
    return true;
  }

 private:
  FakePlatform& platform_;
  std::string path_;
};

class FakeMutex final : public HeldMutex {
 public:
  explicit FakeMutex(FakePlatform& platform) : platform_(platform) {}
  // The release is journaled when the handle is destroyed, so tests see where run_update resets
  // the lock relative to the other steps.
  ~FakeMutex() override { platform_.journal.push_back("release mutex"); }

 private:
  FakePlatform& platform_;
};

class FakeEvent final : public NamedEvent {
 public:
  explicit FakeEvent(FakePlatform& platform) : platform_(platform) {}
  ~FakeEvent() override { platform_.journal.push_back("close event"); }
  void signal() override {
    platform_.event_signalled = true;
    platform_.journal.push_back("signal event");
  }

 private:
  FakePlatform& platform_;
};

class FakeWatched final : public WatchedProcess {
 public:
  FakeWatched(FakePlatform& platform, bool wait_ok) : platform_(platform), wait_ok_(wait_ok) {}
  ~FakeWatched() override { platform_.journal.push_back("close process"); }
  // wait_ok_ comes from open_process: true for kRunning, false for kWaitFails.
  bool wait_for_exit() override {
    platform_.journal.push_back(wait_ok_ ? "wait process" : "wait process failed");
    return wait_ok_;
  }

 private:
  FakePlatform& platform_;
  bool wait_ok_;
};

}  // namespace

// The root always exists, so the upward walks in add_dir and create_directories stop there.
FakePlatform::FakePlatform() { dirs.insert("/"); }

// Replacing in place keeps one entry per name and the order of first setting, which is the order
// environment() reports.
void FakePlatform::set_env(const std::string& name, const std::string& value) {
  for (auto& [n, v] : env) {
    if (n == name) {
      v = value;
      return;
    }
  }
  env.emplace_back(name, value);
}

void FakePlatform::unset_env(const std::string& name) {
  std::erase_if(env, [&](const auto& entry) { return entry.first == name; });
}

// A nullopt value means the variable is removed rather than set empty.
void FakePlatform::apply_env(const EnvChanges& changes) {
  for (const auto& [name, value] : changes) {
    if (value) {
      set_env(name, *value);
    } else {
      unset_env(name);
    }
  }
}

void FakePlatform::add_dir(const std::string& dir) {
  // Inserts the directory and each ancestor: "/a/b" adds "/a/b", "/a" and "/"; the loop ends when
  // parent_path returns the path itself. An empty key inserts nothing.
  for (std::filesystem::path p = key(dir); !p.empty(); p = p.parent_path()) {
    dirs.insert(p.string());
    if (p == p.parent_path()) break;
  }
}

void FakePlatform::add_file(const std::string& path, const std::string& content) {
  add_dir(std::filesystem::path(path).parent_path().string());
  files[key(path)] = content;
}

// A path without a parent counts as lying in the current directory, which always exists.
bool FakePlatform::parent_exists(const std::string& path) const {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() || dirs.count(parent) != 0;
}

std::optional<std::string> FakePlatform::get_env(std::string_view name) {
  for (const auto& [n, v] : env) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::vector<std::string> FakePlatform::environment() {
  std::vector<std::string> entries;
  for (const auto& [n, v] : env) entries.push_back(n + "=" + v);
  return entries;
}

// Missing levels are only collected during the walk and inserted afterwards, so a file found at
// any level fails the call without creating anything. With only "/" present, "/a/b" adds "/a/b"
// and "/a".
bool FakePlatform::create_directories(const std::filesystem::path& dir) {
  std::vector<std::string> missing;
  for (std::filesystem::path p = dir.lexically_normal(); !p.empty(); p = p.parent_path()) {
    if (files.count(p.string())) return false;  // a file stands in the way
    if (dirs.count(p.string())) break;
    missing.push_back(p.string());
    if (p == p.parent_path()) break;
  }
  for (const std::string& m : missing) dirs.insert(m);
  journal.push_back("create dirs " + key(dir));
  return true;
}

std::unique_ptr<AppendFile> FakePlatform::open_append(const std::filesystem::path& file) {
  const std::string path = key(file);
  // emplace leaves an existing file's content untouched, matching append mode.
  if (dirs.count(path) || !parent_exists(path)) return nullptr;
  files.emplace(path, "");
  journal.push_back("open " + path);
  return std::make_unique<FakeAppendFile>(*this, path);
}

bool FakePlatform::delete_file(const std::filesystem::path& file) {
  const bool deleted = files.erase(key(file)) != 0;
  journal.push_back((deleted ? "delete " : "delete failed ") + key(file));
  return deleted;
}

// The trailing "/" keeps "/ab" from counting as a child of "/a"; a directory that does not exist
// also reports failure.
bool FakePlatform::remove_directory(const std::filesystem::path& dir) {
  const std::string path = key(dir);
  const std::string prefix = path + "/";
  bool empty = dirs.count(path) != 0;
  for (const auto& [f, content] : files) {
    if (f.starts_with(prefix)) empty = false;
  }
  for (const std::string& d : dirs) {
    if (d.starts_with(prefix)) empty = false;
  }
  if (empty) dirs.erase(path);
  journal.push_back((empty ? "rmdir " : "rmdir failed ") + path);
  return empty;
}

bool FakePlatform::rename_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  auto source = files.find(key(from));
  // An existing target file is overwritten, as in a replacing rename; a directory target is
  // refused.
  if (rename_fails || source == files.end() || !parent_exists(key(to)) || dirs.count(key(to))) {
    journal.push_back("rename failed " + key(from));
    return false;
  }
  std::string content = std::move(source->second);
  files.erase(source);
  files[key(to)] = std::move(content);
  journal.push_back("rename " + key(from) + " -> " + key(to));
  return true;
}

bool FakePlatform::copy_replace(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
  auto source = files.find(key(from));
  if (copy_fails || source == files.end() || !parent_exists(key(to)) || dirs.count(key(to))) {
    journal.push_back("copy failed " + key(from));
    return false;
  }
  // The source stays in place; the caller deletes it after a successful copy.
  files[key(to)] = source->second;
  journal.push_back("copy " + key(from) + " -> " + key(to));
  return true;
}

// Hashes the stored content with the same Sha256Stream; a missing file gives nullopt, like an
// unreadable package.
std::optional<std::string> FakePlatform::sha256_file(const std::filesystem::path& file) {
  auto found = files.find(key(file));
  if (found == files.end()) return std::nullopt;
  Sha256Stream hash;
  hash.update(found->second);
  return hash.hex_digest();
}

MutexResult FakePlatform::create_mutex(std::string_view name) {
  journal.push_back("create mutex " + std::string(name));
  if (mutex_status != MutexStatus::kCreated) return {mutex_status, nullptr};
  return {MutexStatus::kCreated, std::make_unique<FakeMutex>(*this)};
}

std::unique_ptr<NamedEvent> FakePlatform::create_event(std::string_view name) {
  journal.push_back("create event " + std::string(name));
  if (event_fails) return nullptr;
  return std::make_unique<FakeEvent>(*this);
}

// A pid not listed counts as already exited; kOpenFails falls through to kFailed.
OpenProcessResult FakePlatform::open_process(uint32_t pid) {
  journal.push_back("open process " + std::to_string(pid));
  auto found = processes.find(pid);
  if (found == processes.end()) return {OpenProcessStatus::kNoSuchProcess, nullptr};
  switch (found->second) {
    case FakeProcess::kRunning:
      return {OpenProcessStatus::kOpened, std::make_unique<FakeWatched>(*this, true)};
    case FakeProcess::kWaitFails:
      return {OpenProcessStatus::kOpened, std::make_unique<FakeWatched>(*this, false)};
    case FakeProcess::kOpenFails:
      break;
  }
  return {OpenProcessStatus::kFailed, nullptr};
}

std::optional<int32_t> FakePlatform::run_and_wait(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args) {
  journal.push_back("run " + program.string());
  installer_calls.push_back(args);
  // installer_calls records the arguments even when the run is overridden or fails to start.
  if (installer_run) return installer_run(args);
  if (!installer_exit) return std::nullopt;
  // Like the real installer, it writes the log named after "/L*V".
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "/L*V" && parent_exists(key(args[i + 1]))) files[key(args[i + 1])] = "msi log";
  }
  return installer_exit;
}

bool FakePlatform::start_detached(const std::filesystem::path& program,
                                  const std::vector<std::string>& environment) {
  // restarts keeps the environment passed, so tests can check that the launch variables were
  // stripped.
  journal.push_back(restart_fails ? "restart failed" : "restart " + program.string());
  if (restart_fails) return false;
  restarts.emplace_back(program.string(), environment);
  return true;
}

}  // namespace kovo_updater::testing
