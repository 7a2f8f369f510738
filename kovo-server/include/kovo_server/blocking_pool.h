#pragma once
// BlockingPool: threads for CPU-heavy or blocking work that must not run on
// the asynchronous runtime's worker threads.
//
// Threads are started on demand, one per queued task when no thread is idle,
// up to `max_threads` (512 by default); a thread that stays idle for
// `idle_timeout` ends. Tasks run in submission order once a thread is free.
//
// A lane is a BlockingPool over another pool: its tasks run on the parent's
// threads, at most `max_running` of them at once, and the others wait in the
// lane in submission order without taking a thread. Each connection works
// through a lane of its own, so one client cannot fill the whole pool (a
// client that opens and resets streams as fast as it can, say).
//
// Ownership: the pool owns its threads. The destructor drops tasks that have
// not started and waits for running tasks to return. A lane's destructor
// drops its waiting tasks and returns at once; tasks it already handed to the
// parent run to their end. REQUIRES: the parent outlives the tasks handed to
// it (it joins them when destroyed). Thread safety: submit() may be called
// from any thread, including from inside a task.
//
//   kovo_server::BlockingPool pool;
//   pool.submit([] { heavy_work(); });
//   kovo_server::BlockingPool lane(pool, 4);   // at most 4 of its tasks at once
//
// Route handlers do not call submit() directly; they co_await run_blocking()
// (kovo-server/src/run_blocking.h), which turns the task's outcome, an
// exception included, into a TaskResult.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kovo_server {

// Why a blocking task produced no value: it ended by an exception. The text
// is what routes put after "task panicked: ".
struct TaskFailure {
  std::string description;
};

// The request that awaited the task went away (its client disconnected)
// before the task ended; the task's own outcome is discarded.
struct TaskCancelled {};

// The outcome of one blocking task: its value, the failure that ended it, or
// the cancellation of the request that waited for it. A task returning void
// yields TaskResult<std::monostate>.
template <typename T>
class TaskResult {
 public:
  TaskResult() : outcome_(TaskCancelled{}) {}
  TaskResult(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
  TaskResult(TaskFailure failure) : outcome_(std::in_place_index<1>, std::move(failure)) {}
  TaskResult(TaskCancelled cancelled) : outcome_(std::in_place_index<2>, cancelled) {}

  bool ok() const noexcept { return outcome_.index() == 0; }
  bool failed() const noexcept { return outcome_.index() == 1; }
  bool cancelled() const noexcept { return outcome_.index() == 2; }
  // REQUIRES: ok()
  T& value() & { return std::get<0>(outcome_); }
  T&& value() && { return std::get<0>(std::move(outcome_)); }
  const T& value() const& { return std::get<0>(outcome_); }
  // REQUIRES: failed()
  const TaskFailure& failure() const { return std::get<1>(outcome_); }

 private:
  std::variant<T, TaskFailure, TaskCancelled> outcome_;
};

class BlockingPool {
 public:
  // A unit of work; move-only so that tasks may own completion handlers.
  class Task {
   public:
    virtual ~Task() = default;
    virtual void run() = 0;
  };

  static constexpr std::size_t kDefaultMaxThreads = 512;

  explicit BlockingPool(std::size_t max_threads = kDefaultMaxThreads,
                        std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  // A lane of `parent` (see above). `max_running` 0 counts as 1.
  BlockingPool(BlockingPool& parent, std::size_t max_running);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(std::unique_ptr<Task> task);

  template <typename F>
  void submit(F&& f) {
    struct Fn final : Task {
      explicit Fn(std::decay_t<F> f) : f(std::move(f)) {}
      void run() override { f(); }
      std::decay_t<F> f;
    };
    submit(std::unique_ptr<Task>(new Fn(std::forward<F>(f))));
  }

  // Diagnostics for tests and benchmarks. For a lane: its tasks running on
  // the parent, and its limit.
  std::size_t thread_count() const;
  // Threads waiting for work (0 for a lane).
  std::size_t idle_thread_count() const;
  std::size_t max_threads() const noexcept { return max_threads_; }
  // Tasks submitted and not yet ended (waiting or running); 0 for a pool
  // that is not a lane.
  std::size_t lane_backlog() const;
  // Process-wide: a pool thread that has run tasks and then waited `after`
  // without one calls `hook` once (outside any lock) before it waits on, and
  // has the pool's idle threads call it too; a thread also calls it before
  // it ends. The server hands the thread's free memory back to the system
  // there: the allocator keeps it for the next task while work keeps coming,
  // and a block freed on one thread goes back to the thread that allocated
  // it, which sees it only when it looks. Set once, before any pool starts;
  // nullptr (the default) calls nothing.
  static void set_quiet_hook(void (*hook)(), std::chrono::milliseconds after) noexcept;

 private:
  struct Lane;
  class LaneTask;
  struct IdleWaiter;
  enum class Wake { kWork, kCollect, kTimeout };
  void worker_loop();
  Wake wait_for_work_locked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout);
  void ask_idle_to_collect_locked();
  void reap_finished_locked(std::vector<std::thread>& out);

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mutex_;
  // Idle threads, the one that went idle last at the back.
  std::vector<IdleWaiter*> idle_waiters_;
  std::deque<std::unique_ptr<Task>> queue_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::shared_ptr<Lane> lane_;  // set for a lane only
};

}  // namespace kovo_server
