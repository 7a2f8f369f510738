// Token exchange and the loopback sign-in, with the token endpoint on a
// loopback stand-in and a fake browser that plays the redirect.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "box_client/oauth.h"
#include "box_client/oauth_flow.h"
#include "common/log/filter.h"
#include "common/log/log.h"
#include "common/url/form.h"
#include "common/url/url.h"
#include "fake_box_server.h"
#include "fake_browser.h"

namespace {

using namespace kovo::box;
using kovo::box::testing::FakeBoxServer;
using kovo::box::testing::FakeBrowser;
using kovo::box::testing::free_port;
using kovo::box::testing::get;
using kovo::box::testing::state_of;
using kovo::box::testing::visit;
using kovo::box::testing::http_response;
using kovo::box::testing::json_response;
using kovo::box::testing::RecordedRequest;

constexpr std::string_view kTokenJson =
    R"({"access_token":"AT-secret","token_type":"bearer","expires_in":3600,"refresh_token":"RT-secret"})";

// Every line and event, with the filter opened up to trace.
class Capture : public kovo::log::EventObserver {
 public:
  Capture() {
    kovo::log::install_filter(*kovo::log::Filter::parse("trace"));
    previous_writer_ = kovo::log::set_line_writer([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_ += line;
    });
  }
  ~Capture() override {
    kovo::log::set_line_writer(previous_writer_);
    kovo::log::install_filter(kovo::log::Filter::defaults());
  }
  void on_event(const kovo::log::EventView& e) override {
    std::lock_guard lock(mu_);
    messages_.emplace_back(std::string(e.message));
  }
  std::string lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool saw(std::string_view message) {
    std::lock_guard lock(mu_);
    for (const auto& m : messages_) {
      if (m == message) return true;
    }
    return false;
  }

 private:
  std::mutex mu_;
  std::string lines_;
  std::vector<std::string> messages_;
  kovo::log::LineWriter previous_writer_;
};

// Installs a Capture for the scope of a test.
class Captured {
 public:
  Captured() : capture_(std::make_shared<Capture>()) { kovo::log::set_event_observer(capture_); }
  ~Captured() { kovo::log::set_event_observer(nullptr); }
  Capture* operator->() { return capture_.get(); }

