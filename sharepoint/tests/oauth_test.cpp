// Sign-in: authorize URL, PKCE, the token endpoint grants, the browser flow
// against a fake browser and a fake identity server that checks PKCE, and
// the server state's renewal rules and one-sign-in-at-a-time lock.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

#include "fake_graph_server.h"
#include "common/log/filter.h"
#include "common/log/log.h"
#include "common/url/form.h"
#include "common/url/url.h"
#include "kovo_hash/sha256.h"
#include "kovo_testing/gate.h"
#include "sharepoint/oauth.h"
#include "sharepoint/state.h"

namespace sharepoint {
namespace {

using testing::FakeServer;
using testing::json_reply;
using testing::RawRequest;
using testing::reply;

// Parses the URL and returns the first query parameter named `name`, form-decoded. It returns ""
// when the parameter is absent, so callers cannot tell a missing parameter from an empty one. It
// dereferences the parse result without checking, so `url` must parse.
std::string query_value(const std::string& url, const std::string& name) {
  auto u = kovo::url::parse_url(url);
  for (auto& [n, v] : kovo::url::form_parse(u->query.value_or(""))) {
    if (n == name) return v;
  }
  return {};
}

TEST(AuthorizeUrl, WorkedExample) {
  SharePointOAuthConfig c = default_oauth_config();
  c.client_id = "X";
  // The trailing slashes must not survive into the path: the expected path below starts with a
  // single "/organizations".
  c.authority = "https://login.example//";
  auto url = build_authorize_url(c, "C", "S");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path, "/organizations/oauth2/v2.0/authorize");
  // Parameter order and encoding are compared byte for byte: the redirect URI is percent-encoded,
  // and the scope joins its entries with '+'.
  EXPECT_EQ(*url->query,
            "client_id=X&response_type=code&redirect_uri=http%3A%2F%2Flocalhost&response_mode=query&scope=Sites.Read."
            "All+Files.Read.All+User.Read+offline_access&state=S&code_challenge=C&code_challenge_method=S256");
  c.client_id = "";
  // An empty client id still yields a URL, with an empty first parameter, rather than an error.
  EXPECT_EQ(build_authorize_url(c, "C", "S")->query->rfind("client_id=&", 0), 0u);
  // An empty authority and one without a scheme both fail as UrlParse, and the displayed text
  // starts with the kind's prefix.
  for (const char* bad : {"", "login.example"}) {
    c.authority = bad;
    auto r = build_authorize_url(c, "C", "S");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), SharePointError::Kind::UrlParse);
    EXPECT_EQ(r.error().display().rfind("url parse error: ", 0), 0u);
  }
}

TEST(Pkce, LengthsAlphabetAndChallenge) {
  const std::vector<uint8_t> three{0xfb, 0xff, 0x01};
  // Unpadded lengths: 0 bytes give 0 characters, 1 byte gives 2, 2 bytes give 3, and 3 bytes give
  // 4.
  EXPECT_EQ(base64url_encode(std::span(three.data(), 0)), "");
  EXPECT_EQ(base64url_encode(std::span(three.data(), 1)).size(), 2u);
  EXPECT_EQ(base64url_encode(std::span(three.data(), 2)).size(), 3u);
  // These bytes are chosen so the output needs the URL-safe characters '-' and '_' where standard
  // base64 would use '+' and '/'.
  EXPECT_EQ(base64url_encode(three), "-_8B");
  PkcePair a = generate_pkce_pair();
  PkcePair b = generate_pkce_pair();
  // 43 characters is the unpadded length for 32 bytes, which is what a SHA-256 digest encodes to,
  // so the challenge length is fixed. Two pairs differing shows the verifier is not constant.
  EXPECT_EQ(a.verifier.size(), 43u);
  EXPECT_EQ(a.challenge.size(), 43u);
  EXPECT_NE(a.verifier, b.verifier);
  kovo::hash::Sha256Hasher h;
  h.update(a.verifier);
  // The challenge must equal base64url(SHA-256(verifier)). This is the S256 rule the fake identity
  // server also applies.
  EXPECT_EQ(a.challenge, base64url_encode(h.finish()));
  std::string state = generate_oauth_state();
  // 22 characters is the unpadded length for 16 bytes.
  EXPECT_EQ(state.size(), 22u);
  for (const std::string& s : {a.verifier, a.challenge, state}) EXPECT_EQ(s.find_first_of("=+/"), std::string::npos);
}

