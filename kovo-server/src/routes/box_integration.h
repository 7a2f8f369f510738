#pragma once
// The /box routes: the add-in's way into the user's Box storage. Twenty of
// them run one Box operation inside the credential frame (headers, refresh
// ahead of expiry, one refresh and retry after a Box 401, refreshed tokens
// in the "x-box-new-*" response headers); the two sign-in routes answer
// tokens in their JSON reply instead.
//
// The Box access token travels in "x-box-access-token"; "Authorization"
// carries the server's own token, checked by the feature group's layer.
// Request bodies are read (415/400/422) before the credentials are looked
// at. Every outcome of the Box work is HTTP 200 JSON with "status" and
// "message", except the download, which answers the raw bytes or 500.
#include <memory>

#include "app_state.h"
#include "http/router.h"

namespace kovo_server {

inline constexpr std::string_view kBoxMissingCredentials =
    "Missing required headers: X-Box-Access-Token, X-Box-Client-Id, and X-Box-Client-Secret are all required";

// Registers the 22 routes when `state.box` is present; nothing otherwise.
void register_box_routes(RouteGroup& group, const AppState& state);

}  // namespace kovo_server
