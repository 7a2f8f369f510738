#pragma once
// A gate that work under test passes only while the test holds it open:
// the test closes it, lets the work start, waits until the work has arrived
// at the gate, checks what must hold meanwhile, and opens it.
//
//   kovo::testing::Gate gate;
//   gate.close();
//   start([&] { gate.pass(); build(); });
//   ASSERT_TRUE(gate.wait_arrived(1));
//   ... other callers arrive while the build is under way ...
//   gate.open();
//
// Waits are bounded (generously) only so that a broken test cannot hang the
// run; no test measures them. Thread safety: every member may be called from
// any thread.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kovo::testing {

class Gate {
 public:
  static constexpr std::chrono::seconds kLongestWait{30};

  void close() {
    std::lock_guard lock(mu_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // Counts the caller as arrived, then waits while the gate is closed;
  // false when it stayed closed for the longest wait.
  bool pass() {
    std::unique_lock lock(mu_);
    ++arrived_;
    cv_.notify_all();
    return cv_.wait_for(lock, kLongestWait, [this] { return open_; });
  }
  int arrived() const {
    std::lock_guard lock(mu_);
    return arrived_;
  }
  // Waits until `count` callers have arrived in all.
  bool wait_arrived(int count, std::chrono::milliseconds limit = kLongestWait) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return arrived_ >= count; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = true;
  int arrived_ = 0;
};

}  // namespace kovo::testing
