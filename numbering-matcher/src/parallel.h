// Data-parallel loop over indexes with results written in place, so the
// output keeps input order however the work was scheduled.
#pragma once

#include <atomic>
#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace numbering_matcher {

// Runs f(i) for i in [0, n). Returns false when `cancel` was set before
// every item ran; items are skipped once the flag is seen.
template <typename F>
bool parallel_for_index(std::size_t n, const std::atomic<bool>* cancel, F&& f) {
  std::atomic<bool> stopped{false};
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        stopped.store(true, std::memory_order_relaxed);
        return;
      }
      f(i);
    }
  });
  return !stopped.load();
}

}  // namespace numbering_matcher
