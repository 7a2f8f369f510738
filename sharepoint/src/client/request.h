/*
 * Builds the shared parts of each Graph request: a base URL with all trailing slashes removed, a
 * request that starts with only the bearer Authorization header, and a JSON body with its
 * Content-Type header.
 */
#pragma once
// Pieces every Graph request of this library shares.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json/value.h"
#include "common/json/writer.h"
#include "sharepoint/http.h"

namespace sharepoint::detail {

inline std::string_view trim_trailing_slashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return base;
}

inline HttpRequest bearer_request(std::string method, std::string url, std::string_view access_token) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers.emplace_back("Authorization", "Bearer " + std::string(access_token));
  return r;
}

inline void set_json_body(HttpRequest& r, const kovo::json::Value& body) {
  std::string text;
  kovo::json::Writer w(text);
  w.value(body);
  r.body = std::move(text);
  r.headers.emplace_back("Content-Type", "application/json");
}

// Any status from 200 to 299 passes, so a 204 with no body is a success.
inline bool is_success(uint16_t status) { return status >= 200 && status <= 299; }

}  // namespace sharepoint::detail
