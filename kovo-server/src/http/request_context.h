#pragma once
// What a route handler sees of one HTTP request, and the Beast types that
// the HTTP layer shares with the route modules.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kovo_server/blocking_pool.h"
#include "kovo_server/cancel_token.h"

namespace kovo_server {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

class ResponseStream;  // http/response_stream.h
class RequestContext;

// The connection's side of a request, implemented by the HTTP/1.1 session
// (and by test doubles).
class RequestIo {
 public:
  virtual ~RequestIo() = default;
  // Reads the rest of the body into the request. With a limit, a body
  // declared longer is refused before any of it is read, and one whose
  // length is not declared (chunked, or HTTP/2 without content-length) is
  // refused as soon as it passes the limit: both give http::error::body_limit
  // and leave the rest unread. Without one the whole body is read. Gives the
  // error that stopped it (a broken connection or broken framing).
  virtual boost::asio::awaitable<boost::system::error_code> read_body(std::optional<std::uint64_t> limit) = 0;
  // Completes when the client has closed its side of the connection or the
  // connection broke; runs until cancelled otherwise. Must not throw.
  virtual boost::asio::awaitable<void> wait_client_gone() = 0;

  // A connection that watches for the client going away by itself returns
  // true: from now until handler_done() it marks `ctx` when the client goes
  // and cancels the coroutine that awaits the handler, and that coroutine's
  // awaits do not throw when cancelled. The router then runs the handler
  // directly instead of racing it against wait_client_gone().
  virtual bool watch_during_handler(RequestContext& ctx) {
    (void)ctx;
    return false;
  }
  virtual void handler_done() noexcept {}
};

// One request as the handler sees it. Owned by the connection for the
// duration of the request; handlers take it by reference and must not keep
// it beyond their own completion. Not thread-safe: one request, one handler.
class RequestContext {
 public:
  RequestContext(Request& request, RequestIo& io, BlockingPool& pool) : request_(request), io_(io), pool_(pool) {}

  // Headers always; the body once the handler runs (the router reads it just
  // before calling the handler, after the layers have accepted the request).
  const Request& request() const noexcept { return request_; }
  Request& request() noexcept { return request_; }

  // The request target up to "?".
  std::string_view path() const noexcept;
  std::string_view query() const noexcept;

  // Percent-decoded value of the "{name}" segment of the matched route; empty
  // when the route has no such parameter.
  std::string_view path_param(std::string_view name) const noexcept;

  // Set by the connection when the client goes away while the handler waits;
  // pass it to run_blocking() so the task sees it.
  const CancelToken& cancel_token() const noexcept { return cancel_; }

  BlockingPool& blocking_pool() const noexcept { return pool_; }
  RequestIo& io() noexcept { return io_; }

  // The route's body limit refused the body: it was left unread and the
  // request's body is empty. The handler answers in the route's own form.
  bool body_too_large() const noexcept { return body_too_large_; }
  void mark_body_too_large() noexcept { body_too_large_ = true; }

  bool client_gone() const noexcept { return client_gone_; }
  void mark_client_gone() noexcept {
    client_gone_ = true;
    cancel_.cancel();
  }

  void set_path_params(std::vector<std::pair<std::string, std::string>> params) { params_ = std::move(params); }

  // A handler that answers with a body produced over time sets it here; the
  // connection sends the returned response's head, then the stream's pieces.
  void set_response_stream(std::shared_ptr<ResponseStream> stream) { stream_ = std::move(stream); }
  std::shared_ptr<ResponseStream> take_response_stream() noexcept { return std::move(stream_); }

 private:
  Request& request_;
  RequestIo& io_;
  BlockingPool& pool_;
  CancelToken cancel_;
  std::vector<std::pair<std::string, std::string>> params_;
  std::shared_ptr<ResponseStream> stream_;
  bool client_gone_ = false;
  bool body_too_large_ = false;
};

}  // namespace kovo_server
