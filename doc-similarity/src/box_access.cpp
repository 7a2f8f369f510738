/*
 * Helpers for Box access while indexing: building the client with default or overridden base URLs,
 * reading and clearing refreshed tokens under the holder's lock, and the remaining lifetime of a
 * token.
 */
#include "doc_similarity/box_access.h"

#include <algorithm>

namespace doc_similarity {

kovo::box::BoxClient build_indexing_box_client(const BoxBaseOverride& override_bases, std::string access_token) {
  if (!override_bases) return kovo::box::BoxClient::new_with_access_token(std::move(access_token));
  // The override pair gives the two base URLs in order, first then second.
  return kovo::box::BoxClient::new_with_base_urls(std::move(access_token), override_bases->first,
                                                  override_bases->second);
}

std::optional<RefreshedBoxTokens> peek_refreshed_box_tokens(BoxTokenHolder& holder) {
  std::lock_guard lock(holder.mu);
  return holder.refreshed;
}

void clear_refreshed_box_tokens_if_current(BoxTokenHolder& holder, const std::string& access_token) {
  std::lock_guard lock(holder.mu);
  // Cleared only when the stored access token is still the one given, so tokens from a later
  // refresh stored meanwhile are kept.
  if (holder.refreshed && holder.refreshed->access_token == access_token) holder.refreshed.reset();
}

std::int64_t expires_in_seconds(std::int64_t expires_at, std::int64_t now) {
  const std::int64_t left = expires_at - now;
  // Never negative: expires_at 100 with now 40 gives 60; now 100 or 130 gives 0.
  return left < 1 ? 0 : left;
}

}  // namespace doc_similarity