// The identity platform: checks the grant's form and, for the code grant,
// that the verifier matches the challenge the browser was sent.
class FakeIdentity {
 public:
  // The server's handler calls back into this object, so `server_` is declared last: it is built
  // after, and destroyed before, the mutex, gate and strings that `handle` uses.
  FakeIdentity()
      : server_([this](const RawRequest& r) { return handle(r); }) {}
  // The extra slashes check that the client trims them before appending the tenant and endpoint
  // path.
  std::string authority() const { return server_.base() + "///"; }
  // Records what the next authorization-code grant must match. The browser fake calls this from
  // `open`, before any callback is sent.
  void expect_challenge(const std::string& challenge, const std::string& redirect) {
    std::lock_guard<std::mutex> lock(mu_);
    challenge_ = challenge;
    redirect_ = redirect;
  }
  // A non-empty reply is returned for every token call in place of the checked answers. Setting it
  // back to "" restores them.
  void set_reply(std::string r) {
    std::lock_guard<std::mutex> lock(mu_);
    reply_ = std::move(r);
  }
  // While held, an answer waits until released: a client's own time-out
  // runs out while the fake still has its call.
  void hold_answers() { answers_.close(); }
  void release_answers() { answers_.open(); }
  // Opening the gate first lets a handler blocked in `answers_.pass()` finish before the server it
  // runs in is torn down.
  ~FakeIdentity() { release_answers(); }
  FakeServer& server() { return server_; }
  // Waits until `count` calls have been answered; false after ten seconds.
  bool wait_answered(int count) {
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate guards against spurious wake-ups and counts answers that finished before the
    // wait began.
    return answered_changed_.wait_for(lock, std::chrono::seconds(10), [&] { return answered_ >= count; });
  }

 private:
  // The count is raised only after `answer` returns, so `wait_answered` also waits out a call that
  // was held by the gate.
  std::string handle(const RawRequest& r) {
    std::string out = answer(r);
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++answered_;
    }
    answered_changed_.notify_all();
    return out;
  }

  std::string answer(const RawRequest& r) {
    // This blocks here while answers are held, before taking `mu_`, so `set_reply` and
    // `expect_challenge` are not blocked by a held call.
    answers_.pass();
    std::lock_guard<std::mutex> lock(mu_);
    // Any call other than a POST to the tenant's token path gets a 404. This catches a client that
    // builds the wrong endpoint.
    if (r.method != "POST" || r.target != "/organizations/oauth2/v2.0/token") return reply(404, "");
    if (!reply_.empty()) return reply_;
    std::map<std::string, std::string> form;
    for (auto& [n, v] : kovo::url::form_parse(r.body)) form[n] = v;
    if (form["grant_type"] == "authorization_code") {
      kovo::hash::Sha256Hasher h;
      h.update(form["code_verifier"]);
      // All three must match: the hashed verifier, the fixed code "the-code", and the redirect URI
      // the browser saw. A mismatch gives invalid_grant with a description the tests compare.
      if (base64url_encode(h.finish()) != challenge_ || form["code"] != "the-code" ||
          form["redirect_uri"] != redirect_) {
        return json_reply(400, R"({"error":"invalid_grant","error_description":"PKCE check failed"})");
      }
      // The unknown "extra" field and the string "scope" check that the client tolerates fields it
      // does not use.
      return json_reply(200, R"({"access_token":"AT-1","refresh_token":"RT-1","expires_in":3599,)"
                             R"("token_type":"Bearer","scope":"x","extra":[1]})");
    }
    // Every other grant, such as refresh, gets a reply without a refresh token and with a negative
    // lifetime. The tests use this to check what the client keeps and what it ignores.
    return json_reply(200, R"({"access_token":"AT-2","expires_in":-5})");
  }

  std::mutex mu_;
  std::condition_variable answered_changed_;
  int answered_ = 0;
  std::string challenge_;
  std::string redirect_;
  std::string reply_;
  kovo::testing::Gate answers_;
  FakeServer server_;
};

