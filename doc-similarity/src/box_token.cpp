/*
 * Holds the Box OAuth credentials used by indexing passes and paces their requests. BoxTokenKeeper
 * guards its state with mu_ and serialises refreshes with refresh_mu_, so two callers never
 * exchange the refresh token at the same time. A successful refresh is also kept in refreshed_
 * until acknowledge_refreshed_tokens clears it for the matching access token. BoxRequestThrottle
 * is a token bucket shared by all requests, plus a pause set from 429 answers that holds every
 * acquire until it ends.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

#include "box_client/oauth.h"
#include "common/log/log.h"
#include "doc_similarity/box_indexer.h"

namespace doc_similarity {

namespace {

// A token with fewer than this many seconds left is refreshed before a pass starts.
constexpr std::int64_t kProactiveRefreshSeconds = 300;
constexpr std::string_view kTokenTarget = "doc_similarity::box_source::token";

std::int64_t system_unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

BoxTokenKeeper::BoxTokenKeeper(std::string token_url, BoxCredentials credentials, UnixClock clock)
    : token_url_(std::move(token_url)), clock_(std::move(clock)), state_(std::move(credentials)) {}

// A null clock falls back to system time.
std::int64_t BoxTokenKeeper::now() const { return clock_ ? clock_() : system_unix_now(); }

std::string BoxTokenKeeper::current_access_token() {
  std::lock_guard lock(mu_);
  return state_.access_token;
}

// refresh_mu_ is held for the whole exchange so refreshes never overlap. mu_ is held only while
// copying or writing state, so readers of the current token never wait on the network call. When
// Box sends no new refresh token, the old one is kept.
kovo::Result<std::string, BoxTokenError> BoxTokenKeeper::refresh_now() {
  std::lock_guard refresh(refresh_mu_);
  std::optional<std::string> refresh_token;
  kovo::box::BoxOAuthConfig config = kovo::box::BoxOAuthConfig::defaults();
  {
    std::lock_guard lock(mu_);
    refresh_token = state_.refresh_token;
    config.client_id = state_.client_id;
    config.client_secret = state_.client_secret;
  }
  if (!refresh_token) return BoxTokenError{BoxTokenError::Kind::NoRefreshToken, {}};
  config.token_url = token_url_;
  auto client = kovo::box::BoxOAuthClient::create(std::move(config));
  if (!client.ok()) return BoxTokenError{BoxTokenError::Kind::RefreshFailed, client.error().to_string()};
  auto tokens = client.value().exchange_refresh_token(*refresh_token);
  if (!tokens.ok()) return BoxTokenError{BoxTokenError::Kind::RefreshFailed, tokens.error().to_string()};
  kovo::box::BoxOAuthTokens& answer = tokens.value();
  std::optional<std::int64_t> expires_at;
  if (answer.expires_in) {
    const std::int64_t seconds = answer.expires_in->count();
    const std::int64_t base = now();
    // With now 1000 and expires_in 3600, expires_at is 4600. On overflow it stays unset, and
    // refresh_if_expiring then never refreshes early.
    if (seconds <= std::numeric_limits<std::int64_t>::max() - base) expires_at = base + seconds;
  }
  std::lock_guard lock(mu_);
  state_.access_token = answer.access_token;
  if (answer.refresh_token) state_.refresh_token = answer.refresh_token;
  state_.expires_at = expires_at;
  // Replaces any earlier tokens not yet acknowledged.
  refreshed_ = RefreshedBoxTokens{expires_at, answer.access_token, state_.refresh_token};
  return answer.access_token;
}

// If the current access token is the one the last forced refresh produced, a 401 means the fresh
// token was rejected too, so StillUnauthorized is returned without another exchange.
kovo::Result<std::string, BoxTokenError> BoxTokenKeeper::refresh_after_unauthorized() {
  {
    std::lock_guard lock(mu_);
    if (last_forced_token_ && *last_forced_token_ == state_.access_token)
      return BoxTokenError{BoxTokenError::Kind::StillUnauthorized, {}};
  }
  auto refreshed = refresh_now();
  if (refreshed.ok()) {
    std::lock_guard lock(mu_);
    last_forced_token_ = refreshed.value();
  }
  return refreshed;
}

// Refreshes when under 300 seconds remain and a refresh token is held. A failed refresh is an
// error only once the token has expired; before that it is logged and the current token kept. With
// 120 seconds left a failure is logged; at -5 it is returned.
std::optional<BoxTokenError> BoxTokenKeeper::refresh_if_expiring() {
  bool due = false, expired = false;
  {
    std::lock_guard lock(mu_);
    if (state_.expires_at && state_.refresh_token) {
      const std::int64_t remaining = *state_.expires_at - now();
      expired = remaining <= 0;
      due = remaining < kProactiveRefreshSeconds;
    }
  }
  if (!due) return std::nullopt;
  auto refreshed = refresh_now();
  if (refreshed.ok()) return std::nullopt;
  if (expired) return refreshed.error();
  kovo::log::event(kovo::log::Level::Warn, kTokenTarget,
                   "proactive box token refresh failed; continuing with current token",
                   {{"error", refreshed.error().show(), true}});
  return std::nullopt;
}

std::optional<RefreshedBoxTokens> BoxTokenKeeper::peek_refreshed_tokens() {
  std::lock_guard lock(mu_);
  return refreshed_;
}

void BoxTokenKeeper::acknowledge_refreshed_tokens(const std::string& access_token) {
  std::lock_guard lock(mu_);
  // Clears only when the token still matches, so a newer refresh made in between is not lost.
  if (refreshed_ && refreshed_->access_token == access_token) refreshed_.reset();
}

// Null callbacks default to Clock::now and a real sleep, and the refill clock starts at
// construction.
BoxRequestThrottle::BoxRequestThrottle(Now now, Sleep sleep) : now_(std::move(now)), sleep_(std::move(sleep)) {
  if (!now_) now_ = [] { return Clock::now(); };
  if (!sleep_) sleep_ = [](Clock::duration d) { std::this_thread::sleep_for(d); };
  last_refill_ = now_();
}

void BoxRequestThrottle::acquire() {
  for (;;) {
    Clock::duration wait{};
    {
      std::lock_guard lock(mu_);
      const Clock::time_point now = now_();
      if (pause_until_ && now < *pause_until_) {
        wait = *pause_until_ - now;
      } else {
        pause_until_.reset();
        const double elapsed = std::chrono::duration<double>(now - last_refill_).count();
        // A clock that goes backwards adds nothing, and a NaN count resets the bucket to full.
        double tokens = std::min(kCapacity, tokens_ + std::max(0.0, elapsed) * kRefillPerSecond);
        if (std::isnan(tokens)) tokens = kCapacity;
        tokens_ = tokens;
        last_refill_ = now;
        if (tokens_ >= 1.0) {
          tokens_ -= 1.0;
          return;
        }
        wait = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>((1.0 - tokens_) / kRefillPerSecond));
      }
    }
    // Sleeping outside the lock lets pause_for and other callers proceed meanwhile.
    sleep_(wait);
  }
}

void BoxRequestThrottle::pause_for(std::chrono::seconds duration) {
  // A Retry-After beyond a day is treated as a day: the clock cannot hold
  // arbitrary values, and the job stays cancellable at the next check.
  duration = std::clamp(duration, std::chrono::seconds(0), std::chrono::seconds(86400));
  std::lock_guard lock(mu_);
  const Clock::time_point end = now_() + duration;
  // A shorter pause never cuts an existing longer one.
  if (!pause_until_ || end > *pause_until_) pause_until_ = end;
}

}  // namespace doc_similarity
