#pragma once
// An in-memory platform for the updater's run: an environment, a clock the
// test sets, a small file system of files and folders, and scripted kernel
// objects and processes. Every effect is also written to `journal`, so tests
// can check the order of steps.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "updater/platform.h"

namespace kovo_updater::testing {

enum class FakeProcess { kRunning, kWaitFails, kOpenFails };

class FakePlatform final : public Platform {
 public:
  FakePlatform();

  // --- what the test arranges --------------------------------------------
  std::vector<std::pair<std::string, std::string>> env;  // in order
  uint64_t now_ns = 0;
  std::filesystem::path temp = "/tmp";
  std::map<std::string, std::string> files;  // path -> content
  std::set<std::string> dirs;
  bool rename_fails = false;  // as across volumes
  bool copy_fails = false;
  MutexStatus mutex_status = MutexStatus::kCreated;
  bool event_fails = false;
  std::map<uint32_t, FakeProcess> processes;  // any other id: no such process
  std::filesystem::path installer = "C:/Windows/System32/msiexec.exe";
  // Programs that can_run() reports as absent.
  std::set<std::string> missing_programs;
  // The installer's behaviour; by default it writes its verbose log and
  // returns `installer_exit` (nullopt: it cannot be started).
  std::optional<int32_t> installer_exit = 0;
  std::function<std::optional<int32_t>(const std::vector<std::string>&)> installer_run;
  bool restart_fails = false;

  // --- what the test observes --------------------------------------------
  std::vector<std::string> journal;
  // Every line ever appended, by path, even when the file was deleted since.
  std::map<std::string, std::string> appended;
  std::vector<std::vector<std::string>> installer_calls;
  std::vector<std::pair<std::string, std::vector<std::string>>> restarts;
  bool event_signalled = false;

  // Helpers for arranging.
  void set_env(const std::string& name, const std::string& value);
  void unset_env(const std::string& name);
  // Sets each name to its value, or unsets it for nullopt.
  using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;
  void apply_env(const EnvChanges& changes);
  void add_dir(const std::string& dir);  // with its parents
  void add_file(const std::string& path, const std::string& content);
  bool has_file(const std::string& path) const { return files.count(path) != 0; }
  bool has_dir(const std::string& path) const { return dirs.count(path) != 0; }

  // Platform.
  std::optional<std::string> get_env(std::string_view name) override;
  std::vector<std::string> environment() override;
  std::filesystem::path temp_dir() override { return temp; }
  uint64_t monotonic_ns() override { return now_ns; }
  bool create_directories(const std::filesystem::path& dir) override;
  std::unique_ptr<AppendFile> open_append(const std::filesystem::path& file) override;
  bool delete_file(const std::filesystem::path& file) override;
  bool remove_directory(const std::filesystem::path& dir) override;
  bool rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool copy_replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::optional<std::string> sha256_file(const std::filesystem::path& file) override;
  MutexResult create_mutex(std::string_view name) override;
  std::unique_ptr<NamedEvent> create_event(std::string_view name) override;
  OpenProcessResult open_process(uint32_t pid) override;
  std::filesystem::path installer_program() override { return installer; }
  bool can_run(const std::filesystem::path& program) override { return missing_programs.count(program.string()) == 0; }
  std::optional<int32_t> run_and_wait(const std::filesystem::path& program,
                                      const std::vector<std::string>& args) override;
  bool start_detached(const std::filesystem::path& program,
                      const std::vector<std::string>& environment) override;

 private:
  bool parent_exists(const std::string& path) const;
};

}  // namespace kovo_updater::testing
