// The in-memory registry of index and wipe jobs: ids, states, progress
// counters, cancellation requests; at most one running job of any kind.
//
// Thread safety: every operation is one short critical section; job bodies
// update their counters through update().
//
//   JobRegistry jobs;
//   if (auto id = jobs.start_job(JobKind::Index, 2)) jobs.update(*id, [](IndexJob& j) { ++j.progress.folder_done; });
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace doc_similarity {

enum class JobKind : std::uint8_t { Index = 0, BoxIndex = 1, Wipe = 2 };
enum class JobState : std::uint8_t { Running = 0, Succeeded = 1, Failed = 2, Cancelled = 3 };

// Failures of single files a job lists in its errors, beyond which they
// are only counted.
inline constexpr std::size_t kMaxJobErrors = 20;

struct JobProgress {
  std::uint64_t folder_done = 0, folder_total = 0, ingested = 0, unchanged = 0, failed = 0, total_chunks = 0;
  std::vector<std::string> errors;
  std::uint64_t box_listed = 0, box_ingested = 0, box_meta_updated = 0, box_deleted = 0, box_failed = 0,
                box_skipped = 0;
};

struct IndexJob {
  std::string id;
  JobKind kind = JobKind::Index;
  JobState state = JobState::Running;
  std::uint64_t started_at_unix = 0;
  std::optional<std::uint64_t> finished_at_unix;
  bool cancel_requested = false;
  JobProgress progress;
};

class JobRegistry {
 public:
  // None while any job is running.
  std::optional<std::string> start_job(JobKind kind, std::uint64_t folder_total);
  bool request_cancel(const std::string& id);
  bool is_cancel_requested(const std::string& id);
  void cancel_job(const std::string& id);
  void succeed_job(const std::string& id);
  void fail_job(const std::string& id, std::string message);
  std::optional<IndexJob> job_snapshot(const std::string& id);
  bool any_running();
  // Runs `change` on the job under the lock; false when the job is missing.
  bool update(const std::string& id, const std::function<void(IndexJob&)>& change);

 private:
  void finish(const std::string& id, JobState state, std::optional<std::string> message);
  std::mutex mu_;
  std::unordered_map<std::string, IndexJob> jobs_;
};

// The job status reply's object, keys in their fixed order.
std::string job_snapshot_json(const IndexJob& job);

}  // namespace doc_similarity
