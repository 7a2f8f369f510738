// The browser sign-in: a loopback listener receives the authorization code.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log/log.h"
#include "common/log/span.h"
#include "common/oauth_callback/listener.h"
#include "graph_url.h"
#include "sharepoint/oauth.h"

// posix_spawnp below passes this to the child, so xdg-open runs with the parent's environment.
extern char** environ;

namespace sharepoint {

namespace {

constexpr std::string_view kTarget = "sharepoint::oauth::flow";
// Caps how many bytes of a callback request head the listener reads.
constexpr size_t kMaxRequestBytes = 8192;

// The Content-Security-Policy of default-src 'none' keeps the page from loading any resource.
constexpr std::string_view kSuccessPage =
    "<!DOCTYPE html>\n"
    "<html><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
    "'none'\"><title>SharePoint OAuth</title></head>\n"
    "<body><p>Authentication succeeded. You can close this window.</p></body></html>";

// Gives the strerror text followed by the raw errno value, for example "... (os error 13)".
std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// A reply on the callback connection; failures are ignored by the caller.
bool write_callback_response(const kovo::oauth_callback::Connection& connection, std::string_view status,
                             std::string_view content_type, std::string_view body) {
  // Cache-Control: no-store asks the browser not to cache any reply from the callback listener.
  return connection.respond(status, content_type, {"Cache-Control: no-store"}, body);
}

// The first value of `name` in the decoded query pairs.
const std::string* first_value(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
  // The first occurrence wins, so a repeated parameter later in the query is ignored.
  for (const auto& [n, v] : pairs) {
    if (n == name) return &v;
  }
  return nullptr;
}

}  // namespace

std::string_view success_page() { return kSuccessPage; }

// Runs in a fixed order. It checks that redirect_url is an http(s) loopback URL and binds the
// listener on it. It makes the PKCE pair and state and builds the authorize URL, then passes that
// URL to hand_off. It accepts callback requests until a valid one or the deadline, and finally
// exchanges the code for tokens. Stray requests get a 400 or 404 and the loop keeps waiting. A
// state mismatch, an error parameter or a missing code ends the flow.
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

  // A port missing from redirect_url binds port 0, leaving the choice of port to the operating
  // system.
  auto bound = kovo::oauth_callback::Listener::bind(redirect.host, redirect.port.value_or(0));
  if (auto* failure = std::get_if<kovo::oauth_callback::BindFailure>(&bound)) {
    return SharePointError::io(failure->detail.empty() ? os_error(failure->error) : failure->detail);
  }
  kovo::oauth_callback::Listener& listener = std::get<kovo::oauth_callback::Listener>(bound);
  const std::string callback_path = redirect.path.empty() ? "/" : redirect.path;
  if (!redirect.port) {
    config.redirect_url = redirect.scheme + "://" + redirect.host + ":" + std::to_string(listener.port()) + callback_path;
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
                   {{"bind", listener.authority(), true}, {"callback_path", callback_path, true}});
  // The deadline is fixed once, so ignored requests do not extend the total wait.
  const auto deadline = kovo::oauth_callback::Clock::now() + wait;
  const auto timed_out = [] { return SharePointError::oauth("timed out waiting for OAuth callback"); };

  std::string code;
  while (true) {
    kovo::oauth_callback::Incoming got = listener.next(deadline, kMaxRequestBytes);
    if (got.kind == kovo::oauth_callback::Arrival::kError) return SharePointError::io(os_error(got.error));
    if (got.kind == kovo::oauth_callback::Arrival::kDeadline) return timed_out();
    // A request with nothing in it gets no reply, and the loop waits for the next one.
    if (got.kind == kovo::oauth_callback::Arrival::kEmpty) {
      kovo::log::event(kovo::log::Level::Warn, kTarget, "empty OAuth callback request");
      continue;
    }
    const kovo::oauth_callback::Connection& connection = got.connection;
    std::string text = lossy_utf8(got.head);
    std::string_view line = text;
    // Only the request line matters; the trailing CR of a CRLF ending is removed.
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> items;
    // Splits on runs of spaces and tabs into at most three items, normally method, target and
    // version; the target is items[1].
    for (size_t i = 0; i < line.size() && items.size() < 3;) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (i > start) items.push_back(line.substr(start, i - start));
    }
    if (items.size() < 2) {
      write_callback_response(connection, "400 Bad Request", "text/plain", "Invalid request line");
      continue;
    }
    // The target is normally origin-form (path and query only), so the listener's own authority is
    // put in front to make it parse as an absolute URL.
    auto target = kovo::url::parse_url("http://" + listener.authority() + std::string(items[1]));
    if (!target) {
      write_callback_response(connection, "400 Bad Request", "text/plain", "Malformed URL");
      continue;
    }
    // Requests for any other path, such as a browser's favicon, get a 404 and do not end the wait.
    if (target->path != callback_path) {
      write_callback_response(connection, "404 Not Found", "text/plain", "Not found");
      continue;
    }
    auto pairs = kovo::url::form_parse(target->query.value_or(""));
    // The state is checked before anything else the callback says, so that a
    // forged request can neither report an error nor hand over a code.
    const std::string* got_state = first_value(pairs, "state");
    // A missing state is compared as empty, which cannot match the 22-character generated state,
    // so it fails like a wrong one.
    if (!kovo::oauth_callback::same_secret(got_state ? *got_state : std::string_view(), state)) {
      write_callback_response(connection, "400 Bad Request", "text/plain; charset=utf-8", "State mismatch (possible CSRF).");
      // Unlike a bad path or request line, a mismatch ends the flow instead of waiting for another
      // request.
      return SharePointError::oauth("state mismatch in OAuth callback");
    }
    if (const std::string* error = first_value(pairs, "error")) {
      const std::string* description = first_value(pairs, "error_description");
      write_callback_response(connection, "400 Bad Request", "text/plain; charset=utf-8", "Authentication failed.");
      // An error without a description gives text such as "authorize endpoint returned error:
      // access_denied ()".
      return SharePointError::oauth("authorize endpoint returned error: " + *error + " (" +
                                    (description ? *description : std::string()) + ")");
    }
    const std::string* got_code = first_value(pairs, "code");
    if (got_code == nullptr) {
      write_callback_response(connection, "400 Bad Request", "text/plain; charset=utf-8", "Missing authorization code.");
      return SharePointError::oauth("OAuth callback missing 'code' parameter");
    }
    code = *got_code;
    write_callback_response(connection, "200 OK", "text/html; charset=utf-8", kSuccessPage);
    break;
  }
  // config here carries the possibly rewritten redirect_url, and the verifier pairs with the
  // challenge sent in the authorize URL.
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
  // A failure to open the browser is only logged; the URL is logged at Info so the user can open
  // it by hand, and the flow keeps waiting.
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
  // posix_spawnp searches PATH and runs no shell, so the URL reaches xdg-open as one argument
  // exactly as given.
  int rc = ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
  if (rc != 0) return "cannot start xdg-open: " + os_error(rc);
  int status = 0;
  // waitpid interrupted by a signal is retried, so only real wait failures are reported.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return "cannot wait for xdg-open: " + os_error(errno);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // A child ended by a signal rather than by exit reports the status as -1.
    return "xdg-open exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return std::nullopt;
}

}  // namespace sharepoint