// Sends raw bytes to the loopback listener and reads the answer to its end.
std::string send_raw(uint16_t port, const std::string& bytes, bool hold_open = false) {
  // Without a body and without `hold_open`, this only connects and closes, which is the
  // empty-connection step of the browser script.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "connect failed";
  }
  // MSG_NOSIGNAL turns a write to a connection the listener has already closed into an error
  // return instead of a SIGPIPE that would end the test process.
  if (!bytes.empty()) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string out;
  if (!bytes.empty() || hold_open) {
    char buf[4096];
    // Reading stops on the peer's close, on an error, or after 3 seconds of silence. So the result
    // is the listener's whole answer, up to the 1000-read bound.
    for (int i = 0; i < 1000; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 3000) <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

// A browser that follows a script of requests to the redirect URI.
class FakeBrowser : public BrowserLauncher {
 public:
  // Each step gets the callback's port and the state; it returns the raw
  // request to send ("" = open and close a connection, "HOLD" = send a
  // request line without its end and keep the connection).
  using Step = std::function<std::string(const std::string& state)>;
  // A null `identity` is allowed: no challenge is recorded, for tests whose identity server does
  // not check PKCE.
  FakeBrowser(FakeIdentity* identity, std::vector<Step> steps) : identity_(identity), steps_(std::move(steps)) {}
  ~FakeBrowser() override {
    for (auto& t : threads_) t.join();
  }
  // The flow is expected to call this once. It gives the fake everything it needs from the
  // authorize URL: the port to call back on, the state to echo and the challenge to enforce.
  std::optional<std::string> open(const std::string& url) override {
    opened_.push_back(url);
    std::string redirect = query_value(url, "redirect_uri");
    std::string state = query_value(url, "state");
    if (identity_ != nullptr) identity_->expect_challenge(query_value(url, "code_challenge"), redirect);
    // Dereferenced unchecked: the redirect URI the flow sends must parse and carry a port.
    uint16_t port = *kovo::url::parse_url(redirect)->port_or_default();
    // Steps run in order on one thread, each on a new connection. So each answer is complete
    // before the next request, and `answers_` keeps the script's order.
    threads_.emplace_back([this, port, state] {
      for (const Step& step : steps_) {
        std::string bytes = step(state);
        if (bytes == "HOLD") {
          // The request line lacks its CRLF, so the listener can never finish reading it.
          // `hold_open` keeps reading until the listener gives up on the connection.
          answers_.push_back(send_raw(port, "GET /?code=1", true));
        } else {
          answers_.push_back(send_raw(port, bytes));
        }
      }
    });
    // A returned message reports a launch failure. The success test sets `fail_` to show the flow
    // still waits for the callback.
    return fail_ ? std::optional<std::string>("no display") : std::nullopt;
  }
  std::vector<std::string> answers() {
    // Joining first makes the writes from the step thread visible and complete before `answers_`
    // is read. Clearing allows a second call.
    for (auto& t : threads_) t.join();
    threads_.clear();
    return answers_;
  }
  std::vector<std::string> opened_;
  bool fail_ = false;

 private:
  FakeIdentity* identity_;
  std::vector<Step> steps_;
  std::vector<std::thread> threads_;
  std::vector<std::string> answers_;
};

// A minimal complete HTTP/1.1 request, so the listener parses it and answers.
std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n"; }

SharePointOAuthConfig config_for(const FakeIdentity& identity) {
  SharePointOAuthConfig c = default_oauth_config();
  c.client_id = "client-1";
  c.authority = identity.authority();
  // The callback wait gets five seconds, so a test that goes wrong fails with a timeout error
  // rather than hanging.
  c.timeout = std::chrono::milliseconds(5000);
  return c;
}

TEST(SignInFlow, SucceedsThroughStrayRequests) {
  FakeIdentity identity;
  // The script in order: a path other than the callback, a connection with no bytes, an unparsable
  // request line, and a real callback whose first state matches and whose second does not. The
  // listener must survive the first three and accept the fourth.
  FakeBrowser browser(&identity, {[](auto&) { return get("/favicon.ico"); }, [](auto&) { return std::string(); },
                                  [](auto&) { return std::string("BROKEN\r\n\r\n"); },
                                  [](auto& s) { return get("/?code=the-code&state=" + s + "&state=other"); }});
  browser.fail_ = true;  // a launch failure only warns
  auto tokens = run_local_oauth_flow_with_auto_webbrowser(config_for(identity), browser);
  ASSERT_TRUE(tokens) << tokens.error().display();
  EXPECT_EQ(tokens->access_token, "AT-1");
  EXPECT_EQ(tokens->refresh_token, "RT-1");
  EXPECT_EQ(tokens->expires_in, 3599);
  auto answers = browser.answers();
  // One answer per step, so no stray request ended the flow early.
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0],
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nCache-Control: no-store\r\n"
            "Connection: close\r\n\r\nNot found");
  EXPECT_EQ(answers[1], "");
  EXPECT_NE(answers[2].find("400 Bad Request"), std::string::npos);
  EXPECT_NE(answers[2].find("Invalid request line"), std::string::npos);
  EXPECT_EQ(success_page().size(), 240u);
  // The Content-Length of 240 must match the page asserted just above. Each listener reply closes
  // the connection, which is how `send_raw` knows the answer has ended.
  EXPECT_EQ(answers[3], "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 240\r\n"
                        "Cache-Control: no-store\r\nConnection: close\r\n\r\n" + std::string(success_page()));
  // The redirect URI names localhost with the chosen port and "/".
  const std::string redirect = query_value(browser.opened_[0], "redirect_uri");
  EXPECT_EQ(redirect.rfind("http://localhost:", 0), 0u);
  EXPECT_EQ(redirect.back(), '/');
  RawRequest token_call = identity.server().last();
  // The token call is a plain form post with no authorization header. The client id travels in the
  // body.
  EXPECT_EQ(token_call.header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(token_call.header("authorization"));
  // The body is wrapped as a URL query only so `query_value` can pull out the random verifier for
  // the exact comparison below.
  const std::string verifier = query_value("http://x/?" + token_call.body, "code_verifier");
  EXPECT_EQ(token_call.body, "client_id=client-1&grant_type=authorization_code&code=the-code&redirect_uri=" +
                                 kovo::url::form_encode(redirect) + "&code_verifier=" + verifier +
                                 "&scope=Sites.Read.All+Files.Read.All+User.Read+offline_access");
}

