#pragma once
// CheckerMutex: the lock of one checker of the lint state, held by a blocking
// task for its whole check.
//
// A check that throws while holding the lock leaves the mutex marked
// poisoned: the checker may be half-way through a run. The lock stays usable;
// the next lock_or_recover() takes it over, logs WARN "<label> mutex was
// poisoned; recovering" (target kovo_server::lint_state) and clears the mark,
// so one failed check is reported once and later checks run as usual.
//
//   CheckerMutex mutex("lint");
//   {
//     CheckerLock lock = lock_or_recover(mutex);
//     run_check();              // an exception here poisons `mutex`
//   }
//
// Thread safety: lock_or_recover() may be called from any thread; it blocks
// while another holder has the lock. A CheckerLock belongs to one thread.
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "common/log/log.h"

namespace kovo_server {

class CheckerMutex;
class CheckerLock;
CheckerLock lock_or_recover(CheckerMutex& mutex);

class CheckerMutex {
 public:
  // `label` names the checker in the warning ("lint", "prh", ...).
  explicit CheckerMutex(std::string label) : label_(std::move(label)) {}
  CheckerMutex(const CheckerMutex&) = delete;
  CheckerMutex& operator=(const CheckerMutex&) = delete;

  bool poisoned() const {
    std::lock_guard<std::mutex> guard(flag_mutex_);
    return poisoned_;
  }
  const std::string& label() const { return label_; }

 private:
  friend class CheckerLock;
  friend CheckerLock lock_or_recover(CheckerMutex& mutex);

  void mark_poisoned() {
    std::lock_guard<std::mutex> guard(flag_mutex_);
    poisoned_ = true;
  }
  // True when the mark was set; the caller holds the lock.
  bool take_poison() {
    std::lock_guard<std::mutex> guard(flag_mutex_);
    return std::exchange(poisoned_, false);
  }

  std::string label_;
  std::mutex mutex_;
  mutable std::mutex flag_mutex_;
  bool poisoned_ = false;
};

class CheckerLock {
 public:
  CheckerLock(CheckerLock&& other) noexcept
      : mutex_(other.mutex_), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {
    other.mutex_ = nullptr;
  }
  CheckerLock(const CheckerLock&) = delete;
  CheckerLock& operator=(const CheckerLock&) = delete;
  CheckerLock& operator=(CheckerLock&&) = delete;

  // An exception unwinding through the holder poisons the mutex.
  ~CheckerLock() {
    if (mutex_ != nullptr && std::uncaught_exceptions() > exceptions_) mutex_->mark_poisoned();
  }

 private:
  friend CheckerLock lock_or_recover(CheckerMutex& mutex);
  explicit CheckerLock(CheckerMutex& mutex)
      : mutex_(&mutex), lock_(mutex.mutex_), exceptions_(std::uncaught_exceptions()) {}

  CheckerMutex* mutex_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

inline CheckerLock lock_or_recover(CheckerMutex& mutex) {
  CheckerLock lock(mutex);
  // Cleared whether or not the filter lets the warning through.
  if (mutex.take_poison()) {
    kovo::log::event(kovo::log::Level::Warn, "kovo_server::lint_state", mutex.label() + " mutex was poisoned; recovering");
  }
  return lock;
}

}  // namespace kovo_server
