#include "kovo_server/blocking_pool.h"

#include <algorithm>
#include <atomic>

#include "thread_slice.h"

namespace kovo_server {

namespace {
std::atomic<void (*)()> g_quiet_hook{nullptr};
std::atomic<std::chrono::milliseconds::rep> g_quiet_after_ms{0};
}  // namespace

void BlockingPool::set_quiet_hook(void (*hook)(), std::chrono::milliseconds after) noexcept {
  g_quiet_after_ms.store(after.count());
  g_quiet_hook.store(hook);
}

// Shared by the lane and the tasks it handed to the parent, which may end
// after the lane is gone.
struct BlockingPool::Lane {
  BlockingPool* parent = nullptr;
  std::size_t max_running = 1;
  std::mutex mutex;
  std::size_t running = 0;
  std::deque<std::unique_ptr<Task>> waiting;
  bool closed = false;
};

// Runs a lane's tasks on one parent thread: the task it was given, then the
// lane's waiting tasks one after the other while there are any. Handing each
// next task back to the parent instead would start a new thread while this
// one is still busy, and the lane would leave idle threads behind it.
class BlockingPool::LaneTask final : public Task {
 public:
  LaneTask(std::shared_ptr<Lane> lane, std::unique_ptr<Task> task) : lane_(std::move(lane)), task_(std::move(task)) {}
  void run() override {
    while (task_) {
      try {
        task_->run();
      } catch (...) {
        // As in worker_loop: the lane must go on whatever the task did.
      }
      task_.reset();
      std::lock_guard<std::mutex> lock(lane_->mutex);
      if (!lane_->closed && !lane_->waiting.empty()) {
        task_ = std::move(lane_->waiting.front());
        lane_->waiting.pop_front();
      } else {
        --lane_->running;
      }
    }
  }

 private:
  std::shared_ptr<Lane> lane_;
  std::unique_ptr<Task> task_;
};

// An idle thread's own wake-up. New work goes to the thread that went idle
// last: its allocator still holds the pages of its previous task, while a
// thread idle for longer has handed them back, so waking the oldest waiter
// (what one shared condition variable does) makes every large task fault
// fresh memory in and keeps two tasks' worth of pages alive between them.
struct BlockingPool::IdleWaiter {
  std::condition_variable wake;
  bool woken = false;
  bool collect = false;  // asked to run the quiet hook
};

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(std::max<std::size_t>(1, max_threads)), idle_timeout_(idle_timeout) {}

BlockingPool::BlockingPool(BlockingPool& parent, std::size_t max_running)
    : max_threads_(std::max<std::size_t>(1, max_running)), idle_timeout_(0), lane_(std::make_shared<Lane>()) {
  lane_->parent = &parent;
  lane_->max_running = max_threads_;
}

BlockingPool::~BlockingPool() {
  if (lane_) {
    std::deque<std::unique_ptr<Task>> dropped;
    {
      std::lock_guard<std::mutex> lock(lane_->mutex);
      lane_->closed = true;
      dropped.swap(lane_->waiting);
    }
    return;
  }
  std::deque<std::unique_ptr<Task>> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    threads.swap(threads_);
    for (IdleWaiter* waiter : idle_waiters_) waiter->wake.notify_one();
  }
  dropped.clear();
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
}

void BlockingPool::reap_finished_locked(std::vector<std::thread>& out) {
  if (finished_.empty()) return;
  for (auto id : finished_) {
    auto it = std::find_if(threads_.begin(), threads_.end(),
                           [id](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      out.push_back(std::move(*it));
      threads_.erase(it);
    }
  }
  finished_.clear();
}

void BlockingPool::submit(std::unique_ptr<Task> task) {
  if (lane_) {
    {
      std::lock_guard<std::mutex> lock(lane_->mutex);
      if (lane_->closed) return;
      if (lane_->running >= lane_->max_running) {
        lane_->waiting.push_back(std::move(task));
        return;
      }
      ++lane_->running;
    }
    lane_->parent->submit(std::unique_ptr<Task>(new LaneTask(lane_, std::move(task))));
    return;
  }
  std::vector<std::thread> reaped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    reap_finished_locked(reaped);
    queue_.push_back(std::move(task));
    // Each idle thread takes one queued task; start another thread only when
    // the queue outgrows the idle ones.
    if (idle_ < queue_.size() && threads_.size() < max_threads_) {
      threads_.emplace_back([this] { worker_loop(); });
    }
    // Under the lock: a woken waiter may return and end its wake-up object
    // as soon as the lock is free.
    if (!idle_waiters_.empty()) {
      IdleWaiter* waiter = idle_waiters_.back();
      idle_waiters_.pop_back();
      waiter->woken = true;
      waiter->wake.notify_one();
    }
  }
  // Threads in `finished_` have left worker_loop; joining them is quick.
  for (auto& t : reaped) t.join();
}

