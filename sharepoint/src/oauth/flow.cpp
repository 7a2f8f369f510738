// The browser sign-in: a loopback listener receives the authorization code.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log/log.h"
#include "common/log/span.h"
#include "graph_url.h"
#include "sharepoint/oauth.h"

extern char** environ;

namespace sharepoint {

namespace {

constexpr std::string_view kTarget = "sharepoint::oauth::flow";
constexpr size_t kMaxRequestBytes = 8192;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kSuccessPage =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
    "'none'\"><title>SharePoint OAuth</title></head>\n"
    "<body><p>Authentication succeeded. You can close this window.</p></body></html>";

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

int millis_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60000 ? 60000 : static_cast<int>(left);
}

// Writes the whole answer; failures are ignored by the caller.
bool write_callback_response(int fd, std::string_view status, std::string_view content_type, std::string_view body) {
  std::string out = "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(content_type) +
                    "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + std::string(body);
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool same_bytes_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

enum class ReadOutcome { kLine, kEmpty, kDeadline, kError };

// Reads until the request line has ended (or 8192 bytes), within the deadline.
ReadOutcome read_request_line(int fd, Clock::time_point deadline, std::string& out, int& err) {
  char buffer[kMaxRequestBytes];
  while (out.size() < kMaxRequestBytes) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, millis_left(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      err = errno;
      return ReadOutcome::kError;
    }
    if (ready == 0) {
      if (Clock::now() >= deadline) return ReadOutcome::kDeadline;
      continue;
    }
    ssize_t n = ::recv(fd, buffer, kMaxRequestBytes - out.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      return ReadOutcome::kError;
    }
    if (n == 0) return out.empty() ? ReadOutcome::kEmpty : ReadOutcome::kLine;
    out.append(buffer, static_cast<size_t>(n));
    if (out.find('\n') != std::string::npos) return ReadOutcome::kLine;
  }
  return ReadOutcome::kLine;
}

struct Listener {
  Socket socket;
  std::string bind_text;
  uint16_t port = 0;
};

Result<std::monostate> bind_listener(const kovo::url::Url& url, Listener& out) {
  std::string host = url.host == "localhost" ? "127.0.0.1" : url.host;
  const bool v6 = !host.empty() && host.front() == '[';
  const uint16_t port = url.port ? *url.port : 0;
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SharePointError::io(os_error(errno));
  Socket socket(fd);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int rc;
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a.sin6_addr) != 1) {
      return SharePointError::io("invalid IPv6 address " + host);
    }
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
      return SharePointError::io("cannot bind " + host + ": not a loopback address");
    }
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || ::listen(fd, 16) != 0) return SharePointError::io(os_error(errno));
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return SharePointError::io(os_error(errno));
  char text[INET6_ADDRSTRLEN] = {0};
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&local);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    out.port = ntohs(a->sin6_port);
    out.bind_text = "[" + std::string(text) + "]:" + std::to_string(out.port);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&local);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    out.port = ntohs(a->sin_port);
    out.bind_text = std::string(text) + ":" + std::to_string(out.port);
  }
  out.socket = std::move(socket);
  return success();
}

// The first value of `name` in the decoded query pairs.
const std::string* first_value(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
  for (const auto& [n, v] : pairs) {
    if (n == name) return &v;
  }
  return nullptr;
}

}  // namespace

std::string_view success_page() { return kSuccessPage; }

