#include "http_client.h"

#include <curl/curl.h>

#include "common/url/url.h"
#include "kovo_unicode/utf.h"

namespace kovo::box::internal {

namespace {

constexpr int kMaxRedirects = 10;
constexpr size_t kIdleHandles = 8;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Origin {
  std::string scheme;
  std::string host;
  std::optional<uint16_t> port;
  bool operator==(const Origin&) const = default;
};

// What one transfer collects; the callbacks see it through their user pointer.
struct Transfer {
  BodySink* sink = nullptr;
  long status = 0;
  bool head_done = false;
  bool to_sink = false;   // final 2xx with a sink
  bool discard = false;   // a redirect's body
  bool read_success_body = true;
  bool skipped = false;   // a 2xx body left unread on purpose
  HeaderList headers;
  std::string body;
  std::optional<BoxError> sink_error;
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response head (after a 1xx or within one transfer).
    t->headers.clear();
    t->head_done = false;
    size_t sp = line.find(' ');
    long status = 0;
    if (sp != std::string_view::npos) {
      for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) status = status * 10 + (line[i] - '0');
    }
    t->status = status;
    return len;
  }
  if (line == "\r\n" || line == "\n") {
    if (t->status >= 200) {
      t->head_done = true;
      bool has_location = false;
      for (const auto& [k, v] : t->headers) {
        if (unicode::equals_ignore_ascii_case(k, "location")) has_location = true;
      }
      t->discard = is_redirect(t->status) && has_location;
      const bool success = !t->discard && t->status >= 200 && t->status <= 299;
      if (success && !t->read_success_body) {
        t->skipped = true;
        return 0;  // stops the transfer here
      }
      t->to_sink = success && t->sink != nullptr;
      if (t->to_sink) {
        t->sink_error = t->sink->begin();
        if (t->sink_error) return 0;
      }
    }
    return len;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t')) {
      value.remove_suffix(1);
    }
    t->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (t->discard) return len;
  if (t->to_sink) {
    if (len == 0) return 0;
    t->sink_error = t->sink->write(std::string_view(data, len));
    return t->sink_error ? 0 : len;
  }
  t->body.append(data, len);
  return len;
}

// The next URL of a redirect, resolved against the current one.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  std::optional<std::string> out;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK) {
      out = std::string(text);
      curl_free(text);
    }
  }
  curl_url_cleanup(u);
  return out;
}

// Parses a URL the request may go to, or the Http error.
std::optional<BoxError> check_target(const std::string& text, Origin& origin) {
  url::ParseResult parsed = url::parse_url(text);
  if (!parsed) return BoxError::http("builder error: " + parsed.error());
  const url::Url& u = *parsed;
  if (u.scheme != "https" && u.scheme != "http") return BoxError::http("builder error: URL scheme is not allowed");
  if (u.scheme == "http" && !url::is_loopback_host(u.host)) {
    return BoxError::http("builder error: plain http is allowed only to a loopback address");
  }
  origin = Origin{u.scheme, u.host, u.port_or_default()};
  return std::nullopt;
}

}  // namespace

bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 32 && c != '\t') || c == 127) return false;
  }
  return true;
}

HttpClient::HttpClient() { global_init(); }

HttpClient::~HttpClient() {
  for (void* h : idle_) curl_easy_cleanup(static_cast<CURL*>(h));
}

void* HttpClient::take_handle() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      void* h = idle_.back();
      idle_.pop_back();
      curl_easy_reset(static_cast<CURL*>(h));
      return h;
    }
  }
  return curl_easy_init();
}

void HttpClient::give_back(void* handle) {
  std::lock_guard lock(mutex_);
  if (idle_.size() < kIdleHandles) {
    idle_.push_back(handle);
  } else {
    curl_easy_cleanup(static_cast<CURL*>(handle));
  }
}

BoxResult<HttpResponse> HttpClient::send(HttpRequest request, BodySink* sink) {
  Origin first;
  if (auto e = check_target(request.url, first)) return *e;
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_value(value)) return BoxError::http("builder error: invalid header value for " + name);
  }
  CURL* curl = static_cast<CURL*>(take_handle());
  if (curl == nullptr) return BoxError::http("could not create an HTTP client");
  bool keep_auth = true;
  for (int hop = 0;; ++hop) {
    Origin origin;
    if (auto e = check_target(request.url, origin)) {
      give_back(curl);
      return *e;
    }
    if (!(origin == first)) keep_auth = false;
    curl_easy_reset(curl);
    curl_slist* list = nullptr;
    list = curl_slist_append(list, "Expect:");
    for (const auto& [name, value] : request.headers) {
      if (!keep_auth && unicode::equals_ignore_ascii_case(name, "authorization")) continue;
      list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    char errbuf[CURL_ERROR_SIZE] = {0};
    Transfer t;
    t.sink = sink;
    t.read_success_body = request.read_success_body;
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    if (request.method == "GET") {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
      if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      if (request.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
      } else if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
      }
    }
    CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(list);
    if (t.sink_error) {
      give_back(curl);
      return *t.sink_error;
    }
    if (code != CURLE_OK && !t.skipped) {
      std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(code));
      give_back(curl);
      return BoxError::http("error sending request: " + detail);
    }
    if (t.discard) {
      if (hop + 1 > kMaxRedirects) {
        give_back(curl);
        return BoxError::http("error following redirect: too many redirects");
      }
      std::string location;
      for (const auto& [k, v] : t.headers) {
        if (unicode::equals_ignore_ascii_case(k, "location")) {
          location = v;
          break;
        }
      }
      std::optional<std::string> next = resolve_location(request.url, location);
      if (!next) {
        give_back(curl);
        return BoxError::http("error following redirect: invalid Location");
      }
      request.url = *next;
      // 303, and 301/302 after a POST, continue as a GET without the body.
      if (t.status == 303 || ((t.status == 301 || t.status == 302) && request.method == "POST")) {
        if (request.method != "HEAD") request.method = "GET";
        request.body.reset();
        std::erase_if(request.headers, [](const auto& h) {
          return unicode::equals_ignore_ascii_case(h.first, "content-type");
        });
      }
      continue;
    }
    give_back(curl);
    HttpResponse response;
    response.status = static_cast<uint16_t>(t.status);
    response.headers = std::move(t.headers);
    response.body = std::move(t.body);
    return response;
  }
}

}  // namespace kovo::box::internal