struct CallbackCase {
  std::string name;
  // Builds the callback target from the state the browser was sent.
  std::function<std::string(const std::string&)> target;
  std::string expected_error;
  std::string browser_sees;
};

TEST(SignInFlow, CallbacksThatEndTheFlow) {
  // Each case is a single callback that ends the flow. The flow's error and the text of the page
  // the browser receives are checked separately.
  const std::vector<CallbackCase> cases = {
      {"wrong state", [](auto& s) { return "/?code=the-code&state=" + s.substr(1) + "x"; },
       "oauth error: state mismatch in OAuth callback", "State mismatch (possible CSRF)."},
      {"no state", [](auto&) { return std::string("/?code=the-code"); },
       "oauth error: state mismatch in OAuth callback", "State mismatch (possible CSRF)."},
      {"error without state", [](auto&) { return std::string("/?error=access_denied"); },
       "oauth error: state mismatch in OAuth callback", "State mismatch (possible CSRF)."},
      {"error reply", [](auto& s) { return "/?error=access_denied&error_description=no+way&state=" + s; },
       "oauth error: authorize endpoint returned error: access_denied (no way)", "Authentication failed."},
      {"missing code", [](auto& s) { return "/?state=" + s; },
       "oauth error: OAuth callback missing 'code' parameter", "Missing authorization code."},
      {"refused code", [](auto& s) { return "/?code=wrong&state=" + s; }, "oauth invalid_grant: PKCE check failed",
       "Authentication succeeded."},
  };
  for (const CallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeIdentity identity;
    // The step captures `c` by reference. This is valid because the browser's thread is joined
    // inside this iteration, by `answers()` and the destructor.
    FakeBrowser browser(&identity, {[&](auto& s) { return get(c.target(s)); }});
    auto tokens = run_local_oauth_flow_with_auto_webbrowser(config_for(identity), browser);
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().display(), c.expected_error);
    auto answers = browser.answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find(c.browser_sees), std::string::npos) << answers[0];
  }
}

TEST(SignInFlow, TimesOutAlsoWhenARequestNeverEnds) {
  FakeIdentity identity;
  // Without steps nothing ever connects. With HOLD a connection stays open on an unfinished
  // request line, so the deadline must also cover a read in progress.
  for (bool hold : {false, true}) {
    FakeBrowser browser(&identity, hold ? std::vector<FakeBrowser::Step>{[](auto&) { return std::string("HOLD"); }}
                                        : std::vector<FakeBrowser::Step>{});
    SharePointOAuthConfig c = config_for(identity);
    c.timeout = std::chrono::milliseconds(300);
    // With the held request the flow returns only if its deadline also ends
    // that connection; a listener waiting on it would never get here.
    auto tokens = run_local_oauth_flow_with_auto_webbrowser(c, browser);
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().display(), "oauth error: timed out waiting for OAuth callback");
  }
}

