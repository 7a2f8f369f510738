#pragma once
// accept_json for routes whose bodies may be megabytes: a large body is
// decoded on the blocking pool, so that the connections sharing this I/O
// thread are not held up while it is read.
//
//   auto body = co_await accept_json_off_io<LintCheckRequest>(ctx);
//   if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
//
// Same answers as accept_json. A request cancelled meanwhile gets an empty
// response that nobody reads (its client is gone).
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "http/json_body.h"
#include "run_blocking.h"

namespace kovo_server {

// Below this the decode costs less than handing it to another thread.
inline constexpr std::size_t kDecodeOnIoThreadLimit = 256 * 1024;

template <class T>
boost::asio::awaitable<std::variant<T, Response>> accept_json_off_io(const RequestContext& ctx) {
  if (ctx.request().body().size() < kDecodeOnIoThreadLimit) co_return accept_json<T>(ctx);
  // The task may outlive a cancelled request: it owns copies of what it reads.
  std::optional<std::string> type;
  if (auto found = content_type_of(ctx.request())) type.emplace(*found);
  auto decode = [type = std::move(type), body = ctx.request().body()] {
    return accept_json<T>(type ? std::optional<std::string_view>(*type) : std::nullopt, body);
  };
  TaskResult<std::variant<T, Response>> decoded = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), decode);
  if (decoded.ok()) co_return std::move(decoded.value());
  if (decoded.cancelled()) co_return std::variant<T, Response>(std::in_place_index<1>, Response{});
  // A decode that threw on the pool throws here as it would have inline.
  co_return accept_json<T>(ctx);
}

}  // namespace kovo_server
