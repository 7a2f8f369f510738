#pragma once
// Blocking work that stands in for a long check in tests of cancellation: it
// polls its cancel token and records what it saw.
//
//   auto probe = std::make_shared<kovo_server::testing::CancelProbe>();
//   auto work = [probe](const CancelToken& cancel) { return probe->wait_for_cancel(cancel); };
//   ... the client goes away ...
//   EXPECT_TRUE(eventually([&] { return probe->saw_cancel.load() == 1; }));
//
// Thread safety: the counters are atomic; one probe may serve several tasks.
#include <atomic>
#include <chrono>
#include <thread>

#include "kovo_server/cancel_token.h"

namespace kovo_server::testing {

struct CancelProbe {
  std::atomic<int> started{0};
  std::atomic<int> saw_cancel{0};
  std::atomic<int> ended{0};

  // Polls `cancel` every millisecond for at most 20 s; true when it was set.
  bool wait_for_cancel(const CancelToken& cancel) {
    started.fetch_add(1);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool cancelled = false;
    while (!cancelled && std::chrono::steady_clock::now() < limit) {
      cancelled = cancel.is_cancelled();
      if (!cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (cancelled) saw_cancel.fetch_add(1);
    ended.fetch_add(1);
    return cancelled;
  }
};

}  // namespace kovo_server::testing
