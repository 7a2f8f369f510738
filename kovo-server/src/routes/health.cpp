/*
 * Registers POST "/health", which always answers 200 with {"ok":true} and reads nothing from the
 * request.
 */
#include "routes/health.h"

#include "http/responses.h"

namespace kovo_server {

namespace {

boost::asio::awaitable<Response> health() { co_return json_response(http::status::ok, R"({"ok":true})"); }

}  // namespace

void register_health_routes(RouteGroup& group) {
  group.add(http::verb::post, "/health", [](RequestContext&) { return health(); }, RequestBody::kUnread);
}

}  // namespace kovo_server
