#include "kovo_server/blocking_pool.h"

#include <algorithm>

namespace kovo_server {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(std::max<std::size_t>(1, max_threads)), idle_timeout_(idle_timeout) {}

BlockingPool::~BlockingPool() {
  std::deque<std::unique_ptr<Task>> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    threads.swap(threads_);
  }
  ready_.notify_all();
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
  }
  ready_.notify_one();
  // Threads in `finished_` have left worker_loop; joining them is quick.
  for (auto& t : reaped) t.join();
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_.size() - finished_.size();
}

void BlockingPool::worker_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (queue_.empty() && !stopping_) {
      ++idle_;
      bool woke = ready_.wait_for(lock, idle_timeout_, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woke) {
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
    lock.lock();
  }
}

}  // namespace kovo_server
