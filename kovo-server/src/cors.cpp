/*
 * Implements the layer as a coroutine wrapped around the next handler, so the preflight answer and
 * the added headers apply to whatever that handler returns.
 */
#include "cors.h"

#include "http/responses.h"

namespace kovo_server {

namespace asio = boost::asio;

namespace {

asio::awaitable<Response> preflight() {
  Response res = empty_response(http::status::ok);
  res.set(http::field::access_control_allow_origin, "*");
  res.set(http::field::access_control_allow_methods, "*");
  res.set(http::field::access_control_allow_headers, kCorsAllowHeaders);
  // insert adds another vary line next to any that are already there, where set would replace
  // them.
  res.insert(http::field::vary, kCorsVary);
  co_return res;
}

asio::awaitable<Response> with_cors(const Handler& next, RequestContext& ctx) {
  // The preflight returns before next is awaited, so no inner layer or handler runs for OPTIONS.
  if (ctx.request().method() == http::verb::options) co_return co_await preflight();
  Response res = co_await next(ctx);
  res.set(http::field::access_control_allow_origin, "*");
  res.insert(http::field::vary, kCorsVary);
  co_return res;
}

}  // namespace

Layer cross_origin_layer() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](RequestContext& ctx) { return with_cors(next, ctx); };
  };
}

}  // namespace kovo_server
