#include "runtime.h"

#include <algorithm>

namespace kovo_server {

Runtime::Runtime(std::size_t connection_threads) : io_(), pool_() {
  if (connection_threads == 0) connection_threads = std::max(1u, std::thread::hardware_concurrency());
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
  threads_.emplace_back([this] { io_.run(); });
  for (auto* context : connection_views_) {
    threads_.emplace_back([context] { context->run(); });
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

void Runtime::run_on_this_thread() { io_.run(); }

void Runtime::stop() {
  for (auto& guard : work_) guard.reset();
  io_.stop();
  for (auto* context : connection_views_) context->stop();
}

}  // namespace kovo_server