std::size_t BlockingPool::thread_count() const {
  if (lane_) {
    std::lock_guard<std::mutex> lock(lane_->mutex);
    return lane_->running;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_.size() - finished_.size();
}

std::size_t BlockingPool::idle_thread_count() const {
  if (lane_) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_waiters_.size();
}

std::size_t BlockingPool::lane_backlog() const {
  if (!lane_) return 0;
  std::lock_guard<std::mutex> lock(lane_->mutex);
  return lane_->running + lane_->waiting.size();
}

// Waits idle until handed work, asked to run the quiet hook, stopped or
// `timeout`. kWork when handed work (another thread may have taken it first:
// the caller waits again), when there is work to take, or when the pool
// stops.
BlockingPool::Wake BlockingPool::wait_for_work_locked(std::unique_lock<std::mutex>& lock,
                                                      std::chrono::milliseconds timeout) {
  IdleWaiter me;
  idle_waiters_.push_back(&me);
  ++idle_;
  me.wake.wait_for(lock, timeout, [&] { return me.woken || me.collect || stopping_; });
  --idle_;
  if (!me.woken) {
    // Timed out, asked to collect or stopping: nobody took this waiter off
    // the stack.
    auto it = std::find(idle_waiters_.rbegin(), idle_waiters_.rend(), &me);
    if (it != idle_waiters_.rend()) idle_waiters_.erase(std::next(it).base());
  }
  if (me.woken || !queue_.empty() || stopping_) return Wake::kWork;
  return me.collect ? Wake::kCollect : Wake::kTimeout;
}

void BlockingPool::ask_idle_to_collect_locked() {
  for (IdleWaiter* waiter : idle_waiters_) {
    waiter->collect = true;
    waiter->wake.notify_one();
  }
}

void BlockingPool::worker_loop() {
  // Started by a thread that answers requests; this one works through long tasks.
  set_thread_slice(ThreadSlice::kDefault);
  std::unique_lock<std::mutex> lock(mutex_);
  bool worked = false;
  auto run_hook = [&lock](void (*hook)()) {
    lock.unlock();
    hook();
    lock.lock();
  };
  for (;;) {
    while (queue_.empty() && !stopping_) {
      void (*const hook)() = g_quiet_hook.load();
      if (worked && hook != nullptr) {
        const std::chrono::milliseconds after(g_quiet_after_ms.load());
        const Wake wake = wait_for_work_locked(lock, std::min(after, idle_timeout_));
        if (wake == Wake::kWork) continue;
        worked = false;
        // A block freed by this thread's tasks goes back to the thread that
        // allocated it, whose pages hold it until that thread looks: the
        // idle ones hand back what they were given too (unless another
        // thread asked them already, this one among them).
        if (wake == Wake::kTimeout) ask_idle_to_collect_locked();
        run_hook(hook);
        continue;
      }
      const Wake wake = wait_for_work_locked(lock, idle_timeout_);
      if (wake == Wake::kWork) continue;
      // Asked to, or about to end: what was given back to this thread since
      // it last looked goes back to the system (before an ending thread's
      // heap is left to the others).
      if (hook != nullptr) run_hook(hook);
      if (wake == Wake::kTimeout) {
        finished_.push_back(std::this_thread::get_id());
        return;
      }
    }
    if (stopping_) return;
    std::unique_ptr<Task> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task->run();
    } catch (...) {
      // Tasks report their own failures (run_blocking catches everything);
      // a stray exception must not take the pool thread down with it.
    }
    task.reset();
    worked = true;
    lock.lock();
  }
}

}  // namespace kovo_server
