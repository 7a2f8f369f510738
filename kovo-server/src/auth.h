#pragma once
// The bearer-token checks as route layers.
//
// Each layer compares the request's first "Authorization" value with its
// token (verify_bearer_value) before the body is read; a refusal answers 401
// "unauthorized" (text/plain; charset=utf-8, no WWW-Authenticate) and logs one
// WARN event without the header value or the token. Layers hold the shared
// token and keep no other state; they are safe on any number of threads.
//
//   feature_group.route_layer(require_bearer_nonce(server_token));
#include <optional>
#include <string_view>

#include "http/router.h"
#include "kovo_server/bearer.h"
#include "kovo_server/nonce.h"

namespace kovo_server {

std::optional<BearerAuthError> verify_bearer_header(const http::fields& headers, std::string_view expected);

Response unauthorized_response();

// Feature routes of the main router, with the server token.
Layer require_bearer_nonce(SharedToken token);
// Document-similarity and notebook routes, with the second token.
Layer require_doc_similarity_nonce(SharedToken token);
Layer require_notebook_nonce(SharedToken token);

}  // namespace kovo_server
