#pragma once
#include "http/router.h"

namespace kovo_server {

// POST "/health": 200 {"ok":true}, no token, nothing read from the request.
void register_health_routes(RouteGroup& group);

}  // namespace kovo_server
