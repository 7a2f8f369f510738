#pragma once
// POST "/doc-similarity/matching": the articles of two Word documents
// aligned by meaning with the similarity engine's embedder.
#include <optional>
#include <string>

#include "common/json/record.h"
#include "doc_similarity_state.h"
#include "http/router.h"

namespace kovo_server {
namespace matching_route {

struct MatchingRequest {
  std::string base_xml;
  std::string target_xml;
  bool disable_table_splitting = false;
  bool enable_branch_splitting = false;
  std::optional<double> similarity_threshold;
};
const kovo::json::Record<MatchingRequest>& json_record(kovo::json::Tag<MatchingRequest>);

// The status and body of the reply (JSON on 200, plain text otherwise).
struct MatchingReply {
  unsigned status = 200;
  std::string body;
};
// Blocking: parse, chunk, embed and align; owns its inputs.
MatchingReply match_documents(doc_similarity::DocSimilarityEngine& engine, MatchingRequest request);

}  // namespace matching_route

void register_matching_route(RouteGroup& group, SharedDocSimilarityState state);

}  // namespace kovo_server
