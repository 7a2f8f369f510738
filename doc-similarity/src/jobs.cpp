/*
 * Keeps the registry of indexing and wipe jobs behind one mutex and renders a job as JSON. At most
 * one job may be running: start_job refuses while any is, and a job leaves that state only through
 * finish, via cancel_job, succeed_job or fail_job. Workers change progress through update, which
 * runs the given function under the lock; readers take copies through job_snapshot and pass them
 * to job_snapshot_json.
 */
#include "doc_similarity/jobs.h"

#include <algorithm>
#include <chrono>

#include "common/json/writer.h"
#include "orvane_core/uuid.h"

namespace doc_similarity {
namespace {

// Clamps a clock before the epoch to zero so the unsigned result never wraps.
std::uint64_t now_unix() {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, secs));
}

// Values outside the listed enumerators fall back to "index".
std::string_view kind_text(JobKind kind) {
  switch (kind) {
    case JobKind::Index: return "index";
    case JobKind::BoxIndex: return "box-index";
    case JobKind::Wipe: return "wipe";
  }
  return "index";
}

std::string_view state_text(JobState state) {
  switch (state) {
    case JobState::Running: return "running";
    case JobState::Succeeded: return "succeeded";
    case JobState::Failed: return "failed";
    case JobState::Cancelled: return "cancelled";
  }
  return "running";
}

}  // namespace

// Returns nullopt while any job is running; finished jobs stay in the map, so a new job sits
// beside them under a fresh random id.
std::optional<std::string> JobRegistry::start_job(JobKind kind, std::uint64_t folder_total) {
  std::lock_guard lock(mu_);
  for (const auto& [id, job] : jobs_)
    if (job.state == JobState::Running) return std::nullopt;
  IndexJob job;
  job.id = orvane::Uuid::random_v4().to_string();
  job.kind = kind;
  job.started_at_unix = now_unix();
  job.progress.folder_total = folder_total;
  std::string id = job.id;
  jobs_.insert_or_assign(id, std::move(job));
  return id;
}

bool JobRegistry::any_running() {
  std::lock_guard lock(mu_);
  return std::any_of(jobs_.begin(), jobs_.end(), [](const auto& entry) { return entry.second.state == JobState::Running; });
}

// Only sets a flag on a running job; the worker must notice it and call cancel_job itself.
bool JobRegistry::request_cancel(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end() || it->second.state != JobState::Running) return false;
  it->second.cancel_requested = true;
  return true;
}

bool JobRegistry::is_cancel_requested(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  return it != jobs_.end() && it->second.cancel_requested;
}

// An unknown id is ignored; an optional message is appended to the job's error list.
void JobRegistry::finish(const std::string& id, JobState state, std::optional<std::string> message) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return;
  it->second.state = state;
  it->second.finished_at_unix = now_unix();
  if (message) it->second.progress.errors.push_back(std::move(*message));
}

void JobRegistry::cancel_job(const std::string& id) { finish(id, JobState::Cancelled, std::nullopt); }
void JobRegistry::succeed_job(const std::string& id) { finish(id, JobState::Succeeded, std::nullopt); }
void JobRegistry::fail_job(const std::string& id, std::string message) {
  finish(id, JobState::Failed, std::move(message));
}

std::optional<IndexJob> JobRegistry::job_snapshot(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  return it->second;
}

// The change runs while the registry lock is held, so it should only touch the job it is handed;
// returns false for an unknown id without calling it.
bool JobRegistry::update(const std::string& id, const std::function<void(IndexJob&)>& change) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return false;
  change(it->second);
  return true;
}

std::string job_snapshot_json(const IndexJob& job) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  w.key("id");
  w.string(job.id);
  w.key("kind");
  w.string(kind_text(job.kind));
  w.key("state");
  w.string(state_text(job.state));
  w.key("startedAtUnix");
  w.unsigned_integer(job.started_at_unix);
  w.key("finishedAtUnix");
  // finishedAtUnix is written as null while the job has not finished.
  if (job.finished_at_unix) {
    w.unsigned_integer(*job.finished_at_unix);
  } else {
    w.null();
  }
  w.key("cancelRequested");
  w.boolean(job.cancel_requested);
  w.key("progress");
  const JobProgress& p = job.progress;
  w.begin_object();
  // Counters are written in this fixed key order, with the error list between the general and the
  // Box counters.
  const std::pair<const char*, std::uint64_t> head[] = {{"folderDone", p.folder_done}, {"folderTotal", p.folder_total},
                                                        {"ingested", p.ingested},      {"unchanged", p.unchanged},
                                                        {"failed", p.failed},          {"totalChunks", p.total_chunks}};
  for (const auto& [key, value] : head) {
    w.key(key);
    w.unsigned_integer(value);
  }
  w.key("errors");
  w.begin_array();
  for (const std::string& e : p.errors) w.string(e);
  w.end_array();
  const std::pair<const char*, std::uint64_t> box[] = {
      {"boxListed", p.box_listed}, {"boxIngested", p.box_ingested}, {"boxMetaUpdated", p.box_meta_updated},
      {"boxDeleted", p.box_deleted}, {"boxFailed", p.box_failed},   {"boxSkipped", p.box_skipped}};
  for (const auto& [key, value] : box) {
    w.key(key);
    w.unsigned_integer(value);
  }
  w.end_object();
  w.end_object();
  return out;
}

}  // namespace doc_similarity
