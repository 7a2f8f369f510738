/*
 * Parses the crash-report DSN and environment settings, strips credential headers, and turns
 * crashes and finished requests into JSON events wrapped in envelopes that one background thread
 * posts. The process-wide reporter sits in a static slot guarded by a mutex. install builds a new
 * Impl, starts its delivery thread only when a DSN is set, swaps it in, and destroys the old
 * reporter after the lock is released. capture_crash and send_transaction build a payload with
 * common_fields, wrap it with make_envelope and pass it to enqueue. run posts one envelope at a
 * time outside the lock; flush and the destructor wait for an empty queue with no post in
 * progress.
 */
#include "common/telemetry/crash_report.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "common/json/writer.h"
#include "common/log/log.h"
#include "http_post.h"
#include "kovo_unicode/utf.h"

namespace kovo::telemetry {

namespace {

// Envelopes beyond this many waiting are dropped by enqueue instead of blocking the caller.
constexpr std::size_t kMaxQueued = 64;
constexpr std::string_view kClient = "kovo-server/1";

// Lowers ASCII letters only; other bytes, including UTF-8 sequences, are left as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string random_id() {
  const auto id = kovo::log::random_trace_id();
  return kovo::log::to_hex(id.data(), id.size());
}

std::string timestamp(std::int64_t unix_nanos) { return kovo::log::format_timestamp(unix_nanos); }

std::int64_t now_nanos() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

// Headers pass through scrub_headers here, so each request written into an event loses its
// credential headers; method and url are written as given.
void write_request(kovo::json::Writer& w, const RequestInfo& request) {
  w.key("request");
  w.begin_object();
  w.key("method");
  w.string(request.method);
  w.key("url");
  w.string(request.url);
  w.key("headers");
  w.begin_object();
  for (const auto& [name, value] : scrub_headers(request.headers)) {
    w.key(name);
    w.string(value);
  }
  w.end_object();
  w.end_object();
}

}  // namespace

std::string Dsn::envelope_url() const {
  std::string url = scheme + "://" + host;
  if (port) url += ":" + std::to_string(*port);
  url += path + "api/" + project_id + "/envelope/";
  return url;
}

std::variant<Dsn, std::string> parse_dsn(std::string_view text) {
  Dsn dsn;
  // Any byte at or below 0x20 (space and controls) or equal to 0x7F rejects the whole address;
  // bytes above 0x7F pass.
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::string("the address contains a space or control character");
  }
  auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::string("relative URL without a base");
  dsn.scheme = lower(text.substr(0, sep));
  if (dsn.scheme != "http" && dsn.scheme != "https") return std::string("invalid scheme");
  std::string_view rest = text.substr(sep + 3);
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  // The last '@' ends the user part, so an earlier '@' inside the key or secret does not split off
  // the host.
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string("no public key (username) in the address");
  std::string_view userinfo = authority.substr(0, at);
  std::string_view hostport = authority.substr(at + 1);
  // Anything after the first ':' in the user part is a secret and is discarded.
  dsn.public_key = std::string(userinfo.substr(0, userinfo.find(':')));
  if (dsn.public_key.empty()) return std::string("no public key (username) in the address");
  std::string_view host = hostport;
  // A bracketed IPv6 host keeps its brackets; after ']' only a ':' and a port may follow.
  if (!hostport.empty() && hostport.front() == '[') {
    auto close = hostport.find(']');
    if (close == std::string_view::npos) return std::string("invalid IPv6 address");
    host = hostport.substr(0, close + 1);
    hostport.remove_prefix(close + 1);
    if (!hostport.empty() && hostport.front() != ':') return std::string("invalid port number");
  } else {
    auto colon = hostport.find(':');
    host = hostport.substr(0, colon);
    hostport = colon == std::string_view::npos ? std::string_view() : hostport.substr(colon);
  }
  if (host.empty()) return std::string("empty host");
  dsn.host = std::string(host);
  if (!hostport.empty()) {
    std::string_view digits = hostport.substr(1);
    // Allowing at most five digits keeps the running value far from overflow before the 65535
    // check.
    if (digits.empty() || digits.size() > 5) return std::string("invalid port number");
    unsigned long value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::string("invalid port number");
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value > 65535) return std::string("invalid port number");
    dsn.port = static_cast<std::uint16_t>(value);
  }
  if (path.find_first_of("?#") != std::string_view::npos) return std::string("the address has a query or fragment");
  auto last = path.rfind('/');
  // The project id is whatever follows the last '/', so a missing path or one ending in '/' has
  // none; the stored path keeps its leading and trailing slashes.
  if (path.empty() || last + 1 >= path.size()) return std::string("missing project id");
  dsn.project_id = std::string(path.substr(last + 1));
  dsn.path = std::string(path.substr(0, last + 1));
  return dsn;
}

