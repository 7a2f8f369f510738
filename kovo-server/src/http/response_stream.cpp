#include "http/response_stream.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>

namespace kovo_server {

namespace asio = boost::asio;

boost::asio::awaitable<std::optional<std::string>> next_stream_piece(ResponseStream& stream, RequestContext& ctx) {
  auto ex = co_await asio::this_coro::executor;
  // Built outside the co_await expression (see run_blocking.h on g++ 12).
  auto race = asio::experimental::make_parallel_group(asio::co_spawn(ex, stream.next(), asio::deferred),
                                                      asio::co_spawn(ex, ctx.io().wait_client_gone(), asio::deferred));
  auto [order, next_error, piece, watch_error] =
      co_await race.async_wait(asio::experimental::wait_for_one(), asio::deferred);
  if (order[0] == 1) {
    ctx.mark_client_gone();
    co_return std::nullopt;
  }
  if (next_error) {
    // A stream that failed is not a body that ended: the connection drops
    // it unfinished, as when its client leaves.
    ctx.mark_client_gone();
    co_return std::nullopt;
  }
  co_return std::move(piece);
}

}  // namespace kovo_server
