#pragma once
// CancelToken: a shared, set-once cancel flag for one piece of work.
//
// Ownership: copies share one flag (reference counted); the flag lives as
// long as any copy. Thread safety: every member may be called from any thread
// at any time; cancel() is an atomic store, is_cancelled() an atomic load.
//
// The connection that serves a request owns one token per request and sets it
// when the client goes away while the handler is still waiting; work moved to
// the blocking pool polls it at its cancellation points:
//
//   kovo_server::CancelToken token;
//   pool_task = [token] { for (auto& item : items) { if (token.is_cancelled()) return; work(item); } };
//   token.cancel();   // from another thread
//
// Libraries that must not depend on the server take `flag()` as a
// `const std::atomic<bool>&` instead of the token itself.
#include <atomic>
#include <memory>

namespace kovo_server {

class CancelToken {
 public:
  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  // Sets the flag; it is never cleared again.
  void cancel() const noexcept { flag_->store(true, std::memory_order_release); }
  bool is_cancelled() const noexcept { return flag_->load(std::memory_order_acquire); }

  // The shared flag itself, valid as long as this token (or a copy) lives.
  const std::atomic<bool>& flag() const noexcept { return *flag_; }

  // The shared handle, for code that must keep the flag alive on its own.
  std::shared_ptr<const std::atomic<bool>> shared_flag() const noexcept { return flag_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace kovo_server
