// The signed-in user.
#include "client/get_json.h"
#include "common/log/span.h"
#include "sharepoint/client.h"

namespace sharepoint {

// Trailing slashes come off base_url_ first, so a base ending in "/" or not both yield exactly one
// "/" before "me".
Result<SharePointUser> Me::get_me() const {
  static constexpr std::string_view kTarget = "sharepoint::client::me";
  kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, kTarget, "get_me", {});
  kovo::log::SpanScope scope(span);
  std::string url = std::string(detail::trim_trailing_slashes(base_url_)) + "/me";
  kovo::log::event(kovo::log::Level::Debug, kTarget, "Fetching /me", {{"url", url, true}});
  // This style routes every failure through send_for_record. A failed send and a broken body each
  // log an ERROR event. The error reader handles non-2xx replies. A bad success body is reported
  // after the "/me" parse prefix.
  static constexpr detail::ReplyStyle kStyle{kTarget, "get_me request failed", "Failed to read /me response body",
                                             ErrorReaderStyle{kTarget, "Failed to parse graph error from /me", false},
                                             "Failed to parse /me response: "};
  return detail::send_for_record<SharePointUser>(http_, detail::bearer_request("GET", std::move(url), access_token_),
                                                 kStyle);
}

}  // namespace sharepoint
