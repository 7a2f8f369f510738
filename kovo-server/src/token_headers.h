#pragma once
// The header side of the cloud-storage routes (/box and /sharepoint): the
// add-in sends its storage tokens in request headers and receives renewed
// ones in response headers. Both services read and write them by one rule:
//   - a request header value is usable only when every byte is visible ASCII
//     or a tab; any other byte makes it count as absent;
//   - a response header value may hold no control byte but the tab; a value
//     that breaks that rule is left out silently rather than sent broken.
//
//   HeaderLookup headers = header_lookup(ctx.request());
//   std::optional<std::string> token = header_text(headers, "x-sharepoint-access-token");
//   set_header_value(res, "x-sharepoint-new-access-token", fresh);
//
// Thread safety: pure functions; a lookup borrows its request.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/request_context.h"

namespace kovo_server {

// The first value of a header (name without case), or nothing.
using HeaderLookup = std::function<std::optional<std::string_view>(std::string_view name)>;

// A lookup over the request's headers; it must not outlive `request`.
HeaderLookup header_lookup(const Request& request);

// The value of `name` when present and made only of visible ASCII and tabs
// (an empty value included); nothing otherwise.
std::optional<std::string> header_text(const HeaderLookup& headers, std::string_view name);

// True when `value` may be sent as a header value: no byte 0x00-0x08,
// 0x0A-0x1F or 0x7F.
bool is_header_value(std::string_view value);

// True for an HTTP token (RFC 9110 tchar+), the form of a header name.
bool is_header_name(std::string_view name);

// Sets `name` to `value`, replacing an earlier value; does nothing when the
// name or the value is not valid.
void set_header_value(Response& res, std::string_view name, std::string_view value);

}  // namespace kovo_server
