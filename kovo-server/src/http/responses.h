/*
 * Builds Beast responses marked HTTP/1.1 with a moved-in body and, through make_response, a
 * Content-Type; json_response only fixes that type.
 */
#pragma once
// Small builders for the responses the HTTP layer and the routes write.
#include <string>
#include <string_view>

#include "http/request_context.h"

namespace kovo_server {

inline constexpr std::string_view kContentTypeJson = "application/json";
inline constexpr std::string_view kContentTypeText = "text/plain; charset=utf-8";

inline Response make_response(http::status status, std::string_view content_type, std::string body) {
  // Beast encodes the version as major times ten plus minor, so 11 means HTTP/1.1.
  Response res{status, 11};
  res.set(http::field::content_type, content_type);
  res.body() = std::move(body);
  return res;
}

// Carries no Content-Type and an empty body.
inline Response empty_response(http::status status) { return Response{status, 11}; }

inline Response json_response(http::status status, std::string body) {
  return make_response(status, kContentTypeJson, std::move(body));
}

}  // namespace kovo_server