 private:
  std::shared_ptr<Capture> capture_;
};

BoxOAuthConfig config_for(const FakeBoxServer& token_server, uint16_t callback_port) {
  BoxOAuthConfig c = BoxOAuthConfig::defaults();
  c.client_id = "client id";
  c.client_secret = "sec:ret";
  c.token_url = token_server.base("/oauth2/token");
  c.redirect_url = "http://127.0.0.1:" + std::to_string(callback_port) + "/callback";
  c.callback_timeout = std::chrono::seconds(5);
  return c;
}

std::string body_of(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

// --- Settings and the OAuth client ------------------------------------------

TEST(OAuthConfig, Defaults) {
  BoxOAuthConfig c = BoxOAuthConfig::defaults();
  EXPECT_EQ(c.client_id, "");
  EXPECT_EQ(c.client_secret, "");
  EXPECT_EQ(c.redirect_url, "http://localhost:8080/callback");
  EXPECT_TRUE(c.auth_url.ends_with("/api/oauth2/authorize"));
  EXPECT_TRUE(c.token_url.ends_with("/oauth2/token"));
  EXPECT_EQ(c.auth_url.rfind("https://", 0), 0u);
  EXPECT_FALSE(c.callback_timeout);
}

TEST(OAuthClient, FirstMalformedUrlIsReported) {
  BoxOAuthConfig c = BoxOAuthConfig::defaults();
  c.auth_url = "no scheme";
  c.token_url = "http://h:99999/";
  auto r = BoxOAuthClient::create(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "url parse error: relative URL without a base");
  c.auth_url = "https://a/x";
  EXPECT_EQ(BoxOAuthClient::create(c).error().to_string(), "url parse error: invalid port number");
}

TEST(OAuthClient, AuthorizeUrl) {
  BoxOAuthConfig c = BoxOAuthConfig::defaults();
  c.client_id = "abc";
  c.auth_url = "https://account.example.com/api/oauth2/authorize?x=1";
  auto client = BoxOAuthClient::create(c);
  ASSERT_TRUE(client.ok());
  AuthorizeUrl a = client->authorize_url();
  AuthorizeUrl b = client->authorize_url();
  EXPECT_NE(a.state, b.state);
  ASSERT_EQ(a.state.size(), 22u);
  EXPECT_EQ(a.state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(a.url, "https://account.example.com/api/oauth2/authorize?x=1&response_type=code&client_id=abc&state=" +
                       a.state + "&redirect_uri=http%3A%2F%2Flocalhost%3A8080%2Fcallback");
}

TEST(OAuthClient, Base64) {
  EXPECT_EQ(base64_standard(""), "");
  EXPECT_EQ(base64_standard("f"), "Zg==");
  EXPECT_EQ(base64_standard("fo"), "Zm8=");
  EXPECT_EQ(base64_standard("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64_url_no_pad("\xfb\xff"), "-_8");
}

class TokenExchange : public ::testing::Test {
 protected:
  BoxOAuthClient client() {
    auto c = BoxOAuthClient::create(config_for(server, 8080));
    EXPECT_TRUE(c.ok());
    return c.value();
  }
  FakeBoxServer server;
};

TEST_F(TokenExchange, CodeGrantRequest) {
  Captured capture;
  server.reply(json_response(200, kTokenJson));
  auto t = client().exchange_code("the code/+");
  ASSERT_TRUE(t.ok()) << t.error().to_string();
  EXPECT_EQ(t->access_token, "AT-secret");
  EXPECT_EQ(t->refresh_token, "RT-secret");
  EXPECT_EQ(t->expires_in, std::chrono::seconds(3600));
  auto req = server.only_request();
  EXPECT_EQ(req.method + " " + req.target, "POST /oauth2/token");
  EXPECT_EQ(req.header("accept"), "application/json");
  EXPECT_EQ(req.header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(req.header("authorization"), "Basic " + base64_standard("client+id:sec%3Aret"));
  EXPECT_EQ(req.body,
            "grant_type=authorization_code&code=the+code%2F%2B&redirect_uri=http%3A%2F%2F127.0.0.1%3A8080%2Fcallback");
  const std::string lines = capture->lines();
  for (const char* secret : {"AT-secret", "RT-secret", "the code", "sec:ret", "sec%3Aret"}) {
    EXPECT_EQ(lines.find(secret), std::string::npos) << secret;
  }
}

TEST_F(TokenExchange, RefreshGrantAndOptionalMembers) {
  server.reply(json_response(200, R"({"access_token":"a","token_type":"bearer"})", {}));
  auto t = client().exchange_refresh_token("r t");
  ASSERT_TRUE(t.ok()) << t.error().to_string();
  EXPECT_FALSE(t->refresh_token);
  EXPECT_FALSE(t->expires_in);
  EXPECT_EQ(server.only_request().body, "grant_type=refresh_token&refresh_token=r+t");
}

TEST_F(TokenExchange, ErrorTexts) {
  struct Case {
    std::string answer;
    std::string text;
  };
  const Case cases[] = {
      {json_response(400, R"({"error":"invalid_grant","error_description":"Refresh token has expired"})"),
       "oauth error: Server returned error response: invalid_grant: Refresh token has expired"},
      {json_response(401, R"({"error":"invalid_client","error_uri":"https://h/e"})"),
       "oauth error: Server returned error response: invalid_client (see https://h/e)"},
      {json_response(400, R"({"error":"custom","error_description":"d","error_uri":"u"})"),
       "oauth error: Server returned error response: custom: d (see u)"},
      {http_response(400, ""), "oauth error: Other error: server returned empty error response"},
      {http_response(502, "<html>"), "oauth error: Failed to parse server response"},
      {json_response(201, kTokenJson), "oauth error: Failed to parse server response"},
      {http_response(200, kTokenJson, {{"Content-Type", "text/html"}}),
       "oauth error: Other error: unexpected response Content-Type: \"text/html\", should be `application/json`"},
      {json_response(200, ""), "oauth error: Other error: server returned empty response body"},
      {json_response(200, R"({"access_token":"a"})"), "oauth error: Failed to parse server response"},
      {json_response(200, R"({"access_token":"a","token_type":"b","expires_in":-1})"),
       "oauth error: Failed to parse server response"},
      {json_response(200, "nope"), "oauth error: Failed to parse server response"},
  };
  for (const Case& c : cases) {
    server.reply(c.answer);
    auto t = client().exchange_refresh_token("r");
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error().to_string(), c.text);
  }
  server.reply(http_response(200, kTokenJson, {{"Content-Type", "Application/JSON; charset=utf-8"}}));
  EXPECT_TRUE(client().exchange_refresh_token("r").ok());
}

TEST(TokenExchangeTransport, UnreachableIsRequestFailed) {
  std::string base;
  {
    FakeBoxServer gone;
    base = gone.base("/oauth2/token");
  }
  BoxOAuthConfig c = BoxOAuthConfig::defaults();
  c.token_url = base;
  EXPECT_EQ(BoxOAuthClient::create(c)->exchange_code("x").error().to_string(), "oauth error: Request failed");
}

// --- Callback target ------------------------------------------------------

TEST(CallbackTargetTest, FromConfig) {
  BoxOAuthConfig c = BoxOAuthConfig::defaults();
  auto t = CallbackTarget::from_config(c);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->bind_addr, "localhost:8080");
  EXPECT_EQ(t->path, "/callback");
  EXPECT_EQ(t->timeout, std::chrono::seconds(300));
  c.redirect_url = "http://localhost/callback";
  EXPECT_EQ(CallbackTarget::from_config(c)->bind_addr, "localhost:80");
  c.redirect_url = "http://[::1]:9/cb";
  EXPECT_EQ(CallbackTarget::from_config(c)->bind_addr, "[::1]:9");
  for (const char* no_host : {"unix:/run/x", "http:///cb", "file:///tmp/x"}) {
    c.redirect_url = no_host;
    EXPECT_EQ(CallbackTarget::from_config(c).error().to_string(), "oauth error: redirect_url must contain host")
        << no_host;
  }
  c.redirect_url = "custom://localhost/cb";
  EXPECT_EQ(CallbackTarget::from_config(c).error().to_string(),
            "oauth error: redirect_url must contain port (e.g. :8080)");
  c.redirect_url = "not a url";
  EXPECT_EQ(CallbackTarget::from_config(c).error().kind, BoxErrorKind::kUrl);
}

// --- The sign-in -------------------------------------------------------------

TEST(SignIn, SucceedsAfterForeignRequestsAndTellsTheBrowser) {
  Captured capture;
  FakeBoxServer token_server;
  token_server.reply(json_response(200, kTokenJson));
  const uint16_t port = free_port();
  FakeBrowser browser(port, {
      [](const std::string&) { return get("/favicon.ico"); },
      [](const std::string&) { return std::string("GARBAGE\r\n\r\n"); },
      [](const std::string&) { return get("/callback?state=x"); },
      [](const std::string&) { return get("/callback?code=c"); },
      [](const std::string&) { return get("/callback?error=access_denied"); },
      [](const std::string&) { return get("/callback?code=c&state=wrong"); },
      [](const std::string&) { return std::string(); },
      [](const std::string& s) { return get("/callback?code=first&code=second&state=" + s); },
  });
  auto tokens = run_local_oauth_flow_with_auto_webbrowser(config_for(token_server, port), browser);
  browser.join();
  ASSERT_TRUE(tokens.ok()) << tokens.error().to_string();
  EXPECT_EQ(tokens->access_token, "AT-secret");
  EXPECT_EQ(browser.opened.rfind("https://", 0), 0u);
  std::vector<std::string> bodies;
  for (const auto& a : browser.answers) bodies.push_back(a.empty() ? "" : body_of(a));
  EXPECT_EQ(bodies, (std::vector<std::string>{"Unexpected callback path", "Invalid request line", "Missing authorization code",
                                              "Missing state", "Missing authorization code", "CSRF token mismatch", "",
                                              "Authentication succeeded! You can close this window."}));
  EXPECT_EQ(browser.answers[0].rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  EXPECT_EQ(browser.answers.back(),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 52\r\n"
            "Connection: close\r\n\r\nAuthentication succeeded! You can close this window.");
  EXPECT_NE(token_server.only_request().body.find("code=first&"), std::string::npos);
  EXPECT_TRUE(capture->saw("empty OAuth callback request"));
  EXPECT_TRUE(capture->saw("opened the default browser for Box OAuth"));
  const std::string lines = capture->lines();
  EXPECT_EQ(lines.find("AT-secret"), std::string::npos);
  EXPECT_EQ(lines.find("code=first"), std::string::npos);
}

TEST(SignIn, TimesOutWithoutCallbackAndDespiteASilentPeer) {
  Captured capture;
  FakeBoxServer token_server;
  const uint16_t port = free_port();
  BoxOAuthConfig c = config_for(token_server, port);
  c.callback_timeout = std::chrono::seconds(1);
  // The launcher fails: the sign-in logs it and keeps waiting.
  FakeBrowser browser(port, {[](const std::string&) { return get("/callback?error=access_denied"); },
                             [](const std::string&) { return std::string("<silent>"); }},
                      "no display");
  auto r = run_local_oauth_flow_with_auto_webbrowser(c, browser);
  // The silent peer holds its connection until the listener closes it, so the
  // browser's thread ends only if the deadline closed that connection too.
  browser.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "oauth error: timed out waiting for OAuth callback");
  EXPECT_EQ(body_of(browser.answers[0]), "Missing authorization code");
  EXPECT_TRUE(capture->saw("failed to open browser automatically; open the URL manually"));
  EXPECT_TRUE(capture->saw("open the URL in a browser to start Box OAuth"));
  EXPECT_TRUE(token_server.requests().empty());
}

TEST(SignIn, FailedExchangeClosesTheBrowserConnectionUnanswered) {
  FakeBoxServer token_server;
  token_server.reply(json_response(400, R"({"error":"invalid_grant"})"));
  const uint16_t port = free_port();
  std::string authorize;
  std::thread browser;
  auto r = run_local_oauth_flow_with_callback(config_for(token_server, port), [&](const std::string& url) {
    authorize = url;
    browser = std::thread([port, state = state_of(url), &authorize] {
      authorize = visit(port, get("/callback?code=c&state=" + state));
    });
  });
  browser.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "oauth error: Server returned error response: invalid_grant");
  EXPECT_EQ(authorize, "");
}

// The callback carries the authorization code: a redirect to any other
// address is refused before anything listens.
TEST(SignIn, RedirectToANonLoopbackAddressIsRefused) {
  FakeBoxServer token_server;
  for (const char* redirect : {"http://10.0.0.1:8080/callback", "http://0.0.0.0:8080/callback",
                               "http://example.com:8080/callback"}) {
    BoxOAuthConfig c = config_for(token_server, 8080);
    c.redirect_url = redirect;
    auto r = run_local_oauth_flow_with_callback(c, [](const std::string&) {});
    ASSERT_FALSE(r.ok()) << redirect;
    EXPECT_EQ(r.error().to_string(), "oauth error: redirect_url must name a loopback address") << redirect;
  }
  EXPECT_TRUE(token_server.requests().empty());
}

TEST(SignIn, PortInUseIsIoError) {
  FakeBoxServer busy;  // holds its port
  BoxOAuthConfig c = config_for(busy, busy.port());
  auto r = run_local_oauth_flow_with_callback(c, [](const std::string&) {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, BoxErrorKind::kIo);
}

// The default launcher runs xdg-open from PATH with the URL as one
// argument; a stand-in script takes its place here.
TEST(XdgOpen, PassesTheUrlAsOneArgumentAndReportsFailure) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("box_xdg_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path script = dir / "xdg-open";
  const fs::path seen = dir / "seen";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << seen.string() << "'\nexit \"${XDG_TEST_EXIT:-0}\"\n";
  fs::permissions(script, fs::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", dir.c_str(), 1);
  XdgOpenLauncher launcher;
  const std::string url = "https://account.example.com/authorize?a=1&b=$(touch x);c";
  EXPECT_EQ(launcher.open(url), std::nullopt);
  std::ifstream in(seen);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "1|" + url);
  ::setenv("XDG_TEST_EXIT", "3", 1);
  EXPECT_EQ(launcher.open(url), "xdg-open exited with status 3");
  ::unsetenv("XDG_TEST_EXIT");
  ::setenv("PATH", (dir / "none").c_str(), 1);
  EXPECT_TRUE(launcher.open(url).has_value());
  ::setenv("PATH", saved.c_str(), 1);
  fs::remove_all(dir);
}

}  // namespace
