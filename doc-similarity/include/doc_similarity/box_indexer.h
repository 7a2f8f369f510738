// The Box side of one index job: the token keeper (the add-in's Box token,
// refreshed when it is about to expire or when Box answers 401, each refresh
// kept until the job poll has handed it back) and the request throttle (a
// token bucket of 10 with 5 per second, plus the pause a 429 sets).
//
// Both are shared between the job's thread and the HTTP handlers; each has
// one short-held mutex. Refreshes of one keeper run one at a time.
//
//   auto keeper = std::make_shared<BoxTokenKeeper>(token_url, credentials);
//   if (auto refreshed = keeper->peek_refreshed_tokens()) send_headers(*refreshed);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "doc_similarity/box_access.h"
#include "doc_similarity/box_catalog.h"
#include "doc_similarity/box_fetcher.h"
#include "doc_similarity/box_plan.h"
#include "doc_similarity/engine.h"
#include "doc_similarity/errors.h"
#include "doc_similarity/jobs.h"

namespace doc_similarity {

struct BoxCredentials {
  std::string access_token;
  std::string client_id;
  std::string client_secret;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_at;  // Unix seconds
};

class BoxTokenKeeper {
 public:
  // The Unix clock, replaceable in tests.
  using UnixClock = std::function<std::int64_t()>;
  BoxTokenKeeper(std::string token_url, BoxCredentials credentials, UnixClock clock = {});

  std::string current_access_token();
  kovo::Result<std::string, BoxTokenError> refresh_now();
  kovo::Result<std::string, BoxTokenError> refresh_after_unauthorized();
  // Refreshes when less than 300 s remain; an error only when the token has
  // already expired and the refresh failed (otherwise a warning is logged).
  std::optional<BoxTokenError> refresh_if_expiring();

  std::optional<RefreshedBoxTokens> peek_refreshed_tokens();
  void acknowledge_refreshed_tokens(const std::string& access_token);

 private:
  std::int64_t now() const;
  const std::string token_url_;
  const UnixClock clock_;
  std::mutex refresh_mu_;  // one refresh in flight; held across the token request
  std::mutex mu_;          // the state below; never held across a request
  BoxCredentials state_;
  std::optional<RefreshedBoxTokens> refreshed_;
  std::optional<std::string> last_forced_token_;
};

class BoxRequestThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  using Sleep = std::function<void(Clock::duration)>;
  static constexpr double kCapacity = 10.0;
  static constexpr double kRefillPerSecond = 5.0;

  // Real clock and sleep unless given.
  explicit BoxRequestThrottle(Now now = {}, Sleep sleep = {});
  // Returns when one request may be sent.
  void acquire();
  // Moves the pause end to at least now + `duration` (capped at one day).
  void pause_for(std::chrono::seconds duration);

 private:
  Now now_;
  Sleep sleep_;
  std::mutex mu_;
  double tokens_ = kCapacity;
  Clock::time_point last_refill_;
  std::optional<Clock::time_point> pause_until_;
};

// --- One pass over a Box folder plan ---

struct BoxPassContext {
  std::string job_id;
  JobRegistry* jobs = nullptr;
  BoxCatalog* catalog = nullptr;
  DocSimilarityEngine* engine = nullptr;
  BoxTokenKeeper* keeper = nullptr;
  BoxRequestThrottle* throttle = nullptr;
  BoxFetcher* fetcher = nullptr;
  BoxBaseOverride bases;
  std::optional<std::string> owner_login;
};

struct BoxIndexStats {
  std::uint64_t listed = 0, ingested = 0, meta_updated = 0, unchanged = 0, deleted = 0, failed = 0, skipped = 0;
};

// Lists the plan's folder (breadth-first below it when recursive), ingests
// new and changed files, updates the version of files whose content is the
// same, and removes what the listing no longer shows. Cancelled: the job is
// already marked cancelled. Blocking.
kovo::Result<BoxIndexStats, BoxIndexError> index_box_folder(const BoxPassContext& context, const BoxSourcePlan& plan);

// Removes one source's chunks from the engine's store.
std::optional<EngineError> engine_delete_source(DocSimilarityEngine& engine, const orvane::Uuid& source_id);

// True when the name's extension (after its last dot; none for "README",
// ".gitignore" or "..") lower-cased is one of `extensions`.
bool has_allowed_extension(std::string_view name, const std::vector<std::string>& extensions);

}  // namespace doc_similarity