Result<TokenSuccessBody> run_local_oauth_flow_with_callback(SharePointOAuthConfig config,
                                                            const std::function<void(const std::string&)>& hand_off) {
  kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, kTarget, "run_local_oauth_flow_with_callback",
                                               {{"redirect_url", config.redirect_url, true}});
  kovo::log::SpanScope scope(span);
  kovo::url::ParseResult parsed = detail::parse_web_url(config.redirect_url);
  if (!parsed) return SharePointError::url_parse(parsed.error());
  const kovo::url::Url& redirect = *parsed;
  if (redirect.host.empty()) return SharePointError::oauth("redirect_url must contain host");
  // The callback carries the authorization code: it is served on the
  // loopback interface only.
  if (!redirect.is_loopback()) return SharePointError::oauth("redirect_url must name a loopback address");

  Listener listener;
  if (auto bound = bind_listener(redirect, listener); !bound) return bound.error();
  const std::string callback_path = redirect.path.empty() ? "/" : redirect.path;
  if (!redirect.port) {
    config.redirect_url = redirect.scheme + "://" + redirect.host + ":" + std::to_string(listener.port) + callback_path;
  }
  const auto wait = config.timeout ? *config.timeout : std::chrono::milliseconds(kDefaultCallbackWait);
  const PkcePair pkce = generate_pkce_pair();
  const std::string state = generate_oauth_state();
  auto authorize = build_authorize_url(config, pkce.challenge, state);
  if (!authorize) return authorize.error();
  const std::string auth_url = authorize->serialize();
  hand_off(auth_url);
  kovo::log::event(kovo::log::Level::Debug, kTarget, "open the URL in a browser to start SharePoint OAuth",
                   {{"auth_url", auth_url, true}});
  kovo::log::event(kovo::log::Level::Debug, kTarget, "waiting for SharePoint OAuth callback",
                   {{"bind", listener.bind_text, true}, {"callback_path", callback_path, true}});
  const Clock::time_point deadline = Clock::now() + wait;
  const auto timed_out = [] { return SharePointError::oauth("timed out waiting for OAuth callback"); };

  std::string code;
  while (true) {
    if (Clock::now() >= deadline) return timed_out();
    pollfd p{listener.socket.fd(), POLLIN, 0};
    int ready = ::poll(&p, 1, millis_left(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return SharePointError::io(os_error(errno));
    if (ready == 0) continue;
    int fd = ::accept4(listener.socket.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return SharePointError::io(os_error(errno));
    }
    Socket connection(fd);
    std::string raw;
    int read_errno = 0;
    ReadOutcome outcome = read_request_line(fd, deadline, raw, read_errno);
    if (outcome == ReadOutcome::kError) return SharePointError::io(os_error(read_errno));
    if (outcome == ReadOutcome::kDeadline) return timed_out();
    if (outcome == ReadOutcome::kEmpty) {
      kovo::log::event(kovo::log::Level::Warn, kTarget, "empty OAuth callback request");
      continue;
    }
    std::string text = lossy_utf8(raw);
    std::string_view line = text;
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> items;
    for (size_t i = 0; i < line.size() && items.size() < 3;) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (i > start) items.push_back(line.substr(start, i - start));
    }
    if (items.size() < 2) {
      write_callback_response(fd, "400 Bad Request", "text/plain", "Invalid request line");
      continue;
    }
    auto target = kovo::url::parse_url("http://" + listener.bind_text + std::string(items[1]));
    if (!target) {
      write_callback_response(fd, "400 Bad Request", "text/plain", "Malformed URL");
      continue;
    }
    if (target->path != callback_path) {
      write_callback_response(fd, "404 Not Found", "text/plain", "Not found");
      continue;
    }
    auto pairs = kovo::url::form_parse(target->query.value_or(""));
    // The state is checked before anything else the callback says, so that a
    // forged request can neither report an error nor hand over a code.
    const std::string* got_state = first_value(pairs, "state");
    if (!same_bytes_constant_time(got_state ? *got_state : std::string_view(), state)) {
      write_callback_response(fd, "400 Bad Request", "text/plain; charset=utf-8", "State mismatch (possible CSRF).");
      return SharePointError::oauth("state mismatch in OAuth callback");
    }
    if (const std::string* error = first_value(pairs, "error")) {
      const std::string* description = first_value(pairs, "error_description");
      write_callback_response(fd, "400 Bad Request", "text/plain; charset=utf-8", "Authentication failed.");
      return SharePointError::oauth("authorize endpoint returned error: " + *error + " (" +
                                    (description ? *description : std::string()) + ")");
    }
    const std::string* got_code = first_value(pairs, "code");
    if (got_code == nullptr) {
      write_callback_response(fd, "400 Bad Request", "text/plain; charset=utf-8", "Missing authorization code.");
      return SharePointError::oauth("OAuth callback missing 'code' parameter");
    }
    code = *got_code;
    write_callback_response(fd, "200 OK", "text/html; charset=utf-8", kSuccessPage);
    break;
  }
  auto tokens = exchange_authorization_code(config, code, pkce.verifier);
  if (tokens) kovo::log::event(kovo::log::Level::Debug, kTarget, "SharePoint OAuth succeeded; token retrieved");
  return tokens;
}

Result<TokenSuccessBody> run_local_oauth_flow_with_auto_webbrowser(SharePointOAuthConfig config,
                                                                   BrowserLauncher& launcher) {
  kovo::log::Span span = kovo::log::Span::open(kovo::log::Level::Info, kTarget,
                                               "run_local_oauth_flow_with_auto_webbrowser",
                                               {{"redirect_url", config.redirect_url, true}});
  kovo::log::SpanScope scope(span);
  return run_local_oauth_flow_with_callback(std::move(config), [&launcher](const std::string& url) {
    if (auto failure = launcher.open(url)) {
      kovo::log::event(kovo::log::Level::Warn, kTarget, "failed to open browser automatically; open the URL manually",
                       {{"error", *failure, true}, {"auth_url", url, true}});
      kovo::log::event(kovo::log::Level::Info, kTarget, "open the URL in a browser to start SharePoint OAuth",
                       {{"auth_url", url, true}});
    } else {
      kovo::log::event(kovo::log::Level::Info, kTarget, "opened the default browser for SharePoint OAuth",
                       {{"auth_url", url, true}});
    }
  });
}

std::optional<std::string> XdgOpenLauncher::open(const std::string& url) {
  std::string program = "xdg-open";
  std::string arg = url;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
  if (rc != 0) return "cannot start xdg-open: " + os_error(rc);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return "cannot wait for xdg-open: " + os_error(errno);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "xdg-open exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return std::nullopt;
}

}  // namespace sharepoint
