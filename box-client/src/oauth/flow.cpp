/*
 * Runs a local OAuth sign-in. It builds the authorize URL through BoxOAuthClient and hands it to a
 * callback, or to a launcher that spawns xdg-open. It then binds a loopback listener at the
 * redirect URL's host and port and waits, until one deadline, for the browser's redirect. Each
 * request head is judged by its request target: a wrong path, a missing code or state, or a state
 * unlike the one in the URL gets a plain-text error answer, and the wait goes on. The first
 * request that passes has its code exchanged for tokens, and only then is the browser told of
 * success.
 */
#include "box_client/oauth_flow.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "common/log/log.h"
#include "common/oauth_callback/listener.h"
#include "common/url/form.h"
#include "common/url/url.h"
#include "kovo_unicode/utf.h"
#include "pipeline.h"

// The process environment, passed to posix_spawnp so that xdg-open inherits it.
extern char** environ;

namespace kovo::box {

namespace {

constexpr std::string_view kTarget = "box_client::oauth::flow";
constexpr std::string_view kTimedOut = "timed out waiting for OAuth callback";
constexpr std::chrono::seconds kLauncherWait{3};
constexpr std::string_view kSucceeded = "Authentication succeeded! You can close this window.";

BoxError io_error(int err) { return BoxError::io(std::strerror(err)); }

// "scheme:" with no "//host" after it: a URL without a host.
bool names_scheme_without_host(std::string_view text) {
  size_t colon = text.find(':');
  // Text with no colon, with an empty scheme, or with a scheme that does not start with a letter
  // names no scheme, so the caller keeps the parser's own error.
  if (colon == 0 || colon == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  std::string_view rest = text.substr(colon + 1);
  return rest.substr(0, 2) != "//" || rest.substr(0, 3) == "///";
}

// The request target: the second piece of the first line split at runs of
// Unicode white space.
std::optional<std::string> request_target(std::string_view bytes) {
  std::string text = unicode::sanitize_utf8(bytes);
  std::string_view line = text;
  // Only the first line counts, and a CR before its LF is dropped.
  if (size_t lf = line.find('\n'); lf != std::string_view::npos) {
    line = line.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  std::vector<std::string> pieces;
  std::string piece;
  // The loop stops at two pieces, so the rest of the line is never split. For example, "GET
  // /cb?code=1 HTTP/1.1" gives "GET" and "/cb?code=1".
  for (size_t pos = 0; pos < line.size() && pieces.size() < 2;) {
    const size_t start = pos;
    const char32_t cp = unicode::decode_utf8(line, pos);
    if (unicode::is_white_space(cp)) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.append(line.substr(start, pos - start));
    }
  }
  // Keeps a second piece that ends the line with no white space after it, as in "GET /cb".
  if (!piece.empty() && pieces.size() < 2) pieces.push_back(std::move(piece));
  if (pieces.size() < 2) return std::nullopt;
  return pieces[1];
}

// A status_code of 0 means accepted. Otherwise status and body are the answer written back, and
// they view string literals.
struct Callback {
  int status_code = 0;  // 0: accepted (code and state good)
  std::string_view status;
  std::string_view body;
  std::string code;
};

Callback judge_request(std::string_view bytes, const CallbackTarget& target, const std::string& state) {
  std::optional<std::string> request = request_target(bytes);
  if (!request) return {400, "400 Bad Request", "Invalid request line", {}};
  url::ParseResult parsed = url::parse_url("http://" + target.bind_addr + *request);
  if (!parsed) return {400, "400 Bad Request", "Malformed redirect URL", {}};
  if (parsed->path != target.path) return {404, "404 Not Found", "Unexpected callback path", {}};
  std::optional<std::string> code;
  std::optional<std::string> got_state;
  // Only the first "code" pair and the first "state" pair are used; any repeats after them are
  // ignored.
  for (auto& [key, value] : url::form_parse(parsed->query.value_or(""))) {
    if (key == "code" && !code) code = std::move(value);
    if (key == "state" && !got_state) got_state = std::move(value);
  }
  if (!code) return {400, "400 Bad Request", "Missing authorization code", {}};
  if (!got_state) return {400, "400 Bad Request", "Missing state", {}};
  // Compares the state with the one placed in the authorize URL, using same_secret.
  if (!oauth_callback::same_secret(*got_state, state)) return {400, "400 Bad Request", "CSRF token mismatch", {}};
  return {0, {}, {}, std::move(*code)};
}

}  // namespace

// Returns no value when the launch succeeds, and the message text when it fails.
std::optional<std::string> XdgOpenLauncher::open(const std::string& url) {
  // The URL is one argument; no shell sees it.
  std::string program = "xdg-open";
  // The const_cast only meets posix_spawnp's char* signature; the array ends with the null pointer
  // that exec requires.
  std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno.
  if (int rc = ::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ); rc != 0) {
    return std::string("could not start xdg-open: ") + std::strerror(rc);
  }
  // Most launchers hand the URL to a running browser and exit at once; one
  // that stays (the browser itself) must not hold the sign-in, whose
  // listener opens only after this returns. It is reaped in the background.
  // waitpid has no timed form: polling keeps the wait bounded without taking
  // over SIGCHLD, which belongs to the whole process.
  int status = 0;
  // Polls every 20 ms for up to kLauncherWait (3 s), which is about 150 polls.
  const auto give_up = std::chrono::steady_clock::now() + kLauncherWait;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // An EINTR is simply polled again; any other failure reports errno.
    if (done < 0 && errno != EINTR) return std::string("could not wait for xdg-open: ") + std::strerror(errno);
    if (std::chrono::steady_clock::now() >= give_up) {
      // A child still running at the limit is left to a detached thread that blocks in waitpid, so
      // that it is reaped once it exits.
      std::thread([pid] {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
      }).detach();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A child that did not exit normally, for example one killed by a signal, is reported with
  // status -1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "xdg-open exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return std::nullopt;
}

BoxResult<CallbackTarget> CallbackTarget::from_config(const BoxOAuthConfig& config) {
  url::ParseResult parsed = url::parse_url(config.redirect_url);
  if (!parsed) {
    // A parse failure on text such as "mailto:x" gets the host message instead of the parser's.
    if (names_scheme_without_host(config.redirect_url)) return BoxError::oauth("redirect_url must contain host");
    return BoxError::url(parsed.error());
  }
  const url::Url& u = *parsed;
  if (u.host.empty()) return BoxError::oauth("redirect_url must contain host");
  std::optional<uint16_t> port = u.port_or_default();
  if (!port) return BoxError::oauth("redirect_url must contain port (e.g. :8080)");
  CallbackTarget target;
  target.host = u.host;
  target.port = *port;
  target.bind_addr = u.host + ":" + std::to_string(*port);
  target.path = u.path;
  target.timeout = config.callback_timeout.value_or(kDefaultCallbackTimeout);
  return target;
}

void write_callback_response(int fd, std::string_view status, std::string_view body) {
  oauth_callback::write_response(fd, status, "text/plain; charset=utf-8", {}, body);
}

BoxResult<BoxOAuthTokens> run_local_oauth_flow_with_callback(
    BoxOAuthConfig config, const std::function<void(const std::string&)>& on_authorize_url) {
  internal::OperationSpan span(kTarget, "run_local_oauth_flow_with_callback",
                               {{"auth_url", config.auth_url}, {"redirect_url", config.redirect_url}});
  BoxResult<BoxOAuthClient> client = BoxOAuthClient::create(config);
  if (!client.ok()) return client.error();
  const AuthorizeUrl authorize = client->authorize_url();
  // The URL goes out before the redirect URL is parsed and checked below, so a bad redirect URL
  // fails only after the URL has been shown.
  on_authorize_url(authorize.url);
  log::event(log::Level::Debug, kTarget, "open the URL in a browser to start Box OAuth", {{"auth_url", authorize.url}});
  BoxResult<CallbackTarget> target = CallbackTarget::from_config(config);
  if (!target.ok()) return target.error();
  // The callback carries the authorization code: it is served on the
  // loopback interface only.
  if (!url::is_loopback_host(target->host)) return BoxError::oauth("redirect_url must name a loopback address");
  auto bound = oauth_callback::Listener::bind(target->host, target->port);
  if (auto* failure = std::get_if<oauth_callback::BindFailure>(&bound)) {
    // A bind failure with detail text uses that text; otherwise the message comes from the error
    // number.
    return failure->detail.empty() ? io_error(failure->error) : BoxError::io(failure->detail);
  }
  oauth_callback::Listener& listener = std::get<oauth_callback::Listener>(bound);
  log::event(log::Level::Debug, kTarget, "waiting for Box OAuth callback",
             {{"bind", target->bind_addr}, {"path", target->path}});
  // One deadline covers the whole wait, so rejected or empty requests do not extend it.
  const auto deadline = oauth_callback::Clock::now() +
                        std::chrono::duration_cast<oauth_callback::Clock::duration>(target->timeout);
  for (;;) {
    oauth_callback::Incoming got = listener.next(deadline, kCallbackReadLimit);
    if (got.kind == oauth_callback::Arrival::kDeadline) return BoxError::oauth(std::string(kTimedOut));
    if (got.kind == oauth_callback::Arrival::kError) return io_error(got.error);
    // An arrival of kind kEmpty is logged and not answered.
    if (got.kind == oauth_callback::Arrival::kEmpty) {
      log::event(log::Level::Warn, kTarget, "empty OAuth callback request");
      continue;
    }
    Callback cb = judge_request(got.head, *target, authorize.state);
    if (cb.status_code != 0) {
      write_callback_response(got.connection.fd(), cb.status, cb.body);
      // A rejected request is answered, and the loop keeps listening so that the real redirect can
      // still arrive.
      continue;
    }
    BoxResult<BoxOAuthTokens> tokens = client->exchange_code(cb.code);
    if (!tokens.ok()) return tokens.error();  // the browser's connection closes unanswered
    // The browser hears of success only after the code exchange has succeeded.
    write_callback_response(got.connection.fd(), "200 OK", kSucceeded);
    got = {};
    log::event(log::Level::Debug, kTarget, "Box OAuth succeeded; tokens retrieved");
    return tokens;
  }
}

BoxResult<BoxOAuthTokens> run_local_oauth_flow_with_auto_webbrowser(BoxOAuthConfig config,
                                                                    BrowserLauncher& launcher) {
  internal::OperationSpan span(kTarget, "run_local_oauth_flow_with_auto_webbrowser",
                               {{"auth_url", config.auth_url}, {"redirect_url", config.redirect_url}});
  // If the launcher fails, the flow does not stop: the URL is logged for manual opening, and the
  // listener still waits.
  return run_local_oauth_flow_with_callback(std::move(config), [&launcher](const std::string& url) {
    if (std::optional<std::string> error = launcher.open(url); error) {
      log::event(log::Level::Warn, kTarget, "failed to open browser automatically; open the URL manually",
                 {{"error", *error}, {"auth_url", url}});
      log::event(log::Level::Info, kTarget, "open the URL in a browser to start Box OAuth", {{"auth_url", url}});
    } else {
      log::event(log::Level::Info, kTarget, "opened the default browser for Box OAuth", {{"auth_url", url}});
    }
  });
}

}  // namespace kovo::box
