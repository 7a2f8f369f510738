#pragma once
// The JSON side of a route: reading the request record and writing replies.
//
//   auto body = accept_json<LintCheckRequest>(ctx);
//   if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
//   LintCheckRequest& request = std::get<LintCheckRequest>(body);
//   ...
//   co_return api_response(kovo::json::ApiResponse{"success", std::move(result), std::nullopt});
//
// Pure functions; safe on any thread.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/json/body.h"
#include "common/json/writer.h"
#include "http/request_context.h"
#include "http/responses.h"

namespace kovo_server {

// The first "Content-Type" value of the request, if it has one.
std::optional<std::string_view> content_type_of(const Request& request);

// The plain-text refusal (415, 400 or 422) as an HTTP answer.
Response rejection_response(const kovo::json::Rejection& rejection);

// The whole body rule of a JSON route in one call: the decoded record, or the
// ready 415/400/422 answer with its fixed text.
template <class T>
std::variant<T, Response> accept_json(std::optional<std::string_view> content_type, std::string_view body) {
  auto result = kovo::json::accept_json_body<T>(content_type, body);
  if (auto* rejection = std::get_if<kovo::json::Rejection>(&result)) return rejection_response(*rejection);
  return std::variant<T, Response>(std::in_place_index<0>, std::get<0>(std::move(result)));
}

template <class T>
std::variant<T, Response> accept_json(const RequestContext& ctx) {
  return accept_json<T>(content_type_of(ctx.request()), ctx.request().body());
}

// Writes `"key":"text"`, or `"key":null` when there is no text.
void write_opt_text(kovo::json::Writer& w, std::string_view key, const std::optional<std::string>& text);

// The {"status", "result", "message"} envelope, always HTTP 200.
template <class R>
Response api_response(const kovo::json::ApiResponseOf<R>& reply) {
  return make_response(static_cast<http::status>(kovo::json::kEnvelopeStatus), kovo::json::kJsonContentType,
                       kovo::json::write_api_response(reply));
}

}  // namespace kovo_server
