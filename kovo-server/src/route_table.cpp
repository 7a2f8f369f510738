#include "route_table.h"

#include "auth.h"
#include "cors.h"
#include "routes/box_integration.h"
#include "routes/chunk.h"
#include "routes/doc_similarity.h"
#include "routes/document_session.h"
#include "routes/health.h"
#include "routes/lint/routes.h"
#include "routes/numbering.h"
#include "routes/ooxml.h"
#include "routes/search.h"
#include "routes/style_proofreading.h"
#include "routes/variable_extractor.h"
#include "trace_layer.h"

namespace kovo_server {

void register_feature_routes(RouteGroup& group, const AppState& state, const ServerOptions& options) {
  // Every feature route takes a JSON body: a request with another content
  // type is refused before its body is read.
  group.body_rule(RequestBody::kJson);
  // One line per feature module, in the order of the route table. Paths of
  // modules not mounted yet answer 404 until their modules land here.
  register_numbering_routes(group, state);
  register_search_routes(group, state);
  register_document_session_routes(group, state);
  register_chunk_routes(group, state);
  register_ooxml_routes(group, state);
  register_style_proofreading_routes(group, state);
  register_variable_extractor_routes(group, state);
  register_lint_routes(group, state);
  register_box_routes(group, state);
  (void)options;
}

void protect_feature_group(RouteGroup& group, const SharedToken& server_token) {
  group.route_layer(require_bearer_nonce(server_token));
  // Outside the bearer check, so refusals happen inside the request span.
  group.layer(trace_request_layer());
}

std::shared_ptr<const Router> build_route_table(const AppState& state, const ServerOptions& options,
                                                const SharedToken& second_token,
                                                const std::function<SharedToken()>& issue_server_token,
                                                const SecondTokenGroups& second_token_groups) {
  auto router = std::make_shared<Router>();

  RouteGroup features;
  register_feature_routes(features, state, options);
  const SharedToken server_token = issue_server_token();
  protect_feature_group(features, server_token);
  router->merge(std::move(features));

  RouteGroup health;
  register_health_routes(health);
  router->merge(std::move(health));

  // The document-similarity and notebook groups check the second token.
  RouteGroup doc_similarity;
  if (second_token_groups.doc_similarity)
    register_doc_similarity_routes(doc_similarity, second_token_groups.doc_similarity);
  doc_similarity.route_layer(require_doc_similarity_nonce(second_token));
  router->merge(std::move(doc_similarity));

  RouteGroup notebooks;
  if (second_token_groups.notebook_routes) second_token_groups.notebook_routes(notebooks);
  notebooks.route_layer(require_notebook_nonce(second_token));
  // The notebook group's cross-origin layer also wraps its not-found answer,
  // which, merged last, answers every unmatched path.
  notebooks.layer(cross_origin_layer());
  router->merge(std::move(notebooks));

  return router;
}

}  // namespace kovo_server
