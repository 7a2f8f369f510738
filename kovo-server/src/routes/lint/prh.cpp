#include "routes/lint/routes.h"

namespace kovo_server {

void register_prh_routes(RouteGroup&, const AppState&) {}

}  // namespace kovo_server
