#pragma once
// FacadePool<T>: up to `capacity` copies of one checker, each behind its own
// checker lock, so that checks of different texts run at once.
//
// The first copy is built with the pool; further ones only when a check finds
// every built copy busy, so an unshared server never pays for more than one.
// A check takes the lowest-numbered free copy: requests that arrive one after
// another always get copy 0, whose memo of its last check and whose poisoned
// mark therefore behave as those of a single checker. Copies are never
// dropped; memory grows by one copy per check that has ever run beside
// `n - 1` others, up to `capacity`.
//
//   FacadePool<LintFacade> pool(kDravikLinterLabel, 8, std::move(first), build_another);
//   auto lease = pool.acquire(cancel);        // nullopt: cancelled while all were busy
//   if (!lease) return cancelled();
//   check(**lease, texts);
//
// Each copy keeps the warning of its checker lock: a check that throws while
// holding a copy poisons that copy's lock, and the next check that takes that
// copy logs "<label> mutex was poisoned; recovering".
//
// Thread safety: acquire() may be called from any number of blocking-pool
// threads at once; it blocks while every copy is busy and the pool is full,
// and while it builds a copy. Never call it on a runtime worker thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checker_lock.h"
#include "common/log/log.h"
#include "kovo_server/cancel_token.h"

namespace kovo_server {

// A value behind its own checker lock.
template <class T>
class Guarded {
 public:
  // The lock and the value it guards; the lock is released when this ends.
  // An exception leaving the holder's scope marks the mutex poisoned.
  class Locked {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Guarded;
    Locked(CheckerLock lock, T* value) : lock_(std::move(lock)), value_(value) {}
    CheckerLock lock_;
    T* value_;
  };

  Guarded(std::string_view label, T value) : mutex_(std::string(label)), value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Blocks while another holder has the lock; a poisoned lock is taken over
  // with the "<label> mutex was poisoned; recovering" warning.
  Locked lock_or_recover() { return Locked(kovo_server::lock_or_recover(mutex_), &value_); }

  CheckerMutex& mutex() { return mutex_; }

 private:
  CheckerMutex mutex_;
  T value_;
};

template <class T>
class FacadePool {
 public:
  using Build = std::function<T()>;

  // One copy in use; the copy goes back to the pool when this ends.
  class Lease {
   public:
    Lease(Lease&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)), index_(other.index_),
                                    locked_(std::move(other.locked_)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      // The checker lock first: an exception unwinding through the holder
      // must poison it before another check can take the copy.
      locked_.reset();
      if (pool_ != nullptr) pool_->release(index_);
    }

    T& operator*() const { return **locked_; }
    T* operator->() const { return &**locked_; }
    std::size_t index() const noexcept { return index_; }

   private:
    friend class FacadePool;
    Lease(FacadePool* pool, std::size_t index, typename Guarded<T>::Locked locked)
        : pool_(pool), index_(index), locked_(std::move(locked)) {}
    FacadePool* pool_;
    std::size_t index_;
    std::optional<typename Guarded<T>::Locked> locked_;
  };

  // `capacity` 0 counts as 1. `build` makes a further copy; it may throw, and
  // is called without the pool's lock held.
  FacadePool(std::string_view label, std::size_t capacity, T first, Build build)
      : label_(label), build_(std::move(build)), copies_(capacity == 0 ? 1 : capacity), states_(copies_.size()) {
    copies_[0] = std::make_unique<Guarded<T>>(label_, std::move(first));
    states_[0] = State::Free;
  }
  FacadePool(const FacadePool&) = delete;
  FacadePool& operator=(const FacadePool&) = delete;

  // The lowest-numbered free copy, building another when all are busy and the
  // pool is not full; otherwise waits for one. A copy whose build fails is
  // logged (WARN) and the caller waits for a built one instead. Returns
  // nullopt once `cancel` is set while waiting.
  std::optional<Lease> acquire(const CancelToken& cancel) {
    std::unique_lock<std::mutex> lock(mutex_);
    // One build per call: a failing build is not retried in a loop.
    bool may_build = true;
    for (;;) {
      if (auto index = take_locked(State::Free, State::Held)) {
        lock.unlock();
        return Lease(this, *index, copies_[*index]->lock_or_recover());
      }
      if (auto index = may_build ? take_locked(State::Absent, State::Building) : std::nullopt) {
        lock.unlock();
        if (build_into(*index)) return Lease(this, *index, copies_[*index]->lock_or_recover());
        may_build = false;
        lock.lock();
        continue;
      }
      if (cancel.is_cancelled()) return std::nullopt;
      // The flag has no way to wake this wait: poll it, often enough that a
      // cancelled request gives its thread back well within a second.
      released_.wait_for(lock, kCancelPoll);
    }
  }

  // Copy `index` itself, built or not (tests poison copy 0 through it).
  Guarded<T>* copy(std::size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return index < copies_.size() ? copies_[index].get() : nullptr;
  }
  std::size_t capacity() const noexcept { return copies_.size(); }
  // Copies built so far.
  std::size_t built() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (State s : states_) n += (s == State::Free || s == State::Held) ? 1 : 0;
    return n;
  }

 private:
  enum class State : unsigned char { Absent, Building, Free, Held };
  static constexpr std::chrono::milliseconds kCancelPoll{20};

  // The lowest-numbered copy in state `from`, moved to state `to`.
  std::optional<std::size_t> take_locked(State from, State to) {
    for (std::size_t i = 0; i < states_.size(); ++i) {
      if (states_[i] != from) continue;
      states_[i] = to;
      return i;
    }
    return std::nullopt;
  }

  // Without the pool's lock. True with the copy built and held.
  bool build_into(std::size_t index) {
    std::unique_ptr<Guarded<T>> made;
    std::string failure;
    try {
      made = std::make_unique<Guarded<T>>(label_, build_());
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown exception";
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!made) {
      states_[index] = State::Absent;
      kovo::log::event(kovo::log::Level::Warn, "kovo_server::lint_state",
                       "could not build another " + label_ + "; checks wait for a built one",
                       {{"error", failure}});
      return false;
    }
    copies_[index] = std::move(made);
    states_[index] = State::Held;
    return true;
  }

  void release(std::size_t index) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      states_[index] = State::Free;
    }
    released_.notify_one();
  }

  const std::string label_;
  const Build build_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  // Sized once: a Lease points into it while others build further copies.
  std::vector<std::unique_ptr<Guarded<T>>> copies_;
  std::vector<State> states_;
};

}  // namespace kovo_server
