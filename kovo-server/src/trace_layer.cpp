/*
 * Wraps each handler so that its request runs inside an "http.request" span, parented to a remote
 * trace when the traceparent header parses.
 */
#include "trace_layer.h"

#include <optional>
#include <string>

#include "common/log/log.h"
#include "common/log/span.h"
#include "span_executor.h"

namespace kovo_server {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTarget = "kovo_server::trace_layer";

// No traceparent means no parent. A missing tracestate is passed as an empty view, and
// parse_traceparent decides whether the pair is usable.
std::optional<kovo::log::SpanContext> remote_parent(const Request& request) {
  auto parent = request.find("traceparent");
  if (parent == request.end()) return std::nullopt;
  auto state = request.find("tracestate");
  std::string_view tracestate = state == request.end() ? std::string_view() : std::string_view(state->value().data(), state->value().size());
  return kovo::log::parse_traceparent(std::string_view(parent->value().data(), parent->value().size()), tracestate);
}

asio::awaitable<Response> trace_then(const Handler& next, RequestContext& ctx) {
  // With the span filtered out nothing below would be kept: no names built.
  if (!kovo::log::enabled(kovo::log::Level::Info, kTarget)) co_return co_await next(ctx);
  const Request& request = ctx.request();
  const std::string method(request.method_string());
  std::string route(ctx.path());
  // An empty path is named "/", so GET on an empty path gives the span name "GET /".
  if (route.empty()) route = "/";
  const std::string name = method + " " + route;
  const std::optional<kovo::log::SpanContext> parent = remote_parent(request);
  const kovo::log::Span span = kovo::log::Span::open(
      kovo::log::Level::Info, kTarget, "http.request",
      {{"otel.name", name}, {"otel.kind", "server", true}, {"http.method", method}, {"http.route", route}},
      parent ? &*parent : nullptr);
  // next(ctx) only creates the awaitable. It starts when within_span spawns it on the span's
  // executor, so the token check and handler run with the span current.
  auto rest = next(ctx);
  auto traced = within_span(span, std::move(rest));
  co_return co_await std::move(traced);
}

}  // namespace

Layer trace_request_layer() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](RequestContext& ctx) { return trace_then(next, ctx); };
  };
}

}  // namespace kovo_server
