#pragma once
// The cross-origin layer of the notebook routes, which also wraps the
// answer to every unmatched path. Fixed policy: any origin, any method, the
// request headers "authorization" and "content-type"; no credentials, no
// exposed headers, no max-age, no private-network access.
//
//   notebooks.route_layer(require_notebook_nonce(token));
//   notebooks.layer(cross_origin_layer());   // outside the token check, and over the 404
//
// - OPTIONS is a preflight, answered by the layer itself (200, empty body,
//   allow-origin, allow-methods, allow-headers, vary) without the token check
//   or a handler.
// - Every other answer gets "access-control-allow-origin: *" (replacing any
//   value) and one more "vary" line.
// Stateless; safe on any number of threads.
#include "http/router.h"

namespace kovo_server {

inline constexpr std::string_view kCorsVary = "origin, access-control-request-method, access-control-request-headers";
inline constexpr std::string_view kCorsAllowHeaders = "authorization,content-type";

Layer cross_origin_layer();

}  // namespace kovo_server
