#pragma once
// The registry of in-flight requests: request id -> the request's shared
// cancel flag, so that work on the blocking pool can be stopped when the
// request's client goes away.
//
// A route body registers its id, hands the returned token to its blocking
// task (which polls it) and keeps a CancelGuard until the body ends. If the
// body is dropped before the task's outcome is known (the client
// disconnected), the guard sets the flag, logs its warning, and in every case
// removes the entry:
//
//   CancelToken flag = registry->register_request(id);
//   CancelGuard guard(registry, id, kLintGuardEvent);
//   if (flag.is_cancelled()) { guard.complete(); reply("cancelled"); }
//   auto task = co_await run_blocking(pool, flag, work);
//   if (task.cancelled()) co_return Response{};   // guard logs and cleans up
//   guard.complete();
//
// Two requests with the same id share one flag. Ids are compared byte for
// byte; any content and length is accepted; the empty id is an ordinary key.
//
// Thread safety: all operations may run concurrently from any thread; each
// locks only the shard of its id, for one lookup, insertion, store or removal.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kovo_server/cancel_token.h"

namespace kovo_server {

class InflightRegistry {
 public:
  // `shards` 0: four per logical processor, rounded up to a power of two.
  // Keys are hashed with SipHash under keys drawn at random per registry.
  explicit InflightRegistry(std::size_t shards = 0);
  InflightRegistry(const InflightRegistry&) = delete;
  InflightRegistry& operator=(const InflightRegistry&) = delete;

  // The id's flag; a new unset one when the id is not registered.
  CancelToken register_request(std::string_view id);
  // Sets the id's flag; an absent id is entered with a flag already set.
  void cancel_request(std::string_view id);
  // Forgets the id; nothing happens when it is absent.
  void remove_request(std::string_view id);

  // Number of registered ids (tests and benchmarks).
  std::size_t size() const;

 private:
  struct KeyHash {
    std::uint64_t k0, k1;
    std::size_t operator()(std::string_view key) const noexcept;
    using is_transparent = void;
  };
  struct KeyEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
    using is_transparent = void;
  };
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<std::string, CancelToken, KeyHash, KeyEqual> map;
    explicit Shard(KeyHash hash) : map(8, hash) {}
  };
  Shard& shard_of(std::string_view id);

  KeyHash hash_;
  std::vector<std::unique_ptr<Shard>> shards_;
};

using SharedInflightRegistry = std::shared_ptr<InflightRegistry>;

// The warning a guard logs when its request was dropped mid-work.
struct GuardEvent {
  std::string_view target;
  std::string_view message;
  std::string_view id_field;
};

inline constexpr GuardEvent kLintGuardEvent{"kovo_server::routes::lint",
                                            "lint cancelled and cleaned up (client likely disconnected)", "lint_id"};

// Owned by a route body from registration to its end. Not copyable; use on
// the request's own coroutine.
class CancelGuard {
 public:
  CancelGuard(SharedInflightRegistry registry, std::string id, GuardEvent event);
  ~CancelGuard();
  CancelGuard(const CancelGuard&) = delete;
  CancelGuard& operator=(const CancelGuard&) = delete;

  // The work's outcome is known (whatever it is): the end of the guard no
  // longer cancels or warns.
  void complete() noexcept { completed_ = true; }

 private:
  SharedInflightRegistry registry_;
  std::string id_;
  GuardEvent event_;
  bool completed_ = false;
};

// The guard of the lint and prh routes.
class LintCancelGuard : public CancelGuard {
 public:
  LintCancelGuard(SharedInflightRegistry registry, std::string lint_id)
      : CancelGuard(std::move(registry), std::move(lint_id), kLintGuardEvent) {}
};

}  // namespace kovo_server
