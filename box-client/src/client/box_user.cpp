/*
 * Fetches the record at /users/me under the API base; an error from checked_body returns early,
 * otherwise the body is parsed into a BoxUser.
 */
#include "box_client/client.h"
#include "pipeline.h"

namespace kovo::box::client {

BoxResult<box::BoxUser> BoxUser::get_me() const {
  internal::OperationSpan span("box_client::client::box_user", "get_me", {});
  internal::RequestBuilder req(core_, "GET", core_.api_base + "/users/me");
  BoxResult<std::string> body = internal::checked_body(req.send());
  if (!body.ok()) return body.error();
  return internal::from_json(parse_box_user(*body));
}

}  // namespace kovo::box::client
