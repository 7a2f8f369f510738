#pragma once
// The proofreading routes: lint checks, notation rules, prh rules and law
// names. Each file of this folder registers its routes; register_lint_routes
// mounts them all.
#include "app_state.h"
#include "http/router.h"

namespace kovo_server {

void register_lint_routes(RouteGroup& group, const AppState& state);

void register_lint_check_routes(RouteGroup& group, const AppState& state);
void register_youjiyougo_routes(RouteGroup& group, const AppState& state);
void register_passive_voice_routes(RouteGroup& group, const AppState& state);
void register_notation_unify_routes(RouteGroup& group, const AppState& state);
void register_prh_routes(RouteGroup& group, const AppState& state);
void register_law_name_routes(RouteGroup& group, const AppState& state);

}  // namespace kovo_server
