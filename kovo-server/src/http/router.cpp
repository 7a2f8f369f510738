#include "http/router.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/container/small_vector.hpp>

#include <stdexcept>

#include "common/url/percent.h"
#include "http/json_body.h"
#include "http/responses.h"

namespace kovo_server {

namespace asio = boost::asio;

namespace {

// Most paths have a few segments: those are split without the heap.
using PathParts = boost::container::small_vector<std::string_view, 8>;

PathParts split_path(std::string_view path) {
  PathParts out;
  path.remove_prefix(1);
  for (;;) {
    auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::vector<detail::PathSegment> parse_template(std::string_view path) {
  if (path.empty() || path.front() != '/') throw std::logic_error("route path must start with '/': " + std::string(path));
  std::vector<detail::PathSegment> segments;
  for (std::string_view part : split_path(path)) {
    detail::PathSegment seg;
    if (part.size() >= 2 && part.front() == '{' && part.back() == '}') {
      seg.is_param = true;
      seg.text = std::string(part.substr(1, part.size() - 2));
    } else {
      seg.text = std::string(part);
    }
    segments.push_back(std::move(seg));
  }
  return segments;
}

std::string join_allow(const std::vector<std::pair<http::verb, Handler>>& methods) {
  std::string allow;
  for (const auto& [verb, handler] : methods) {
    if (!allow.empty()) allow.push_back(',');
    allow.append(http::to_string(verb));
    if (verb == http::verb::get) allow.append(",HEAD");
  }
  return allow;
}

asio::awaitable<Response> answer_not_found() { co_return empty_response(http::status::not_found); }

asio::awaitable<Response> answer_method_not_allowed(std::shared_ptr<std::string> allow) {
  Response res = empty_response(http::status::method_not_allowed);
  res.set(http::field::allow, *allow);
  co_return res;
}

// The handler's own coroutine. Cancellation must not make later awaits throw
// (see run_blocking.h): the handler sees it as values and returns normally.
asio::awaitable<Response> run_detached_from_throws(const Handler& handler, RequestContext& ctx) {
  co_await asio::this_coro::throw_if_cancelled(false);
  co_return co_await handler(ctx);
}

// Runs the handler once the layers let the request through: reads the body
// as the route's rule says, then runs the handler so that it is cancelled
// when the client goes away: watched by the connection itself where it can
// (no coroutine of its own per request), raced against the connection's
// watch otherwise.
asio::awaitable<Response> run_handler(const Handler& handler, RequestBody body, std::optional<std::uint64_t> limit,
                                      RequestContext& ctx) {
  if (body == RequestBody::kJson && !kovo::json::is_json_content_type(content_type_of(ctx.request()))) {
    co_return rejection_response(kovo::json::unsupported_media_type());
  }
  const boost::system::error_code read_error =
      body == RequestBody::kUnread ? boost::system::error_code{} : co_await ctx.io().read_body(limit);
  if (read_error == http::error::body_limit) {
    // What was read of it before the limit passed is of no use to anyone.
    std::string().swap(ctx.request().body());
    ctx.mark_body_too_large();
  } else if (read_error) {
    // A body that breaks the message framing (a bad chunk) is answered; a
    // failed connection has nobody to answer.
    if (read_error.category() == http::make_error_code(http::error::bad_chunk).category() &&
        read_error != http::error::partial_message) {
      co_return rejection_response(kovo::json::body_read_failed(read_error.message()));
    }
    ctx.mark_client_gone();
    co_return Response{};
  }
  if (ctx.io().watch_during_handler(ctx)) {
    struct EndWatch {
      RequestIo& io;
      ~EndWatch() { io.handler_done(); }
    } end_watch{ctx.io()};
    Response response = co_await handler(ctx);
    // Cancelled because the client went away: the answer has nowhere to go.
    if (ctx.client_gone()) co_return Response{};
    co_return response;
  }
  auto ex = co_await asio::this_coro::executor;
  // Built outside the co_await expression (see run_blocking.h on g++ 12).
  auto race = asio::experimental::make_parallel_group(
      asio::co_spawn(ex, run_detached_from_throws(handler, ctx), asio::deferred),
      asio::co_spawn(ex, ctx.io().wait_client_gone(), asio::deferred));
  auto [order, handler_error, response, watch_error] =
      co_await race.async_wait(asio::experimental::wait_for_one(), asio::deferred);
  if (order[0] == 1) {
    // The watcher only finishes first when the connection is gone; the
    // handler has been cancelled and its answer has nowhere to go.
    ctx.mark_client_gone();
    co_return Response{};
  }
  if (handler_error) std::rethrow_exception(handler_error);
  co_return std::move(response);
}

}  // namespace

std::string_view RequestContext::path() const noexcept {
  std::string_view target(request_.target().data(), request_.target().size());
  return target.substr(0, target.find('?'));
}

std::string_view RequestContext::query() const noexcept {
  std::string_view target(request_.target().data(), request_.target().size());
  auto q = target.find('?');
  return q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
}

std::string_view RequestContext::path_param(std::string_view name) const noexcept {
  for (const auto& [key, value] : params_) {
    if (key == name) return value;
  }
  return {};
}

RouteGroup& RouteGroup::add(http::verb method, std::string_view path, Handler handler) {
  return add(method, path, std::move(handler), body_rule_);
}

RouteGroup& RouteGroup::add(http::verb method, std::string_view path, Handler handler, RequestBody body,
                            std::optional<std::uint64_t> body_limit) {
  detail::RouteEntry* entry = nullptr;
  for (auto& e : entries_) {
    if (e.path == path) entry = &e;
  }
  if (!entry) {
    detail::RouteEntry fresh;
    fresh.path = std::string(path);
    fresh.segments = parse_template(path);
    fresh.allow = std::make_shared<std::string>();
    fresh.method_not_allowed = [allow = fresh.allow](RequestContext&) { return answer_method_not_allowed(allow); };
    entries_.push_back(std::move(fresh));
    entry = &entries_.back();
  }
  for (const auto& [verb, h] : entry->methods) {
    if (verb == method) throw std::logic_error("route registered twice: " + std::string(path));
  }
  entry->methods.emplace_back(
      method, [inner = std::move(handler), body, body_limit](RequestContext& ctx) {
        return run_handler(inner, body, body_limit, ctx);
      });
  *entry->allow = join_allow(entry->methods);
  return *this;
}

RouteGroup& RouteGroup::route_layer(const Layer& layer) {
  for (auto& e : entries_) {
    for (auto& [verb, h] : e.methods) h = layer(std::move(h));
    e.method_not_allowed = layer(std::move(e.method_not_allowed));
  }
  return *this;
}

RouteGroup& RouteGroup::layer(const Layer& layer) {
  route_layer(layer);
  if (!fallback_) fallback_ = [](RequestContext&) { return answer_not_found(); };
  fallback_ = layer(std::move(fallback_));
  return *this;
}

RouteGroup& RouteGroup::fallback(Handler handler) {
  fallback_ = std::move(handler);
  return *this;
}

Router::Router() : fallback_([](RequestContext&) { return answer_not_found(); }) {}

void Router::merge(RouteGroup group) {
  for (auto& e : group.entries_) {
    for (const auto& mine : entries_) {
      if (mine.path == e.path) throw std::logic_error("path routed twice: " + e.path);
    }
    entries_.push_back(std::move(e));
  }
  // The merged group's not-found answer, default or not, replaces ours: the
  // last merged group answers every unmatched path.
  if (group.fallback_) {
    fallback_ = std::move(group.fallback_);
  } else {
    fallback_ = [](RequestContext&) { return answer_not_found(); };
  }
}

std::size_t Router::route_count() const noexcept {
  std::size_t n = 0;
  for (const auto& e : entries_) n += e.methods.size();
  return n;
}

const detail::RouteEntry* Router::match(std::string_view path,
                                        std::vector<std::pair<std::string, std::string>>& params) const {
  if (path.empty() || path.front() != '/') return nullptr;
  const PathParts parts = split_path(path);
  const detail::RouteEntry* best = nullptr;
  for (const auto& e : entries_) {
    if (e.segments.size() != parts.size()) continue;
    bool ok = true;
    for (std::size_t i = 0; i < parts.size() && ok; ++i) {
      const auto& seg = e.segments[i];
      ok = seg.is_param ? !parts[i].empty() : seg.text == parts[i];
    }
    if (!ok) continue;
    if (best) {
      // Literal beats parameter at the first position where the two differ.
      for (std::size_t i = 0; i < parts.size(); ++i) {
        if (best->segments[i].is_param != e.segments[i].is_param) {
          if (best->segments[i].is_param) best = &e;
          break;
        }
      }
    } else {
      best = &e;
    }
  }
  if (best) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (best->segments[i].is_param) params.emplace_back(best->segments[i].text, kovo::url::percent_decode(parts[i]));
    }
  }
  return best;
}

asio::awaitable<Response> Router::dispatch(RequestContext& ctx) const {
  std::vector<std::pair<std::string, std::string>> params;
  const detail::RouteEntry* entry = match(ctx.path(), params);
  if (!entry) co_return co_await fallback_(ctx);
  ctx.set_path_params(std::move(params));
  const http::verb method = ctx.request().method();
  const Handler* chosen = nullptr;
  const Handler* get = nullptr;
  for (const auto& [verb, h] : entry->methods) {
    if (verb == method && method != http::verb::unknown) chosen = &h;
    if (verb == http::verb::get) get = &h;
  }
  if (!chosen && method == http::verb::head) chosen = get;
  if (!chosen) chosen = &entry->method_not_allowed;
  co_return co_await (*chosen)(ctx);
}

}  // namespace kovo_server
