#include "http_post.h"

#include "common/http_client/transfer.h"

namespace kovo::telemetry::detail {

std::optional<std::string> http_post(const std::string& url,
                                     const std::vector<std::pair<std::string, std::string>>& headers,
                                     const std::string& content_type, const std::string& body,
                                     std::chrono::milliseconds timeout) {
  http::Easy easy;
  if (!easy.valid()) return std::string("could not create an HTTP client");
  http::TransferRequest request;
  request.method = "POST";
  request.url = url;
  request.header_lines = {"Content-Type: " + content_type, "Expect:"};
  for (const auto& [name, value] : headers) request.header_lines.push_back(name + ": " + value);
  request.body = body;
  request.total_timeout = timeout;
  request.proxy = http::ProxyUse::kDirectToLoopback;
  http::TransferHandler drop_body;
  const http::TransferOutcome done = easy.perform(request, drop_body);
  if (!done.ok()) return done.summary;
  if (done.status < 200 || done.status >= 300) return "HTTP status " + std::to_string(done.status);
  return std::nullopt;
}

}  // namespace kovo::telemetry::detail