std::variant<CrashReportSettings, std::string> crash_report_settings_from_environment(const Getenv& getenv_fn) {
  // A variable that is unset or not valid UTF-8 counts as absent; an empty value is returned as an
  // empty string.
  auto get = [&](const char* name) -> std::optional<std::string> {
    const char* v = getenv_fn ? getenv_fn(name) : std::getenv(name);
    if (v == nullptr || !kovo::unicode::is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
  };
  CrashReportSettings settings;
  // The DSN is read first and an empty one leaves reporting off; a DSN that fails to parse returns
  // its reason before the other variables are read.
  if (auto dsn_text = get("SENTRY_DSN"); dsn_text && !dsn_text->empty()) {
    auto parsed = parse_dsn(*dsn_text);
    if (auto* error = std::get_if<std::string>(&parsed)) return *error;
    settings.dsn = std::get<Dsn>(std::move(parsed));
  }
  // An empty SENTRY_RELEASE stays an empty release; SENTRY_ENVIRONMENT replaces the default
  // "production" only when present.
  settings.release = get("SENTRY_RELEASE");
  if (auto env = get("SENTRY_ENVIRONMENT")) settings.environment = *env;
  return settings;
}

std::vector<std::pair<std::string, std::string>> scrub_headers(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& [name, value] : headers) {
    const std::string n = lower(name);
    // rfind(prefix, 0) == 0 is a prefix test; names are compared lowered, but kept headers retain
    // their original spelling and order.
    if (n == "authorization" || n == "proxy-authorization" || n == "cookie" || n == "set-cookie" ||
        n.rfind("x-box-", 0) == 0 || n.rfind("x-sharepoint-", 0) == 0) {
      continue;
    }
    kept.emplace_back(name, value);
  }
  return kept;
}

// Produces three newline-terminated lines: a header with the event id and send time, an item
// header with the type and the payload's byte length, then the payload.
std::string make_envelope(const Dsn& dsn, std::string_view event_id, std::string_view type, std::string_view payload) {
  std::string out;
  {
    kovo::json::Writer w(out);
    w.begin_object();
    w.key("event_id");
    w.string(event_id);
    w.key("sent_at");
    w.string(timestamp(now_nanos()));
    w.end_object();
  }
  out.push_back('\n');
  {
    kovo::json::Writer w(out);
    w.begin_object();
    w.key("type");
    w.string(type);
    w.key("length");
    w.unsigned_integer(payload.size());
    w.end_object();
  }
  out.push_back('\n');
  out.append(payload);
  out.push_back('\n');
  (void)dsn;
  return out;
}

struct CrashReporter::Impl {
  CrashReportSettings settings;
  Sender sender;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<std::string> queue;
  // busy stays true while a post runs outside the lock, so flush does not report completion
  // between popping an envelope and finishing its delivery.
  bool busy = false;
  bool stopping = false;
  std::thread thread;

  void common_fields(kovo::json::Writer& w, std::string_view event_id) {
    w.key("event_id");
    w.string(event_id);
    w.key("platform");
    w.string("native");
    w.key("environment");
    w.string(settings.environment);
    if (settings.release) {
      w.key("release");
      w.string(*settings.release);
    }
    w.key("sdk");
    w.begin_object();
    w.key("name");
    w.string("kovo-server");
    w.key("version");
    w.string("1");
    w.end_object();
  }

  void enqueue(std::string envelope) {
    {
      std::lock_guard lock(mutex);
      // Once stopping is set or 64 envelopes are waiting, new envelopes are dropped without
      // notice.
      if (stopping || queue.size() >= kMaxQueued) return;
      queue.push_back(std::move(envelope));
    }
    wake.notify_one();
  }

  void run() {
    // run is started only when a DSN is set, which this dereference depends on; the URL and auth
    // header are built once per thread.
    const std::string url = settings.dsn->envelope_url();
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"X-Sentry-Auth", "Sentry sentry_version=7, sentry_client=" + std::string(kClient) +
                              ", sentry_key=" + settings.dsn->public_key}};
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || !queue.empty(); });
      // The wait returns with an empty queue only when stopping is set; the destructor clears the
      // queue as it sets stopping, so leftover envelopes are discarded.
      if (queue.empty()) return;  // stopping
      std::string envelope = std::move(queue.front());
      queue.pop_front();
      busy = true;
      lock.unlock();
      sender(url, headers, envelope);  // a failed delivery is dropped
      lock.lock();
      busy = false;
      // Waiters in flush are woken only after the last queued envelope has been handed to the
      // sender.
      if (queue.empty()) idle.notify_all();
    }
  }
};

namespace {
std::mutex& global_mutex() {
  static std::mutex m;
  return m;
}
std::unique_ptr<CrashReporter>& global_slot() {
  static std::unique_ptr<CrashReporter> slot;
  return slot;
}
}  // namespace

CrashReporter::CrashReporter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Only a reporter with a delivery thread has work here: pending posts get up to shutdown_timeout,
// then the rest is discarded and the thread joined.
CrashReporter::~CrashReporter() {
  if (impl_->thread.joinable()) {
    flush(impl_->settings.shutdown_timeout);
    {
      std::lock_guard lock(impl_->mutex);
      impl_->stopping = true;
      impl_->queue.clear();
    }
    impl_->wake.notify_all();
    // A delivery still in progress ends by its own time-out.
    impl_->thread.join();
  }
}

