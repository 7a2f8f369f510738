#include "runtime.h"

#include <sched.h>

#include <algorithm>

#include "thread_slice.h"

namespace kovo_server {

namespace {

// Processors this process may run on: a process pinned to a few cores (by
// taskset or a container's CPU set) gets that many connection threads, not
// one per processor of the machine, which would only take turns.
std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

Runtime::Runtime(std::size_t connection_threads) : connection_ios_(), connection_views_(), io_(), pool_() {
  if (connection_threads == 0) connection_threads = usable_processors();
  connection_ios_.reserve(connection_threads);
  connection_views_.reserve(connection_threads);
  for (std::size_t i = 0; i < connection_threads; ++i) {
    // A hint of one thread lets the context queue work posted from its own
    // thread without locking or waking anybody.
    connection_ios_.push_back(std::make_unique<boost::asio::io_context>(1));
    connection_views_.push_back(connection_ios_.back().get());
  }
  work_.reserve(connection_threads + 1);
  work_.emplace_back(io_.get_executor());
  for (auto* context : connection_views_) work_.emplace_back(context->get_executor());
  threads_.reserve(connection_threads + 1);
  threads_.emplace_back([this] {
    set_thread_slice(ThreadSlice::kShort);
    io_.run();
  });
  for (auto* context : connection_views_) {
    threads_.emplace_back([context] {
      set_thread_slice(ThreadSlice::kDefault);
      context->run();
    });
  }
}

Runtime::~Runtime() {
  shutdown();
  // pool_ is destroyed before the contexts: unstarted tasks hold their executors.
}

void Runtime::shutdown() {
  stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void Runtime::run_on_this_thread() {
  set_thread_slice(ThreadSlice::kShort);
  io_.run();
}

void Runtime::stop() {
  for (auto& guard : work_) guard.reset();
  io_.stop();
  for (auto* context : connection_views_) context->stop();
}

}  // namespace kovo_server
