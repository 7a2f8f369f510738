#pragma once
// The route table: four groups merged into one Router.
//
//   feature routes   AppState copy     bearer check (server token), request trace
//   "/health"        none              none
//   doc similarity   its state         doc-similarity token check (second token)
//   notebooks        its state         notebook token check (second token)
//
// A feature adds its routes in one place, a file under src/routes/ with
//   void register_<feature>_routes(RouteGroup& group, const AppState& state);
// and one line in register_feature_routes() (route_table.cpp). Routes of a
// feature whose state is absent are simply not registered, so their paths
// answer 404.
#include <functional>
#include <memory>

#include "app_state.h"
#include "doc_similarity_state.h"
#include "http/router.h"
#include "kovo_server/command_line.h"
#include "kovo_server/nonce.h"

namespace kovo_server {

// Registers every feature route of the main group, mounted or not by `options`
// and by the optional members of `state`.
void register_feature_routes(RouteGroup& group, const AppState& state, const ServerOptions& options);

// Adds the layers of the feature group: the bearer check over every route
// registered so far, then the request trace outside it.
void protect_feature_group(RouteGroup& group, const SharedToken& server_token);

// What start-up prepared for the two groups of the second token. An absent
// state or hook leaves its group without routes (its token check still
// answers the group's unmatched paths).
struct SecondTokenGroups {
  SharedDocSimilarityState doc_similarity;
  // Registers the notebook routes (see prepare_notebooks).
  std::function<void(RouteGroup&)> notebook_routes;
};

// Builds the whole table. `issue_server_token` draws and announces the server
// token; it is called once, after every feature route has been registered and
// before the bearer check is added.
std::shared_ptr<const Router> build_route_table(const AppState& state, const ServerOptions& options,
                                                const SharedToken& second_token,
                                                const std::function<SharedToken()>& issue_server_token,
                                                const SecondTokenGroups& second_token_groups = {});

}  // namespace kovo_server
