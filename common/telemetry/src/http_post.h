#pragma once
// One HTTP POST through libcurl, shared by trace export and crash reports.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kovo::telemetry::detail {

// Gives nothing on a 2xx answer, else a description of the failure.
// Loopback addresses never go through a proxy; redirects are not followed.
std::optional<std::string> http_post(const std::string& url,
                                     const std::vector<std::pair<std::string, std::string>>& headers,
                                     const std::string& content_type, const std::string& body,
                                     std::chrono::milliseconds timeout);

}  // namespace kovo::telemetry::detail
