#pragma once
// The numbering routes: POST "/find-numberings", "/resolve-numbering-references"
// and "/plan-reference-renumbering". Each reads its request record, moves the
// work onto the blocking pool (where the numbering library fans it out over
// its data-parallel pool) and answers the {"status","result","message"}
// envelope with HTTP 200; a failed task answers "task panicked: " and the
// runtime's description. They take no cancellation: when the client goes
// away the task runs to its end and its result is dropped.
#include <boost/asio/awaitable.hpp>

#include "app_state.h"
#include "http/request_context.h"
#include "http/router.h"

namespace kovo_server {

boost::asio::awaitable<Response> find_numberings_route(RequestContext& ctx);
boost::asio::awaitable<Response> resolve_numbering_references_route(RequestContext& ctx);
boost::asio::awaitable<Response> plan_reference_renumbering_route(RequestContext& ctx);

// Registers the three routes.
void register_numbering_routes(RouteGroup& group, const AppState& state);

}  // namespace kovo_server
