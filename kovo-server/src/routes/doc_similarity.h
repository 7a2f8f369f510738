#pragma once
// The document-similarity routes under "/doc-similarity/": configuration,
// status, index jobs (run, poll, cancel), wipe, search, similar documents and
// matching. All share DocSimilarityState and sit behind the second-token
// check, which the route table adds. Errors a handler makes itself are a
// status with a plain-text body; successes are JSON.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/json/record.h"
#include "doc_similarity_state.h"
#include "http/router.h"

namespace kovo_server {
namespace doc_similarity_routes {

inline constexpr std::string_view kTarget = "kovo_server::routes::doc_similarity";
inline constexpr std::string_view kEngineInitialising =
    "doc-similarity engine を初期化中です。準備完了までお待ちください。";

struct SimilarDocsRequest {
  std::string text;
  std::uint64_t limit = 10;
  std::optional<std::string> exclude_path;
};
const kovo::json::Record<SimilarDocsRequest>& json_record(kovo::json::Tag<SimilarDocsRequest>);

struct SearchRequest {
  std::string query;
  std::uint64_t limit = 10;
};
const kovo::json::Record<SearchRequest>& json_record(kovo::json::Tag<SearchRequest>);

Response text_reply(http::status status, std::string text);
Response engine_initialising();

// The engine to serve a request with. While a full wipe hands the slot over
// (the old engine closing, the new one opening) the slot is briefly empty;
// the request then waits for the new engine, or for the hand-over to end,
// rather than being told the engine is initialising. Null: none is there.
boost::asio::awaitable<std::shared_ptr<doc_similarity::DocSimilarityEngine>> serving_engine(DocSimilarityState& state);

// Keeps the keepers of running jobs and of ended jobs whose refreshed tokens
// were not yet collected.
void prune_box_token_keepers(DocSimilarityState& state);

}  // namespace doc_similarity_routes

// Registers the ten routes; `state` is shared with the index jobs they start.
void register_doc_similarity_routes(RouteGroup& group, SharedDocSimilarityState state);

}  // namespace kovo_server
