#pragma once
// The request trace layer of the feature routes: every request runs inside
// one span "http.request" (target kovo_server::trace_layer, level INFO) with
// the fields otel.name ("<method> <path>"), otel.kind ("server"),
// http.method and http.route (the concrete path without the query, "/" when
// empty). A valid W3C "traceparent" header makes the span a child of the
// caller's span in the exported trace.
//
// The span is current on whichever worker thread runs the request's work, so
// every event of the token check and the handler appears inside it. It ends
// as soon as the rest of the route has produced its response; nothing is
// added to it at the end.
//
//   features.route_layer(require_bearer_nonce(token));
//   features.layer(trace_request_layer());   // outside the token check
//
// Stateless; safe on any number of threads.
#include "http/router.h"

namespace kovo_server {

Layer trace_request_layer();

}  // namespace kovo_server
