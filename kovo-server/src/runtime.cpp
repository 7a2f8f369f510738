#include "runtime.h"

#include <algorithm>

namespace kovo_server {

Runtime::Runtime(std::size_t worker_threads) : io_(), pool_() {
  if (worker_threads == 0) worker_threads = std::max(1u, std::thread::hardware_concurrency());
  work_.emplace(io_.get_executor());
  workers_.reserve(worker_threads);
  for (std::size_t i = 0; i < worker_threads; ++i) {
    workers_.emplace_back([this] { io_.run(); });
  }
}

Runtime::~Runtime() {
  shutdown();
  // pool_ is destroyed before io_: unstarted tasks hold executors of io_.
}

void Runtime::shutdown() {
  stop();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
}

void Runtime::run_on_this_thread() { io_.run(); }

void Runtime::stop() {
  work_.reset();
  io_.stop();
}

}  // namespace kovo_server
