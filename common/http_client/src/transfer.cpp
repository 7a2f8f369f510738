/*
 * Runs HTTP exchanges through a reused libcurl easy handle and parses the heads they return.
 * perform resets the handle, builds the header list, and sets the shared protocol, TLS and signal
 * options plus the request's own. libcurl's header, body and progress callbacks are routed to the
 * caller's TransferHandler through a Context on perform's stack. The result code, error text, last
 * status and whether a hook stopped the transfer come back in a TransferOutcome. ResponseHead,
 * resolve_reference and the redirect helpers serve a caller that handles redirects itself.
 */
#include "common/http_client/transfer.h"

#include <curl/curl.h>

#include <mutex>

#include "kovo_unicode/utf.h"

namespace kovo::http {

namespace {

constexpr const char* kLoopbackHosts = "localhost,127.0.0.1,::1";

// call_once runs libcurl's global setup only once, even when Easy objects are built on several
// threads at the same time.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One per perform call, handed to every callback as its user pointer; stopped records that a hook,
// not libcurl, ended the transfer.
struct Context {
  TransferHandler* handler = nullptr;
  bool stopped = false;
};

// Returning fewer bytes than were delivered makes libcurl abort with a write error. The hook
// returns 0 for that, and otherwise len, which is size times count.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Context*>(user);
  const size_t len = size * count;
  if (c->handler->on_header_line(std::string_view(data, len))) return len;
  c->stopped = true;
  return 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Context*>(user);
  const size_t len = size * count;
  if (c->handler->on_body(std::string_view(data, len))) return len;
  c->stopped = true;
  return 0;
}

// A nonzero return aborts the transfer from the progress callback; 0 lets it continue.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* c = static_cast<Context*>(user);
  if (c->handler->keep_going()) return 0;
  c->stopped = true;
  return 1;
}

// detail falls back to summary when libcurl wrote nothing, for example for CURLE_FAILED_INIT
// passed with no buffer.
TransferOutcome failed(CURLcode code, const char* detail) {
  TransferOutcome out;
  out.code = static_cast<int>(code);
  out.summary = curl_easy_strerror(code);
  out.detail = detail != nullptr && detail[0] != '\0' ? std::string(detail) : out.summary;
  return out;
}

void set_method_and_body(CURL* curl, const TransferRequest& request) {
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  std::optional<std::string_view> body = request.body;
  // A POST with nothing to say still says so (Content-Length: 0) instead of
  // letting libcurl read a body from standard input.
  if (!body && request.method == "POST") body = std::string_view();
  if (body) {
    // The size is set before the data so libcurl does not measure the body with strlen, which
    // keeps bodies with NUL bytes whole. An empty body passes "" so the pointer given to libcurl
    // is never null.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->empty() ? "" : body->data());
  }
}

}  // namespace

bool TransferHandler::on_header_line(std::string_view) { return true; }
bool TransferHandler::on_body(std::string_view) { return true; }
bool TransferHandler::keep_going() { return true; }

Easy::Easy() {
  global_init();
  handle_ = curl_easy_init();
}

