#pragma once
// Route groups and the router that dispatches requests to them.
//
// A RouteGroup collects method routes on path templates ("/box/files/{file_id}")
// and the layers that wrap them; the Router merges finished groups and
// dispatches each request:
//   - literal segments are compared case-sensitively and win over a parameter
//     at the same position; a parameter matches one non-empty segment and is
//     handed over percent-decoded; no trailing-slash or case retry;
//   - no template matches: the not-found answer of the last merged group that
//     set one (default 404, empty body);
//   - the path exists without the method: 405 with "Allow" listing the path's
//     methods in registration order ("GET" followed by "HEAD"), behind the
//     same route layers as the path's handlers;
//   - HEAD on a path with a GET handler runs that handler; the connection
//     sends the answer without its body.
// Before calling a handler the router reads the request body (no size limit
// unless the route sets one) and watches the connection: when the client goes away while the handler
// waits, the request's CancelToken is set and the handler's coroutine is
// cancelled, so guards it holds run their clean-up. What a route does with
// the body is its RequestBody rule: a route that never looks at it leaves it
// unread, and a JSON route refuses another content type (415) before reading
// it, so that a refused request costs no memory whatever it sends.
//
// Building is single-threaded and happens before serving; the finished Router
// is immutable and shared read-only by every connection.
//
//   RouteGroup group;
//   group.add(http::verb::post, "/health", [](RequestContext&) { return health(); }, RequestBody::kUnread);
//   group.route_layer(require_bearer_nonce(token));
//   Router router;
//   router.merge(std::move(group));
//
// Handler lifetime: a handler is stored in the router for the life of the
// process. A capturing lambda should call a coroutine function that takes its
// state by value (as above) rather than be a coroutine itself.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request_context.h"

namespace kovo_server {

using Handler = std::function<boost::asio::awaitable<Response>(RequestContext&)>;
// A layer wraps a handler into a new handler (token check, request trace, ...).
using Layer = std::function<Handler(Handler)>;

// How a route treats the request body.
enum class RequestBody {
  kBuffered,  // read whole before the handler runs
  kJson,      // as kBuffered, after refusing a non-JSON Content-Type with the 415 answer
  kUnread,    // never read; the connection skips or drops it
};

namespace detail {
struct PathSegment {
  bool is_param = false;
  std::string text;  // literal text, or the parameter's name
};
struct RouteEntry {
  std::string path;
  std::vector<PathSegment> segments;
  std::vector<std::pair<http::verb, Handler>> methods;  // registration order
  std::shared_ptr<std::string> allow;                    // "Allow" value, kept current
  Handler method_not_allowed;
};
}  // namespace detail

class RouteGroup {
 public:
  // REQUIRES: `path` starts with "/"; the method is not yet registered on it.
  // Throws std::logic_error otherwise (a programming error found at start-up).
  // The route takes the group's current body rule (see body_rule()).
  RouteGroup& add(http::verb method, std::string_view path, Handler handler);
  // With `body_limit`, a read body (kBuffered or kJson) of at most that many
  // bytes: a longer one is not read (RequestIo::read_body) and the handler
  // runs with RequestContext::body_too_large() set, to answer in the route's
  // own form; the connection then ends rather than read the rest for nobody.
  RouteGroup& add(http::verb method, std::string_view path, Handler handler, RequestBody body,
                  std::optional<std::uint64_t> body_limit = std::nullopt);

  // The body rule of the routes added from now on; kBuffered at first.
  RouteGroup& body_rule(RequestBody body) {
    body_rule_ = body;
    return *this;
  }

  // Wraps every route registered so far (handlers and 405 answers), not the
  // not-found answer and nothing added later.
  RouteGroup& route_layer(const Layer& layer);

  // As route_layer, and also wraps this group's not-found answer.
  RouteGroup& layer(const Layer& layer);

  // Replaces the group's not-found answer.
  RouteGroup& fallback(Handler handler);

  bool empty() const noexcept { return entries_.empty(); }

 private:
  friend class Router;
  std::vector<detail::RouteEntry> entries_;
  Handler fallback_;  // empty: the default 404
  RequestBody body_rule_ = RequestBody::kBuffered;
};

class Router {
 public:
  Router();

  // Takes over the group's routes and its not-found answer (the default one
  // when the group set none), which replaces the router's.
  // Throws std::logic_error when a path of `group` is already routed.
  void merge(RouteGroup group);

  // Thread-safe once building is done.
  boost::asio::awaitable<Response> dispatch(RequestContext& ctx) const;

  std::size_t route_count() const noexcept;

 private:
  const detail::RouteEntry* match(std::string_view path,
                                  std::vector<std::pair<std::string, std::string>>& params) const;

  std::vector<detail::RouteEntry> entries_;
  Handler fallback_;
};

}  // namespace kovo_server