TEST(SignInFlow, RedirectUriFollowsTheConfiguredUrl) {
  // A free port for a fixed redirect URL.
  uint16_t port;
  { FakeServer s([](const RawRequest&) { return std::string(); }); port = s.port(); }
  struct Case {
    std::string redirect_url;
    std::string expected_prefix;  // of the redirect URI sent
  };
  // The cases are a fixed port with a path, sent exactly as given; a loopback IP without a port,
  // which gets a chosen port; and localhost:80, where the default port counts as absent, so a port
  // is chosen.
  for (const Case& c : {Case{"http://localhost:" + std::to_string(port) + "/cb", "http://localhost:" + std::to_string(port) + "/cb"},
                        Case{"http://127.0.0.1", "http://127.0.0.1:"}, Case{"http://localhost:80", "http://localhost:"}}) {
    SCOPED_TRACE(c.redirect_url);
    FakeIdentity identity;
    const bool fixed = c.redirect_url.find("/cb") != std::string::npos;
    // The method of the callback is not examined: a POST works like a GET.
    FakeBrowser browser(&identity, {[&](auto& s) {
      // No Host header is sent. The callback still succeeds, so the listener does not require one.
      return "POST " + std::string(fixed ? "/cb" : "/") + "?code=the-code&state=" + s + " HTTP/1.1\r\n\r\n";
    }});
    SharePointOAuthConfig config = config_for(identity);
    config.redirect_url = c.redirect_url;
    auto tokens = run_local_oauth_flow_with_auto_webbrowser(config, browser);
    ASSERT_TRUE(tokens) << tokens.error().display();
    const std::string sent = query_value(browser.opened_[0], "redirect_uri");
    if (fixed) {
      EXPECT_EQ(sent, c.redirect_url);
    } else {
      EXPECT_EQ(sent.rfind(c.expected_prefix, 0), 0u) << sent;
      EXPECT_NE(sent, c.expected_prefix + "80/");  // the scheme's default port counts as absent
      EXPECT_EQ(sent.back(), '/');
    }
  }
}

TEST(SignInFlow, RedirectUrlRules) {
  SharePointOAuthConfig c = default_oauth_config();
  c.redirect_url = "not a url";
  // Only the config is validated here. Each case fails before any URL would be passed to the
  // callback.
  EXPECT_EQ(run_local_oauth_flow_with_callback(c, [](auto&) {}).error().kind(), SharePointError::Kind::UrlParse);
  c.redirect_url = "http://example.com/cb";
  // The URL parses, but its host is not loopback, so it is refused as an OAuth error rather than a
  // parse error.
  EXPECT_EQ(run_local_oauth_flow_with_callback(c, [](auto&) {}).error().kind(), SharePointError::Kind::OAuth);
  for (const char* refused : {"ftp://127.0.0.1/cb", "http://u:p@127.0.0.1/cb"}) {
    c.redirect_url = refused;
    EXPECT_EQ(run_local_oauth_flow_with_callback(c, [](auto&) {}).error().kind(), SharePointError::Kind::UrlParse)
        << refused;
  }
  // A fixed port is used as configured, and the URL is sent unchanged.
  FakeServer busy([](const RawRequest&) { return std::string(); });
  c.redirect_url = "http://127.0.0.1:" + std::to_string(busy.port()) + "/cb";
  auto taken = run_local_oauth_flow_with_callback(c, [](auto&) {});
  EXPECT_EQ(taken.error().kind(), SharePointError::Kind::Io);
}

TEST(TokenEndpoint, RepliesAndForms) {
  FakeIdentity identity;
  SharePointOAuthConfig c = config_for(identity);
  // The space, '&' and '=' must be form-encoded ("R+T%26%3D") so the refresh token cannot split or
  // add form fields.
  auto refreshed = refresh_access_token(c, "R T&=");
  ASSERT_TRUE(refreshed);
  // The fake's refresh reply carries expires_in -5, which must come back as no lifetime at all.
  EXPECT_FALSE(refreshed->expires_in);  // a negative lifetime counts as absent
  EXPECT_EQ(identity.server().last().body,
            "client_id=client-1&grant_type=refresh_token&refresh_token=R+T%26%3D&scope=Sites.Read.All+Files.Read.All+"
            "User.Read+offline_access");
  struct Case {
    std::string reply;
    std::string display;
  };
  const std::vector<Case> cases = {
      {json_reply(200, R"({"expires_in":"5","access_token":"a"})"),
       "oauth error: failed to parse token success body: invalid type: string \"5\", expected i64 at line 1 column 17"},
      {json_reply(400, R"({"error":"invalid_grant"})"), "oauth invalid_grant: "},
      {json_reply(400, R"({"error":"Invalid_Grant","error_description":"d"})"),
       "oauth error: token endpoint returned 400 Bad Request: Invalid_Grant (d)"},
      {json_reply(401, R"({"error":"invalid_client"})"),
       "oauth error: token endpoint returned 401 Unauthorized: invalid_client (no description)"},
      {reply(502, "<html/>"),
       "oauth error: token endpoint returned 502 Bad Gateway: parse failed: expected value at line 1 column 1; "
       "body=<html/>"},
      {reply(204, ""), "oauth error: failed to parse token success body: EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& k : cases) {
    identity.set_reply(k.reply);
    auto r = refresh_access_token(c, "r");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), k.display);
  }
  // The body is decoded by its byte-order mark or its charset.
  identity.set_reply(reply(200, std::string("\xFF\xFE{\0\"\0a\0\"\0:\0\"\0x\0\"\0}\0", 20)));
  EXPECT_EQ(refresh_access_token(c, "r").error().display(),
            "oauth error: failed to parse token success body: missing field `access_token` at line 1 column 9");
  identity.set_reply(reply(200, "{\"access_token\":\"\xE9\"}", {"Content-Type: application/json; charset=ISO-8859-1"}));
  auto latin = refresh_access_token(c, "r");
  ASSERT_TRUE(latin) << latin.error().display();
  EXPECT_EQ(latin->access_token, "\xC3\xA9");
  // A body cut short of its declared length fails while being read, before any parsing.
  identity.set_reply(testing::truncated_reply(200, "{", 50));
  EXPECT_EQ(refresh_access_token(c, "r").error().display().rfind("oauth error: failed to read token response body: ", 0),
            0u);
}

