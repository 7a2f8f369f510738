// Box access of an index run: the run's client from the request's token and
// the optional base override, and the slot of tokens refreshed during the
// run until the add-in has collected them.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "box_client/client.h"
#include "doc_similarity/jobs.h"

namespace doc_similarity {

struct RefreshedBoxTokens {
  std::optional<std::int64_t> expires_at;
  std::string access_token;
  std::optional<std::string> refresh_token;
  bool operator==(const RefreshedBoxTokens&) const = default;
};

// The Box token state of one job; the slot holds tokens refreshed and not
// yet handed back.
struct BoxTokenHolder {
  std::mutex mu;
  std::optional<RefreshedBoxTokens> refreshed;
};

using BoxBaseOverride = std::optional<std::pair<std::string, std::string>>;

kovo::box::BoxClient build_indexing_box_client(const BoxBaseOverride& override_bases, std::string access_token);
std::optional<RefreshedBoxTokens> peek_refreshed_box_tokens(BoxTokenHolder& holder);
void clear_refreshed_box_tokens_if_current(BoxTokenHolder& holder, const std::string& access_token);
// "x-box-new-expires-in": seconds left, 0 when less than 1.
std::int64_t expires_in_seconds(std::int64_t expires_at, std::int64_t now);

}  // namespace doc_similarity
