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

#include "kovo_server/cancel_token.h"
#include "kovo_testing/eventually.h"

namespace kovo_server::testing {

struct CancelProbe {
  std::atomic<int> started{0};
  std::atomic<int> saw_cancel{0};
  std::atomic<int> ended{0};

  // Waits for `cancel` for at most 20 s; true when it was set.
  bool wait_for_cancel(const CancelToken& cancel) {
    started.fetch_add(1);
    const bool cancelled = kovo::testing::eventually([&] { return cancel.is_cancelled(); }, std::chrono::seconds(20));
    if (cancelled) saw_cancel.fetch_add(1);
    ended.fetch_add(1);
    return cancelled;
  }
};

}  // namespace kovo_server::testing