TEST(TokenEndpoint, CallsTimeOut) {
  FakeIdentity identity;
  // The gate stays closed through the call and the test's end. The fake's destructor opens it so
  // its server can stop.
  identity.hold_answers();
  SharePointOAuthConfig c = config_for(identity);
  // The total timeout, not the callback timeout, bounds a token call that gets no answer.
  c.token_http.total_timeout = std::chrono::milliseconds(200);
  auto r = refresh_access_token(c, "r");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display().rfind("oauth error: token endpoint request failed: ", 0), 0u);
}

class StateTest : public ::testing::Test {
 protected:
  // Graph calls go to port 1 on loopback, where no server listens. The clock is read from `now_`,
  // so each test sets the time a renewal decision sees.
  std::shared_ptr<SharePointState> make(std::shared_ptr<BrowserLauncher> launcher = nullptr) {
    SharePointSettings s;
    s.token_http.total_timeout = std::chrono::milliseconds(400);
    s.authority = identity_.authority();
    s.graph_base_url = "http://127.0.0.1:1/v1.0";
    return std::make_shared<SharePointState>("client-1", s, std::move(launcher), [this] { return now_.load(); });
  }
  FakeIdentity identity_;
  // Atomic because the state may read the clock from other threads, such as sign-in threads, while
  // a test changes it.
  std::atomic<int64_t> now_{1000000};
};

TEST_F(StateTest, RenewalRules) {
  auto state = make();
  // With now at 1000000: no expiry is treated as current, and an expiry at 1000300, exactly 300
  // seconds away, is still current. Neither makes a call, as the next line checks.
  EXPECT_EQ(state->ensure_fresh_token("old", "rt", std::nullopt).kind, FreshToken::Kind::Current);
  EXPECT_EQ(state->ensure_fresh_token("old", "rt", 1000300).kind, FreshToken::Kind::Current);
  EXPECT_TRUE(identity_.server().requests().empty());
  // Without a refresh token the old token is returned, even one long expired.
  EXPECT_EQ(state->ensure_fresh_token("old", std::nullopt, 10).access_token, "old");
  // At 1000299, less than 300 seconds remain, so the token is renewed through the fake's refresh
  // reply.
  FreshToken t = state->ensure_fresh_token("old", "rt", 1000299);
  ASSERT_EQ(t.kind, FreshToken::Kind::Refreshed);
  EXPECT_EQ(t.access_token, "AT-2");
  EXPECT_EQ(t.refresh_token, "rt");  // kept when the reply has none
  EXPECT_EQ(t.expires_in, 3600u);    // the reply's negative lifetime is ignored
  // 1000000 + 3600: the default lifetime replaces the negative one, counted from the clock's now.
  EXPECT_EQ(t.expires_at, 1003600u);
  identity_.set_reply(json_reply(400, R"({"error":"invalid_grant","error_description":"revoked"})"));
  // invalid_grant means the refresh token is dead, so the caller must sign in again.
  EXPECT_EQ(state->ensure_fresh_token("old", "rt", 5).kind, FreshToken::Kind::Revoked);
  identity_.set_reply(reply(500, "oops"));
  // Any other failure keeps the old token rather than ending the session.
  FreshToken fallback = state->ensure_fresh_token("old", "rt", 5);
  EXPECT_EQ(fallback.kind, FreshToken::Kind::Current);
  EXPECT_EQ(fallback.access_token, "old");
  now_ = -5;  // a clock before 1970 counts as 0
  // Clearing the custom reply lets the fake's refresh answer through again.
  identity_.set_reply("");
  EXPECT_EQ(state->ensure_fresh_token("old", "rt", 300).kind, FreshToken::Kind::Current);
  // With now taken as 0, 300 is not due and 299 is, the same 300-second margin as above.
  EXPECT_EQ(state->ensure_fresh_token("old", "rt", 299).kind, FreshToken::Kind::Refreshed);
}

