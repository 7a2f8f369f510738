#pragma once
// The /sharepoint routes: the add-in's way into the user's SharePoint
// document libraries through Microsoft Graph. All 23 are POST routes, mounted
// only when the server runs with the integration (the flag and a client id);
// every one but the sign-in runs the same frame:
//   1. the request record (JSON body, or for the uploads the query string and
//      the raw body), refused as plain text 415/400/422 before any token
//      header is looked at, then the route's own checks (400 invalidRequest);
//   2. the token headers (x-sharepoint-access-token required), with the
//      renewal of an access token close to its expiry; a refused refresh
//      token answers 401 and tells the add-in to clear its tokens;
//   3. one Graph operation for the token in force;
//   4. the reply or the mapped error, with the renewed tokens in
//      x-sharepoint-new-* headers either way.
// Error replies are {"status":"error","code":...,"message":...}.
#include <string_view>

#include "app_state.h"
#include "http/router.h"
#include "sharepoint/error.h"
#include "sharepoint/state.h"

namespace kovo_server {

// Registers the 23 routes when `state.sharepoint` is present; nothing
// otherwise, so that their paths answer 404 like any switched-off feature.
void register_sharepoint_routes(RouteGroup& group, const AppState& state);

// The frame's replies, exposed for the tests.
Response sharepoint_error_body(unsigned status, const std::optional<std::string>& code, std::string_view message);
Response sharepoint_error_to_response(const sharepoint::SharePointError& error);
void write_refreshed_sharepoint_tokens(Response& res, const sharepoint::FreshToken& fresh);

}  // namespace kovo_server
