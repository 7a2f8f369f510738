/*
 * Mounts every proofreading route into one group by calling each per-file registrar in turn, all
 * with the same route group and application state.
 */
#include "routes/lint/routes.h"

namespace kovo_server {

void register_lint_routes(RouteGroup& group, const AppState& state) {
  register_lint_check_routes(group, state);
  register_youjiyougo_routes(group, state);
  register_passive_voice_routes(group, state);
  register_notation_unify_routes(group, state);
  register_prh_routes(group, state);
  register_law_name_routes(group, state);
}

}  // namespace kovo_server