Easy::~Easy() {
  if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

Easy::Easy(Easy&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Easy& Easy::operator=(Easy&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

TransferOutcome Easy::perform(const TransferRequest& request, TransferHandler& handler) {
  CURL* curl = static_cast<CURL*>(handle_);
  if (curl == nullptr) return failed(CURLE_FAILED_INIT, nullptr);
  // Resetting drops every option of the previous request, including header-list and body pointers
  // that no longer exist, while the open connections stay.
  curl_easy_reset(curl);
  curl_slist* list = nullptr;
  for (const std::string& line : request.header_lines) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    // On a failed append the partial list is freed and the handle is left untouched.
    if (next == nullptr) {
      curl_slist_free_all(list);
      return failed(CURLE_OUT_OF_MEMORY, nullptr);
    }
    list = next;
  }
  // libcurl writes the failure text for curl_easy_perform here; the buffer must hold
  // CURL_ERROR_SIZE bytes.
  char detail[CURL_ERROR_SIZE] = {0};
  Context context{&handler};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 makes libcurl check that the certificate names the host.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.follow) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, request.follow->most);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, request.follow->protocols.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  }
  // NOPROXY keeps the proxy the environment names but goes direct to the listed hosts; an empty
  // PROXY string turns off proxies, including those from the environment.
  if (request.proxy == ProxyUse::kDirectToLoopback) curl_easy_setopt(curl, CURLOPT_NOPROXY, kLoopbackHosts);
  if (request.proxy == ProxyUse::kNone) curl_easy_setopt(curl, CURLOPT_PROXY, "");
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  }
  if (request.total_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  }
  if (request.stall_timeout.count() > 0) {
    // A transfer that moves less than 1 byte a second for stall_timeout seconds fails.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
  }
  if (request.path_as_is) curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  if (request.fail_on_http_error) curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  if (!request.range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, request.range.c_str());
  // The list is freed right after perform, when libcurl no longer reads it; the reset at the next
  // call clears the option that points at it.
  if (list != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &context);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &context);
  if (request.watch_progress) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &context);
  }
  set_method_and_body(curl, request);
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(list);
  // On success detail stays empty and summary holds libcurl's text for CURLE_OK.
  TransferOutcome out = code == CURLE_OK ? TransferOutcome{} : failed(code, detail);
  if (code == CURLE_OK) out.summary = curl_easy_strerror(code);
  // The status is read even after a failure, so a request with fail_on_http_error still reports
  // the 4xx or 5xx that ended it. It stays 0 when no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  out.stopped = context.stopped;
  // The handle outlives this call; nothing may point at this frame.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  return out;
}

// Reads the handle live, so a handler can ask during the transfer; the result is 0 without a
// handle or before any status line.
long Easy::response_code() const {
  long status = 0;
  if (handle_ != nullptr) curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::optional<uint64_t> Easy::content_length() const {
  curl_off_t length = -1;
  if (handle_ != nullptr) curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // libcurl reports -1 when the length is unknown, such as when there is no Content-Length header.
  if (length < 0) return std::nullopt;
  return static_cast<uint64_t>(length);
}

// A status line clears the fields of any earlier head and reads the digits after the first space.
// "HTTP/1.1 200 OK" gives 200. The loop stops once the value reaches 1000, so "HTTP/1.1 12345"
// gives 1234. No digits there gives status 0.
ResponseHead::Line ResponseHead::add(std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {
    fields_.clear();
    status_seen_ = true;
    long status = 0;
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9' && status < 1000; ++i) {
        status = status * 10 + (line[i] - '0');
      }
    }
    status_ = status;
    return Line::kStatus;
  }
  if (line == "\r\n" || line == "\n") return Line::kEnd;
  size_t colon = line.find(':');
  // Lines with no colon come back as kOther and are not stored.
  if (colon == std::string_view::npos) return Line::kOther;
  // The value loses leading spaces and tabs and trailing CR, LF, spaces and tabs, while the name
  // is kept exactly as sent. So "Content-Type:  text/html\r\n" gives ("Content-Type",
  // "text/html").
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t')) {
    value.remove_suffix(1);
  }
  fields_.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return Line::kField;
}

// Fields stay in arrival order, so a repeated name returns its earliest value.
std::optional<std::string_view> ResponseHead::field(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (unicode::equals_ignore_ascii_case(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::optional<std::string> resolve_reference(const std::string& base, const std::string& reference) {
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::optional<std::string> out;
  // Setting the reference on a handle that already holds base makes libcurl resolve it against
  // base. CURLU_NON_SUPPORT_SCHEME accepts schemes libcurl itself cannot fetch. Any failure
  // returns none.
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK) {
      out = std::string(text);
      curl_free(text);
    }
  }
  curl_url_cleanup(u);
  return out;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Other cases keep the method and body, such as a 307 or 308 after a POST, or a 301 after a PUT.
bool redirect_drops_body(long status, std::string_view method) {
  return status == 303 || ((status == 301 || status == 302) && method == "POST");
}

}  // namespace kovo::http
