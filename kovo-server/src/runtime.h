#pragma once
// The asynchronous runtime: one io_context run by N worker threads, plus the
// blocking pool for CPU-heavy route bodies.
//
// Ownership: owns both. The destructor stops the io_context, joins the
// workers, then drops unstarted blocking tasks and waits for running ones.
// Thread safety: io() and blocking_pool() from any thread.
//
//   Runtime runtime;                      // one worker per logical processor
//   asio::co_spawn(runtime.io(), body(), handler);
//   runtime.run_on_this_thread();         // the calling thread joins the workers
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <optional>
#include <thread>
#include <vector>

#include "kovo_server/blocking_pool.h"

namespace kovo_server {

class Runtime {
 public:
  // `worker_threads` 0 means one per logical processor. The workers start at once.
  explicit Runtime(std::size_t worker_threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() noexcept { return io_; }
  BlockingPool& blocking_pool() noexcept { return pool_; }

  // Runs the io_context on the calling thread until stop().
  void run_on_this_thread();
  void stop();
  // stop() and wait for the workers. REQUIRES: not called on a worker thread.
  void shutdown();

 private:
  boost::asio::io_context io_;
  BlockingPool pool_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> workers_;
};

}  // namespace kovo_server
