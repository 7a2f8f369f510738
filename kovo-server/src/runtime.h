#pragma once
// The asynchronous runtime: a shared io_context for accept loops and
// background tasks, one io_context per worker thread for connections, and
// the blocking pool for CPU-heavy route bodies.
//
// A connection lives on one connection context and therefore on one thread:
// its coroutines, timers and socket operations never hand off to another
// thread, and need no strand. The shared context is run by a thread of its
// own (and by any thread that calls run_on_this_thread()).
//
// Ownership: owns all of them. The destructor stops the contexts, joins the
// threads, then drops unstarted blocking tasks and waits for running ones.
// Thread safety: every accessor from any thread.
//
//   Runtime runtime;                      // one connection thread per usable processor
//   asio::co_spawn(runtime.io(), body(), handler);
//   HttpServer server(runtime, router);   // connections spread over the connection contexts
//   runtime.run_on_this_thread();         // the calling thread helps with the shared context
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "kovo_server/blocking_pool.h"

namespace kovo_server {

class Runtime {
 public:
  // `connection_threads` 0 means one per logical processor the process may
  // run on. The threads start at once.
  explicit Runtime(std::size_t connection_threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() noexcept { return io_; }
  BlockingPool& blocking_pool() noexcept { return pool_; }

  // Contexts each run by exactly one thread, for connections.
  const std::vector<boost::asio::io_context*>& connection_contexts() const noexcept { return connection_views_; }

  // Runs the shared context on the calling thread until stop().
  void run_on_this_thread();
  void stop();
  // stop() and wait for the threads. REQUIRES: not called on a runtime thread.
  void shutdown();

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  // Destroyed in the reverse order: the shared context goes before the
  // connection contexts, because what is still queued on it may own I/O
  // objects of theirs (a pending accept into one of them once did). Both are
  // declared before the pool: unstarted blocking tasks hold executors of
  // these contexts and are dropped first.
  std::vector<std::unique_ptr<boost::asio::io_context>> connection_ios_;
  std::vector<boost::asio::io_context*> connection_views_;
  boost::asio::io_context io_;
  BlockingPool pool_;
  std::vector<WorkGuard> work_;
  std::vector<std::thread> threads_;
};

}  // namespace kovo_server