TEST_F(StateTest, OneSignInAtATime) {
  std::atomic<int> active{0};
  std::atomic<int> most{0};
  // Counts how many sign-ins are inside the browser step at once. `most` keeps the highest count
  // seen.
  struct Counting : BrowserLauncher {
    FakeIdentity* identity;
    std::atomic<int>* active;
    std::atomic<int>* most;
    std::latch* all_started;
    std::vector<std::thread> threads;
    ~Counting() override {
      for (auto& t : threads) t.join();
    }
    std::optional<std::string> open(const std::string& url) override {
      int now = ++*active;
      int prev = most->load();
      // A compare-and-swap loop raises `most` only when `now` is larger, even if other threads
      // update it at the same time. `prev` is refreshed on each failed exchange.
      while (now > prev && !most->compare_exchange_weak(prev, now)) {
      }
      std::string redirect = query_value(url, "redirect_uri");
      identity->expect_challenge(query_value(url, "code_challenge"), redirect);
      uint16_t port = *kovo::url::parse_url(redirect)->port_or_default();
      std::string state = query_value(url, "state");
      threads.emplace_back([this, port, state] {
        // Every sign-in has been asked for before this one may finish, so
        // the others are waiting for the slot while it is held.
        all_started->wait();
        --*active;
        // `active` is lowered before the callback is sent, so the next sign-in's `open` can only
        // raise it to 1 if this one has released its slot.
        send_raw(port, get("/?code=the-code&state=" + state));
      });
      return std::nullopt;
    }
  };
  auto launcher = std::make_shared<Counting>();
  launcher->identity = &identity_;
  launcher->active = &active;
  launcher->most = &most;
  // The latch is shared by the three login threads and each browser thread, and it must outlive
  // them. The joins below guarantee that.
  std::latch all_started(3);
  launcher->all_started = &all_started;
  auto state = make(launcher);
  std::vector<std::thread> logins;
  std::atomic<int> ok{0};
  for (int i = 0; i < 3; ++i) {
    logins.emplace_back([&] {
      // This counts down before the sign-in starts, so a browser thread waits until all three
      // logins have at least been launched.
      all_started.count_down();
      if (state->run_sharepoint_login()) ++ok;
    });
  }
  for (auto& t : logins) t.join();
  EXPECT_EQ(ok.load(), 3);
  // Three successes with a peak of one shows the sign-ins ran one after another, none refused.
  EXPECT_EQ(most.load(), 1);
}

TEST_F(StateTest, ATokenCallThatHangsEndsTheSignInAndFreesTheSlot) {
  auto launcher = std::make_shared<FakeBrowser>(&identity_, std::vector<FakeBrowser::Step>{
      [](auto& s) { return get("/?code=the-code&state=" + s); }});
  auto state = make(launcher);
  // The token call now blocks in the fake until the state's 400 ms total timeout gives up on it.
  identity_.hold_answers();
  auto first = state->run_sharepoint_login();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().display().rfind("oauth error: token endpoint request failed: ", 0), 0u);
  identity_.release_answers();
  // The fake answers one call at a time: let it finish the held one.
  ASSERT_TRUE(identity_.wait_answered(1));
  auto second = state->run_sharepoint_login();
  ASSERT_TRUE(second) << second.error().display();
  // The second sign-in reaches the identity server and gets its tokens, so the failed first one
  // released its slot.
  EXPECT_EQ(second->access_token, "AT-1");
}

TEST_F(StateTest, GraphClientKeepsTheConfiguredText) {
  auto state = make();
  auto client = state->build_graph_client("tok");
  // The configured base URL is kept as given, with no added slash and no normalization, in both
  // places.
  EXPECT_EQ(client.base_url, "http://127.0.0.1:1/v1.0");
  EXPECT_EQ(client.graph_client.endpoint, "http://127.0.0.1:1/v1.0");
  EXPECT_EQ(state->oauth_config().client_id, "client-1");
  EXPECT_EQ(state->oauth_config().tenant, "organizations");
  // The state's OAuth config sets no callback timeout of its own.
  EXPECT_FALSE(state->oauth_config().timeout);
}

