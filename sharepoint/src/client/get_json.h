#pragma once
// An authorised request whose success body is read as one record; the
// modules differ only in their log texts and error prefix.
#include <string>
#include <string_view>

#include "client/request.h"
#include "common/json/record.h"
#include "common/log/log.h"
#include "sharepoint/error.h"

namespace sharepoint::detail {

struct ReplyStyle {
  std::string_view target;
  std::string_view request_failed;   // ERROR event when no reply came
  std::string_view body_failed;      // ERROR event when the body broke off (empty: none)
  ErrorReaderStyle error_reader;
  std::string_view parse_prefix;     // before the reader's text of a bad success body
};

template <class T>
Result<T> send_for_record(const HttpClient& http, const HttpRequest& request, const ReplyStyle& style) {
  auto sent = http.send(request);
  if (auto* err = std::get_if<HttpError>(&sent)) {
    kovo::log::event(kovo::log::Level::Error, style.target, style.request_failed, {{"error", err->debug, true}});
    return SharePointError::http(err->message);
  }
  const HttpResponse& reply = std::get<HttpResponse>(sent);
  if (reply.body_error) {
    if (!style.body_failed.empty()) {
      kovo::log::event(kovo::log::Level::Error, style.target, style.body_failed,
                       {{"error", reply.body_error->debug, true}});
    }
    return SharePointError::http(reply.body_error->message);
  }
  if (!is_success(reply.status)) return parse_error_response(reply.status, reply.body, style.error_reader);
  auto record = kovo::json::decode<T>(reply.body);
  if (!record) return SharePointError::http(std::string(style.parse_prefix) + record.error().message_with_position());
  return std::move(*record);
}

}  // namespace sharepoint::detail
