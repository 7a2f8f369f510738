#pragma once

namespace kovo_server {

// Presence in AppState turns the Box routes on; the Box operations take their
// tokens from each request, so there is nothing to hold.
struct BoxState {};

}  // namespace kovo_server