void CrashReporter::install(CrashReportSettings settings, Sender sender) {
  auto impl = std::make_unique<Impl>();
  const std::chrono::milliseconds timeout = settings.shutdown_timeout;
  // Each default post is limited by the same shutdown_timeout.
  if (!sender) {
    sender = [timeout](const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                       const std::string& envelope) {
      return detail::http_post(url, headers, "application/x-sentry-envelope", envelope, timeout);
    };
  }
  impl->settings = std::move(settings);
  impl->sender = std::move(sender);
  Impl* raw = impl.get();
  // Without a DSN no thread starts; the reporter stays disabled and its destructor has nothing to
  // join.
  if (raw->settings.dsn) raw->thread = std::thread([raw] { raw->run(); });
  std::unique_ptr<CrashReporter> next(new CrashReporter(std::move(impl)));
  // previous lives outside the locked block, so the replaced reporter's flush and join run after
  // global_mutex is released.
  std::unique_ptr<CrashReporter> previous;
  {
    std::lock_guard lock(global_mutex());
    previous = std::move(global_slot());
    global_slot() = std::move(next);
  }
}

// Moves the reporter out under the lock and destroys it afterwards, delivering what is queued; a
// later global() call then creates a new disabled reporter.
void CrashReporter::shutdown() {
  std::unique_ptr<CrashReporter> previous;
  {
    std::lock_guard lock(global_mutex());
    previous = std::move(global_slot());
  }
}

CrashReporter& CrashReporter::global() {
  std::lock_guard lock(global_mutex());
  // A reporter created here has default settings, no DSN and no thread, so it is disabled.
  if (!global_slot()) global_slot().reset(new CrashReporter(std::make_unique<Impl>()));
  return *global_slot();
}

bool CrashReporter::enabled() const { return impl_->settings.dsn.has_value(); }

void CrashReporter::capture_crash(std::string_view message, const RequestInfo* request) {
  // Disabled reporters return before building anything, which the *dsn dereference below relies
  // on.
  if (!enabled()) return;
  const std::string id = random_id();
  std::string payload;
  {
    kovo::json::Writer w(payload);
    w.begin_object();
    impl_->common_fields(w, id);
    w.key("timestamp");
    w.string(timestamp(now_nanos()));
    w.key("level");
    w.string("fatal");
    w.key("exception");
    w.begin_object();
    w.key("values");
    w.begin_array();
    w.begin_object();
    w.key("type");
    w.string("panic");
    w.key("value");
    w.string(message);
    w.key("mechanism");
    w.begin_object();
    w.key("type");
    w.string("panic");
    w.key("handled");
    w.boolean(false);
    w.end_object();
    w.end_object();
    w.end_array();
    w.end_object();
    // The request is optional; when given, write_request scrubs its headers.
    if (request) write_request(w, *request);
    w.end_object();
  }
  impl_->enqueue(make_envelope(*impl_->settings.dsn, id, "event", payload));
}

void CrashReporter::send_transaction(const RequestInfo& request, unsigned status, std::int64_t start_unix_nanos,
                                     std::int64_t end_unix_nanos) {
  if (!enabled()) return;
  const std::string id = random_id();
  const auto span_id = kovo::log::random_span_id();
  std::string payload;
  {
    kovo::json::Writer w(payload);
    w.begin_object();
    impl_->common_fields(w, id);
    w.key("type");
    w.string("transaction");
    w.key("transaction");
    w.string(request.method + " " + request.url);
    w.key("start_timestamp");
    w.string(timestamp(start_unix_nanos));
    w.key("timestamp");
    w.string(timestamp(end_unix_nanos));
    w.key("contexts");
    w.begin_object();
    w.key("trace");
    w.begin_object();
    w.key("trace_id");
    // The event id doubles as the trace id, alongside a fresh random span id.
    w.string(id);
    w.key("span_id");
    w.string(kovo::log::to_hex(span_id.data(), span_id.size()));
    w.key("op");
    w.string("http.server");
    w.key("status");
    // Below 400 ok, 404 not_found, 401 unauthenticated, other 4xx invalid_argument, 500 and above
    // internal_error; for example 403 gives invalid_argument.
    w.string(status < 400 ? "ok" : status == 404 ? "not_found" : status == 401 ? "unauthenticated"
                                   : status < 500 ? "invalid_argument" : "internal_error");
    w.end_object();
    w.end_object();
    write_request(w, request);
    w.key("spans");
    w.begin_array();
    w.end_array();
    w.end_object();
  }
  impl_->enqueue(make_envelope(*impl_->settings.dsn, id, "transaction", payload));
}

bool CrashReporter::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  // True once the queue is empty and no post is running, false if the timeout passes first; a
  // disabled reporter's queue is always empty, so it returns true at once.
  return impl_->idle.wait_for(lock, timeout, [&] { return impl_->queue.empty() && !impl_->busy; });
}

}  // namespace kovo::telemetry
