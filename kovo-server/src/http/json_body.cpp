/*
 * Adapts a request's Content-Type and a JSON rejection to HTTP terms, and writes nullable text
 * fields into a JSON writer.
 */
#include "http/json_body.h"

namespace kovo_server {

std::optional<std::string_view> content_type_of(const Request& request) {
  auto it = request.find(http::field::content_type);
  if (it == request.end()) return std::nullopt;
  // The view points into the request's own header storage, so it is valid only while that request
  // lives.
  return std::string_view(it->value().data(), it->value().size());
}

Response rejection_response(const kovo::json::Rejection& rejection) {
  return make_response(static_cast<http::status>(rejection.status), kovo::json::kTextContentType, rejection.body);
}

void write_opt_text(kovo::json::Writer& w, std::string_view key, const std::optional<std::string>& text) {
  w.key(key);
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

}  // namespace kovo_server
