#include "sharepoint/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "graph_url.h"
#include "kovo_unicode/utf.h"

namespace sharepoint {
namespace {

using kovo::unicode::to_ascii_lower;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Collected {
  std::string body;
  HeaderList headers;
  bool status_seen = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Collected*>(user)->body.append(data, size * count);
  return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Collected*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    c->headers.clear();
    c->status_seen = true;
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
    c->headers.emplace_back(to_ascii_lower(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

HttpError curl_error(CURLcode code, const char* detail) {
  std::string message = detail != nullptr && detail[0] != '\0' ? detail : curl_easy_strerror(code);
  return HttpError{message, "CurlError { code: " + std::to_string(static_cast<int>(code)) + ", message: \"" +
                                message + "\" }"};
}

// The URL as it may be sent, or the error that stops it.
std::variant<kovo::url::Url, HttpError> checked_url(const std::string& text) {
  kovo::url::ParseResult parsed = detail::parse_web_url(text);
  if (!parsed) return HttpError{"builder error: " + parsed.error(), "Url(\"" + parsed.error() + "\")"};
  kovo::url::Url& url = *parsed;
  if (url.scheme == "http" && !url.is_loopback()) {
    return HttpError{"builder error: plain http is allowed only for loopback addresses",
                     "Url(\"plain http to a non-loopback host\")"};
  }
  return url;
}

// Resolves a Location header against the URL that answered with it.
std::optional<std::string> resolve_location(const kovo::url::Url& base, std::string_view location) {
  if (location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0) return std::string(location);
  if (location.rfind("//", 0) == 0) return base.scheme + ":" + std::string(location);
  if (!location.empty() && location.front() == '/') return base.origin() + std::string(location);
  return std::nullopt;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::variant<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  global_init();
  HttpRequest current = request;
  for (int hop = 0;; ++hop) {
    auto url = checked_url(current.url);
    if (auto* err = std::get_if<HttpError>(&url)) return *err;
    const kovo::url::Url& target = std::get<kovo::url::Url>(url);

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return HttpError{"client error: cannot create a transfer", "CurlInit"};
    CURL* h = easy.get();
    Collected got;
    char detail[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const auto& [name, value] : current.headers) {
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      if (line.find_first_of("\r\n") != std::string::npos) {
        return HttpError{"builder error: invalid header value", "InvalidHeaderValue"};
      }
      curl_slist* next = curl_slist_append(list.get(), line.c_str());
      if (next == nullptr) return HttpError{"client error: out of memory", "OutOfMemory"};
      list.release();
      list.reset(next);
    }
    // libcurl would add these on its own; the requests carry only what the
    // operation asks for.
    bool has_type = false;
    for (const auto& header : current.headers) has_type = has_type || to_ascii_lower(header.first) == "content-type";
    for (const char* drop : {"Expect:", "Accept:", has_type ? "" : "Content-Type:"}) {
      if (drop[0] == '\0') continue;
      curl_slist* next = curl_slist_append(list.get(), drop);
      if (next == nullptr) return HttpError{"client error: out of memory", "OutOfMemory"};
      list.release();
      list.reset(next);
    }
    const std::string url_text = target.serialize();
    curl_easy_setopt(h, CURLOPT_URL, url_text.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    // A loopback service is reached directly, whatever proxy the environment names.
    if (target.is_loopback()) curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &got);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
    if (settings_.total_timeout.count() > 0) {
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.total_timeout.count()));
    }
    if (current.method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, current.method.c_str());
    }
    if (current.body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, current.body->data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(current.body->size()));
    } else if (current.method == "POST" || current.method == "PUT" || current.method == "PATCH") {
      // An empty request that still says so (Content-Length: 0).
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }
    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK && (!got.status_seen || status == 0)) return curl_error(rc, detail);

    HttpResponse reply;
    reply.status = static_cast<uint16_t>(status);
    reply.headers = std::move(got.headers);
    reply.body = std::move(got.body);
    if (rc != CURLE_OK) {
      reply.body_error = curl_error(rc, detail);
      return reply;
    }
    const bool redirect = reply.status == 301 || reply.status == 302 || reply.status == 303 ||
                          reply.status == 307 || reply.status == 308;
    auto location = reply.header("location");
    if (!redirect || !location) return reply;
    if (hop >= settings_.max_redirects) {
      return HttpError{"error following redirect: too many redirects", "TooManyRedirects"};
    }
    auto next = resolve_location(target, *location);
    if (!next) return reply;  // a relative form we do not follow: the reply stands
    auto next_url = checked_url(*next);
    if (auto* err = std::get_if<HttpError>(&next_url)) return *err;
    if (std::get<kovo::url::Url>(next_url).origin() != target.origin()) {
      std::erase_if(current.headers, [](const auto& h) { return to_ascii_lower(h.first) == "authorization"; });
    }
    if (reply.status == 303 || ((reply.status == 301 || reply.status == 302) && current.method == "POST")) {
      current.method = "GET";
      current.body.reset();
      std::erase_if(current.headers, [](const auto& h) {
        std::string n = to_ascii_lower(h.first);
        return n == "content-type" || n == "content-length";
      });
    }
    current.url = *next;
  }
}

std::string_view reason_phrase(uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "<unknown status code>";
  }
}

}  // namespace sharepoint