// Runs sign-in, renewal and drive calls with every log level on and checks
// that no secret reaches a log line.
TEST(Secrets, NeverReachTheLog) {
  // Distinct sentinel strings make any leak findable by a plain substring search across all log
  // lines.
  const std::string access = "SENTINEL-ACCESS-7f3a";
  const std::string refresh = "SENTINEL-REFRESH-19bc";
  const std::string code = "SENTINEL-CODE-55de";
  const std::string password = "SENTINEL-PASSWORD-0a0a";
  const std::string session_secret = "SENTINEL-TEMPAUTH-4242";
  std::mutex mu;
  std::vector<std::string> lines;
  // Trace is enabled so the most verbose log calls also run. The writer captures lines under `mu`,
  // since they come from server and client threads.
  kovo::log::install_filter(*kovo::log::Filter::parse("trace"));
  auto previous = kovo::log::set_line_writer([&](std::string_view line) {
    std::lock_guard<std::mutex> lock(mu);
    lines.emplace_back(line);
  });

  std::string verifier;
  {
    FakeServer identity([&](const RawRequest& r) {
      std::map<std::string, std::string> form;
      for (auto& [n, v] : kovo::url::form_parse(r.body)) form[n] = v;
      if (form["grant_type"] == "authorization_code") {
        // Written on the server's thread and read only after the block, once the server has been
        // destroyed.
        verifier = form["code_verifier"];
        return json_reply(200, R"({"access_token":")" + access + R"(","refresh_token":")" + refresh + R"("})");
      }
      return json_reply(400, R"({"error":"invalid_grant"})");
    });
    SharePointSettings settings;
    settings.authority = identity.base();
    auto browser = std::make_shared<FakeBrowser>(
        nullptr, std::vector<FakeBrowser::Step>{[&](auto& s) { return get("/?state=" + s + "&code=" + code); }});
    // The clock is fixed at 100. The expiry of 10 passed below is therefore past due and forces a
    // refresh, which this fake refuses.
    SharePointState state("client-1", settings, browser, [] { return int64_t{100}; });
    auto tokens = state.run_sharepoint_login();
    ASSERT_TRUE(tokens) << tokens.error().display();
    EXPECT_EQ(state.ensure_fresh_token(access, refresh, 10).kind, FreshToken::Kind::Revoked);

    FakeServer graph([&](const RawRequest& r) {
      // Echoing the target into a 500 body puts the tempauth secret in a response body, checking
      // that logged bodies do not leak it either.
      if (r.target.find("fail") != std::string::npos) return reply(500, "<html>" + r.target + "</html>");
      return json_reply(r.method == "POST" ? 200 : 404, R"({"id":"p","error":{"code":"c"}})");
    });
    settings.graph_base_url = graph.base();
    auto client = build_graph_client(settings, access);
    auto drive = client.site_drive("s");
    // Only POSTs get 200, so the sharing-link call succeeds with the password in its request,
    // while the other calls fail and log their errors.
    EXPECT_TRUE(drive.create_sharing_link("i", SharingLinkOptions{password, std::nullopt, SharingLinkScope::Users, true}));
    EXPECT_FALSE(drive.delete_file("fail"));
    EXPECT_FALSE(drive.list_root_children(1, "tok"));
    EXPECT_FALSE(client.me().get_me());
    // Port 1 makes this upload fail to connect, so the URL with its secret appears on the
    // transport error path.
    EXPECT_FALSE(drive.upload_chunk("http://127.0.0.1:1/up?tempauth=" + session_secret, 0, 0, 1,
                                    std::make_shared<std::string>("x")));
    EXPECT_FALSE(drive.upload_chunk(graph.base() + "/fail?tempauth=" + session_secret, 0, 0, 1,
                                    std::make_shared<std::string>("x")));
  }
  // Restored after the block, so the servers and state have been destroyed and no thread is still
  // writing through the capturing writer.
  kovo::log::set_line_writer(previous);
  kovo::log::install_filter(kovo::log::Filter::defaults());

  // A captured verifier of the real length makes its leak check meaningful, since a search for an
  // empty string would always match.
  ASSERT_EQ(verifier.size(), 43u);
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_GT(lines.size(), 10u);
  bool saw_debug = false;
  for (const std::string& line : lines) {
    // The debug line from the callback wait proves trace-level lines actually reached the writer,
    // so an empty result is not mistaken for no leak.
    saw_debug = saw_debug || line.find("waiting for SharePoint OAuth callback") != std::string::npos;
    for (const std::string& secret : {access, refresh, code, password, session_secret, verifier}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(saw_debug);
}

}  // namespace
}  // namespace sharepoint
