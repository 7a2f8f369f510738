// Route mechanics, token checks and cancellation over real HTTP on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "cancel_probe.h"
#include "eventually.h"
#include "log_capture.h"

#include "auth.h"
#include "http/json_body.h"
#include "http/responses.h"
#include "common/log/log.h"
#include "route_table.h"
#include "routes/health.h"
#include "run_blocking.h"
#include "test_http.h"

namespace kovo_server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::Client;
using testing::Reply;
using testing::TestServer;
using Headers = std::vector<std::pair<std::string, std::string>>;

const SharedToken kServerToken =
    std::make_shared<const std::string>("1111111111111111111111111111111111111111111111111111111111111111");
const SharedToken kSecondToken =
    std::make_shared<const std::string>("2222222222222222222222222222222222222222222222222222222222222222");

// Builds a single Authorization header in the "Bearer <token>" form that the feature, doc and
// notebook checks accept.
Headers bearer(const SharedToken& token) { return {{"Authorization", "Bearer " + *token}}; }

// Wraps a fixed body in a 200 plain-text response as a coroutine, so route lambdas can return it
// directly as their handler.
asio::awaitable<Response> text(std::string body) { co_return make_response(http::status::ok, kContentTypeText, body); }

using testing::eventually;

// The blocking work's observations, and whether the route's guard saw the
// handler dropped before its outcome.
struct SlowProbe : testing::CancelProbe {
  // Set by the Guard in slow when the handler's frame is destroyed before the handler marked its
  // work complete; the cancellation tests poll it through eventually.
  std::atomic<bool> guard_cancelled{false};
};

// Runs the probe's wait on the blocking pool with the request's cancel token, so the work ends
// when that token fires, which the tests cause by closing the client connection.
asio::awaitable<Response> slow(std::shared_ptr<SlowProbe> probe, RequestContext& ctx) {
  // The destructor runs whenever the coroutine frame goes away; if completed is still false then,
  // the route was dropped before producing its outcome.
  struct Guard {
    std::shared_ptr<SlowProbe> probe;
    bool completed = false;
    ~Guard() {
      if (!completed) probe->guard_cancelled = true;
    }
  } guard{probe};
  // Capturing the shared_ptr keeps the probe alive while a pool thread runs the lambda, which is
  // why the use_count check must wait for these copies to be released.
  auto work = [probe](const CancelToken& cancel) { probe->wait_for_cancel(cancel); };
  auto result = co_await run_blocking(ctx.blocking_pool(), ctx.cancel_token(), work);
  // A cancelled result returns at once without setting completed, so the Guard records the
  // cancellation when the frame is destroyed.
  if (result.cancelled()) co_return Response{};
  guard.completed = true;
  // Only reached when the work was not cancelled; a failure from the work still answers 200, with
  // the body "failed".
  co_return make_response(http::status::ok, kContentTypeText, result.ok() ? "finished" : "failed");
}

// Three pool tasks in sequence show each outcome: a value, an exception turned into a failure
// whose description is the message, and a task returning void.
asio::awaitable<Response> blocking_sum(RequestContext& ctx) {
  auto add = [] { return 40 + 2; };
  // The declared int return type gives run_blocking a value type even though the body only throws.
  auto fail = []() -> int { throw std::runtime_error("boom"); };
  auto empty = [](const CancelToken&) {};
  auto sum = co_await run_blocking(ctx.blocking_pool(), add);
  auto boom = co_await run_blocking(ctx.blocking_pool(), fail);
  auto nothing = co_await run_blocking(ctx.blocking_pool(), empty);
  // Traced: sum.value() is 40 + 2 = 42, boom is not ok so its description "boom" follows, nothing
  // is ok so "void" ends it, giving "42|boom|void".
  std::string out = std::to_string(sum.value()) + "|" + (boom.ok() ? "ok" : boom.failure().description) + "|" +
                    (nothing.ok() ? "void" : "void failed");
  co_return make_response(http::status::ok, kContentTypeText, out);
}

// Names the thread that ran the handler, and whether the handler came back
// to that thread after its blocking work.
asio::awaitable<Response> thread_report(RequestContext& ctx) {
  // Taken before the hop to the pool; comparing it with the id read after the co_await shows
  // whether the handler resumed on its starting thread.
  const auto before = std::this_thread::get_id();
  auto noop = [] {};
  co_await run_blocking(ctx.blocking_pool(), noop);
  const auto after = std::this_thread::get_id();
  std::ostringstream out;
  // Produces "<thread id>|same" or "<thread id>|moved"; tests split at the bar and compare the id
  // part across requests.
  out << before << (before == after ? "|same" : "|moved");
  co_return make_response(http::status::ok, kContentTypeText, out.str());
}

// Body shape for the JSON route; json_record below maps the JSON names lintId and texts onto these
// fields.
struct CheckRequest {
  std::string lint_id;
  std::vector<std::string> texts;
};

// Found through its Tag argument, this gives accept_json the JSON field names; the function-local
// static is built on the first call and reused afterwards.
inline const kovo::json::Record<CheckRequest>& json_record(kovo::json::Tag<CheckRequest>) {
  using kovo::json::field;
  static const kovo::json::Record<CheckRequest> r("CheckRequest", {
                                                                      field<&CheckRequest::lint_id>("lintId"),
                                                                      field<&CheckRequest::texts>("texts"),
                                                                  });
  return r;
}

// accept_json yields either a parsed CheckRequest or a ready refusal; the refusal is returned
// unchanged, so the 415, 400 and 422 texts the tests expect come from accept_json, not from this
// handler.
asio::awaitable<Response> json_check(RequestContext& ctx) {
  auto body = accept_json<CheckRequest>(ctx);
  if (auto* refused = std::get_if<Response>(&body)) co_return std::move(*refused);
  const CheckRequest& request = std::get<CheckRequest>(body);
  kovo::json::Value::Object result;
  result.emplace("lintId", kovo::json::Value(request.lint_id));
  // The count goes out as a 64-bit JSON integer; for texts ["a","b"] the reply carries count 2.
  result.emplace("count", kovo::json::Value(static_cast<std::int64_t>(request.texts.size())));
  // The test expects "count" before "lintId" in the output, although lintId is inserted first.
  co_return api_response(kovo::json::ApiResponse{"success", kovo::json::Value(std::move(result)), std::nullopt});
}

asio::awaitable<Response> throwing() {
  // The exception leaves the coroutine body and reaches whoever awaits the handler; the test
  // expects a 500 and a server that keeps answering.
  throw std::logic_error("handler bug");
  // Never reached, but the co_return makes this function a coroutine, so the throw happens inside
  // the coroutine body.
  co_return Response{};
}

// Sends a request to the route that waits for its cancellation, without
// waiting for the answer.
void send_slow_request(Client& client) {
  // An HTTP/1.1 POST (version 11) with an empty body; prepare_payload sets the length header, so
  // the server can parse the whole request and start the handler.
  http::request<http::string_body> req{http::verb::post, "/t/slow", 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::authorization, "Bearer " + *kServerToken);
  req.prepare_payload();
  // Only writes; no read follows, so the caller decides when the connection closes, and the close
  // is what cancels the handler.
  http::write(client.socket(), req);
}

// The mechanics of the real table, with test routes in the groups.
std::shared_ptr<const Router> test_router(std::shared_ptr<SlowProbe> probe) {
  auto router = std::make_shared<Router>();
  RouteGroup features;
  features.add(http::verb::post, "/lint/check", [](RequestContext&) { return text("check"); });
  // The captured {file_id} segment is echoed back, so /t/files/abc answers "get:abc" and the tests
  // can see what the router decoded.
  features.add(http::verb::get, "/t/files/{file_id}",
               [](RequestContext& ctx) { return text("get:" + std::string(ctx.path_param("file_id"))); });
  // GET, DELETE and PUT on one pattern give the Allow value "GET,HEAD,DELETE,PUT" that the 405
  // test expects, with HEAD added next to GET.
  features.add(http::verb::delete_, "/t/files/{file_id}", [](RequestContext&) { return text("delete"); });
  features.add(http::verb::put, "/t/files/{file_id}", [](RequestContext&) { return text("put"); });
  // A literal path beside the {file_id} pattern below; PathMatching expects "preflight" here, so
  // the literal takes precedence over the parameter.
  features.add(http::verb::post, "/t/upload/preflight", [](RequestContext&) { return text("preflight"); });
  features.add(http::verb::post, "/t/upload/{file_id}",
               [](RequestContext& ctx) { return text("version:" + std::string(ctx.path_param("file_id"))); });
  // Answers with the byte count of the buffered body, used by the 8 MiB test and the pipelining
  // test.
  features.add(http::verb::post, "/t/size",
               [](RequestContext& ctx) { return text(std::to_string(ctx.request().body().size())); });
  // This copy of the probe is the route's reference, one of the two left once a slow request has
  // finished.
  features.add(http::verb::post, "/t/slow", [probe](RequestContext& ctx) { return slow(probe, ctx); });
  features.add(http::verb::post, "/t/blocking", [](RequestContext& ctx) { return blocking_sum(ctx); });
  features.add(http::verb::post, "/t/throw", [](RequestContext&) { return throwing(); });
  features.add(http::verb::post, "/t/thread", [](RequestContext& ctx) { return thread_report(ctx); });
  features.add(http::verb::post, "/t/json", [](RequestContext& ctx) { return json_check(ctx); });
  // Puts the server-token check on every route already added to the group, so it must come after
  // the last add; the tests show it runs before method matching.
  protect_feature_group(features, kServerToken);
  router->merge(std::move(features));

  RouteGroup health;
  // Health routes sit in their own group with no token check.
  register_health_routes(health);
  router->merge(std::move(health));

  RouteGroup doc;
  doc.add(http::verb::get, "/t-doc/config", [](RequestContext&) { return text("config"); });
  doc.add(http::verb::post, "/t-doc/config", [](RequestContext&) { return text("config set"); });
  // The doc check applies to this group only; the tests show that even a 405 on its path needs the
  // second token.
  doc.route_layer(require_doc_similarity_nonce(kSecondToken));
  router->merge(std::move(doc));

  RouteGroup notebooks;
  notebooks.add(http::verb::get, "/t-notebook/status", [](RequestContext&) { return text("status"); });
  // Uses the same second token as the doc group, but through a separate check that writes its own
  // log lines.
  notebooks.route_layer(require_notebook_nonce(kSecondToken));
  router->merge(std::move(notebooks));
  return router;
}

class RouterHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh server for each test, built on the fixture's probe, so each test starts with zeroed
    // counters.
    server_ = std::make_unique<TestServer>(test_router(probe_));
  }
  void TearDown() override {
    // Stops the server in TearDown, while the log capture and the probe are still alive for
    // anything that finishes late.
    server_.reset();
  }
  std::uint16_t port() const { return server_->port(); }
  Reply send(http::verb method, std::string_view target, const Headers& headers = {}, std::string body = {}) {
    // Each call opens a new connection; tests that need one connection across requests use Client
    // directly.
    return testing::request(port(), method, target, headers, std::move(body));
  }
  // Every refusal has the same shape: 401, a fixed plain-text body, and no WWW-Authenticate
  // challenge; why labels the failing case.
  void expect_unauthorized(const Reply& r, const std::string& why) {
    EXPECT_EQ(r.status, 401u) << why;
    EXPECT_EQ(r.body, "unauthorized") << why;
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << why;
    EXPECT_FALSE(r.has_header("WWW-Authenticate")) << why;
  }

  // Captures log lines for the whole test, so token-leak and warning-count checks see the output
  // of every request.
  testing::LogCapture log_;
  // Shared by the route lambda and the fixture, so two owners remain once a request's own copies
  // are gone.
  std::shared_ptr<SlowProbe> probe_ = std::make_shared<SlowProbe>();
  std::unique_ptr<TestServer> server_;
};

TEST_F(RouterHttp, HealthNeedsNoTokenAndIgnoresTheBody) {
  // An empty body, broken JSON and valid JSON all get the same answer, so the body is never read.
  for (std::string body : {std::string(), std::string("not json {"), std::string(R"({"a":1})")}) {
    Reply r = send(http::verb::post, "/health", {}, body);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"ok":true})");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
  }
  // A wrong token does not matter on health, since no token check guards its group.
  Reply r = send(http::verb::post, "/health", {{"Authorization", "Bearer wrong"}});
  EXPECT_EQ(r.status, 200u);
  r = send(http::verb::get, "/health");
  // Health is registered for POST only, so GET gets 405 naming POST, with an empty body.
  EXPECT_EQ(r.status, 405u);
  EXPECT_EQ(r.header("Allow"), "POST");
  EXPECT_TRUE(r.body.empty());
}

TEST_F(RouterHttp, EveryWrongOrMissingTokenIsRefused) {
  const std::string& t = *kServerToken;
  // Same length as the token but different bytes, so this refusal cannot come from a length
  // comparison alone.
  std::string upper(t.size(), 'X');
  // Each entry is one request and one expected warning; the count check below relies on that
  // one-to-one pairing, giving 13 warnings.
  const std::vector<std::pair<std::string, Headers>> refused = {
      {"no header", {}},
      {"wrong scheme", {{"Authorization", "Basic " + t}}},
      {"scheme in capitals", {{"Authorization", "BEARER " + t}}},
      {"two spaces", {{"Authorization", "Bearer  " + t}}},
      {"wrong token", {{"Authorization", "Bearer " + upper}}},
      {"one character more", {{"Authorization", "Bearer " + t + "1"}}},
      {"one character less", {{"Authorization", "Bearer " + t.substr(1)}}},
      {"scheme alone", {{"Authorization", "Bearer"}}},
      {"scheme and space", {{"Authorization", "Bearer "}}},
      {"tab after scheme", {{"Authorization", "Bearer\t" + t}}},
      {"non-ASCII byte", {{"Authorization", "Bearer " + t + "\xe9"}}},
      {"second token", bearer(kSecondToken)},
      {"first of two headers wrong", {{"Authorization", "Bearer nope"}, {"Authorization", "Bearer " + t}}},
  };
  for (const auto& [why, headers] : refused) expect_unauthorized(send(http::verb::post, "/lint/check", headers), why);

  // The scheme's case, blanks around the value and the header name's case do not matter, while the
  // refused list shows that the spacing between scheme and token does.
  const std::vector<std::pair<std::string, Headers>> accepted = {
      {"Bearer", {{"Authorization", "Bearer " + t}}},
      {"bearer", {{"Authorization", "bearer " + t}}},
      {"blanks around", {{"Authorization", " \tBearer " + t + " \t"}}},
      {"header name case", {{"authorization", "Bearer " + t}}},
  };
  for (const auto& [why, headers] : accepted) {
    Reply r = send(http::verb::post, "/lint/check", headers);
    EXPECT_EQ(r.status, 200u) << why;
    EXPECT_EQ(r.body, "check") << why;
  }

  std::size_t warnings = 0;
  for (const auto& line : log_.lines()) {
    // No log line may contain the token, whether the request was accepted or refused.
    EXPECT_EQ(line.find(t), std::string::npos) << "token logged: " << line;
    // Each refusal logs exactly this line once and accepted requests log none, so the total must
    // equal refused.size().
    if (line == "WARN kovo_server::auth kovo-server auth rejected (missing/invalid Bearer nonce)") ++warnings;
  }
  EXPECT_EQ(warnings, refused.size());
}

TEST_F(RouterHttp, TokensDoNotCrossGroups) {
  expect_unauthorized(send(http::verb::get, "/t-doc/config", bearer(kServerToken)), "server token on doc route");
  expect_unauthorized(send(http::verb::get, "/t-notebook/status", bearer(kServerToken)), "server token on notebook");
  // The second token on a feature route is refused by the feature check, so it adds no doc or
  // notebook log line.
  expect_unauthorized(send(http::verb::post, "/lint/check", bearer(kSecondToken)), "second token on feature route");
  expect_unauthorized(send(http::verb::get, "/t-doc/config"), "no token on doc route");
  EXPECT_EQ(send(http::verb::get, "/t-doc/config", bearer(kSecondToken)).body, "config");
  EXPECT_EQ(send(http::verb::get, "/t-notebook/status", bearer(kSecondToken)).body, "status");

  auto lines = log_.lines();
  // Counts are exact: the server token on the doc route gives one mismatch, the tokenless doc
  // request one missing-header line, and the notebook route one mismatch.
  auto count = [&](const std::string& wanted) { return std::count(lines.begin(), lines.end(), wanted); };
  EXPECT_EQ(count("WARN kovo_server::routes::doc_similarity doc-similarity auth rejected error=token mismatch"), 1);
  EXPECT_EQ(count("WARN kovo_server::routes::doc_similarity doc-similarity auth rejected "
                  "error=missing Authorization header"),
            1);
  EXPECT_EQ(count("WARN kovo_server::routes::notebook notebook auth rejected error=token mismatch"), 1);
}

TEST_F(RouterHttp, MissingMethodAnswers405AfterTheTokenCheck) {
  // A method the path lacks still gets 401 without a token, so the token check runs before method
  // matching.
  expect_unauthorized(send(http::verb::get, "/lint/check"), "GET without token");
  expect_unauthorized(send(http::verb::options, "/lint/check"), "OPTIONS without token");
  for (auto method : {http::verb::get, http::verb::options, http::verb::put}) {
    Reply r = send(method, "/lint/check", bearer(kServerToken));
    EXPECT_EQ(r.status, 405u);
    EXPECT_EQ(r.header("Allow"), "POST");
    EXPECT_TRUE(r.body.empty());
  }
  Reply r = send(http::verb::post, "/t/files/abc", bearer(kServerToken));
  EXPECT_EQ(r.status, 405u);
  // Methods appear in registration order, with HEAD placed right after GET.
  EXPECT_EQ(r.header("Allow"), "GET,HEAD,DELETE,PUT");
  r = send(http::verb::delete_, "/t-doc/config", bearer(kSecondToken));
  EXPECT_EQ(r.status, 405u);
  EXPECT_EQ(r.header("Allow"), "GET,HEAD,POST");
  // Under the server token the same doc request is refused rather than answered 405.
  expect_unauthorized(send(http::verb::delete_, "/t-doc/config", bearer(kServerToken)), "doc 405 needs its token");
}

TEST_F(RouterHttp, HeadIsServedByGetWithoutBody) {
  Client client(port());
  // HEAD runs the GET handler; Content-Length reports the 7 bytes of "get:abc", while no body
  // bytes are sent.
  Reply r = client.send(http::verb::head, "/t/files/abc", bearer(kServerToken));
  EXPECT_EQ(r.status, 200u);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(r.header("Content-Length"), "7");  // "get:abc"
  // The connection is still in step after a bodiless answer.
  r = client.send(http::verb::get, "/t/files/abc", bearer(kServerToken));
  EXPECT_EQ(r.body, "get:abc");
  // /lint/check has no GET route, so HEAD has nothing to borrow and gets 405.
  EXPECT_EQ(send(http::verb::head, "/lint/check", bearer(kServerToken)).status, 405u);
}

TEST_F(RouterHttp, PathMatching) {
  const Headers auth = bearer(kServerToken);
  EXPECT_EQ(send(http::verb::post, "/t/upload/preflight", auth).body, "preflight");
  EXPECT_EQ(send(http::verb::post, "/t/upload/12345", auth).body, "version:12345");
  // Percent-escapes are decoded in the captured value, including %2F, which becomes a slash inside
  // the value instead of splitting the path.
  EXPECT_EQ(send(http::verb::post, "/t/upload/a%20b%2Fc", auth).body, "version:a b/c");
  // The query string is not part of the matched segment.
  EXPECT_EQ(send(http::verb::get, "/t/files/x?y=1", auth).body, "get:x");
  // Trailing slashes, different letter case, extra segments, an empty parameter and unknown paths
  // all miss; with or without a token the answer is a bodiless 404, so a miss never reaches a
  // token check.
  for (const char* path : {"/t/upload/", "/lint/check/", "/Lint/check", "/health/", "/HEALTH", "/t/upload/a/b",
                           "/nowhere", "/"}) {
    for (const Headers& headers : {Headers{}, auth}) {
      Reply r = send(http::verb::post, path, headers);
      EXPECT_EQ(r.status, 404u) << path;
      EXPECT_TRUE(r.body.empty()) << path;
    }
  }
}

TEST_F(RouterHttp, LargeBodyReachesHandlerWhole) {
  // 8 << 20 is 8,388,608 bytes (8 MiB); the handler must report exactly that many.
  const std::size_t size = 8u << 20;
  Reply r = send(http::verb::post, "/t/size", bearer(kServerToken), std::string(size, 'x'));
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, std::to_string(size));
}

TEST_F(RouterHttp, KeepAliveAcrossRequestsAndRefusals) {
  Client client(port());
  // Twelve requests on one connection with 200, 401, 404 and 200 in turn; each refusal or miss
  // must leave the connection readable for the next request.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(client.send(http::verb::post, "/health").status, 200u);
    EXPECT_EQ(client.send(http::verb::post, "/lint/check", {}, R"({"texts":[]})").status, 401u);
    EXPECT_EQ(client.send(http::verb::post, "/nowhere", {}, "body").status, 404u);
    EXPECT_EQ(client.send(http::verb::post, "/lint/check", bearer(kServerToken), "{}").body, "check");
  }
}

TEST_F(RouterHttp, BlockingWorkGivesValuesAndFailures) {
  Reply r = send(http::verb::post, "/t/blocking", bearer(kServerToken));
  EXPECT_EQ(r.body, "42|boom|void");
}

TEST_F(RouterHttp, JsonBodyAcceptance) {
  const std::string json = "application/json";
  const struct {
    std::optional<std::string> content_type;
    std::string body;
    unsigned status;
    std::string text;
  } cases[] = {
      {std::nullopt, R"({"lintId":"a","texts":[]})", 415, "Expected request with `Content-Type: application/json`"},
      {"text/plain", R"({"lintId":"a","texts":[]})", 415, "Expected request with `Content-Type: application/json`"},
      {json, "", 400, "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"},
      {json, R"({"lintId":"a","texts":[]}{})", 400,
       "Failed to parse the request body as JSON: trailing characters at line 1 column 26"},
      {json, R"({"lintId":"abcd"})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `texts` at line 1 column 17"},
      {json, R"({"lintId":"a","texts":["x",5]})", 422,
       "Failed to deserialize the JSON body into the target type: texts[1]: invalid type: integer `5`, expected a "
       "string at line 1 column 28"},
  };
  Client client(port());
  for (const auto& c : cases) {
    Headers headers = bearer(kServerToken);
    // Cases with no content type send no Content-Type header at all, giving the first 415.
    if (c.content_type) headers.emplace_back("Content-Type", *c.content_type);
    Reply r = client.send(http::verb::post, "/t/json", headers, c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.text);
    // Refusals are plain text whatever the request's content type.
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
  }
  Headers headers = bearer(kServerToken);
  // Media-type parameters after application/json are still accepted.
  headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  Reply r = client.send(http::verb::post, "/t/json", headers, R"({"lintId":"L1","texts":["a","b"]})");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, R"({"status":"success","result":{"count":2,"lintId":"L1"}})");
}

TEST_F(RouterHttp, BrokenChunkedBodyIsRefusedWithBufferText) {
  testing::Client client(port());
  // "zz" is not a hexadecimal chunk size, so buffering the body fails before any JSON parsing.
  const std::string raw = "POST /t/json HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + *kServerToken +
                          "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n";
  boost::asio::write(client.socket(), boost::asio::buffer(raw));
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(client.socket(), buffer, res);
  EXPECT_EQ(res.result_int(), 400u);
  // Only the prefix is fixed; the buffering error's own text follows it.
  EXPECT_TRUE(res.body().starts_with("Failed to buffer the request body: ")) << res.body();
  // The reply also asks to close the connection, since the bytes after a broken chunk cannot be
  // framed into further requests.
  EXPECT_FALSE(res.keep_alive());
}

TEST_F(RouterHttp, HandlerExceptionAnswers500AndServerGoesOn) {
  EXPECT_EQ(send(http::verb::post, "/t/throw", bearer(kServerToken)).status, 500u);
  // A second request after the 500 shows the exception did not stop the server.
  EXPECT_EQ(send(http::verb::post, "/health").status, 200u);
}

TEST_F(RouterHttp, ClientGoneCancelsBlockingWork) {
  {
    Client client(port());
    send_slow_request(client);
    // Waits until the pool task has begun, so the close below cancels running work rather than a
    // request not yet started.
    ASSERT_TRUE(eventually([&] { return probe_->started.load() == 1; }));
  }  // the client closes its connection while the task runs
  // ended rising to 1 with saw_cancel at 1 means the task finished by noticing the cancellation.
  ASSERT_TRUE(eventually([&] { return probe_->ended.load() == 1; }));
  EXPECT_EQ(probe_->saw_cancel.load(), 1);
  // The handler frame was destroyed without its Guard marked complete.
  EXPECT_TRUE(eventually([&] { return probe_->guard_cancelled.load(); }));
  // Only the fixture and the route hold the probe once the request is gone.
  EXPECT_TRUE(eventually([&] { return probe_.use_count() == 2; })) << probe_.use_count();
  EXPECT_EQ(send(http::verb::post, "/health").status, 200u);
}

// A handler that waited leaves the connection as it was: later requests on it
// are answered, and a client leaving during a later handler still cancels it.
TEST_F(RouterHttp, KeptAliveConnectionWatchesEachHandler) {
  Client client(port());
  for (int round = 0; round < 3; ++round) {
    // Handlers that waited on the pool must leave the connection usable for the next request.
    Reply waited = client.send(http::verb::post, "/t/blocking", bearer(kServerToken));
    EXPECT_EQ(waited.body, "42|boom|void") << round;
    Reply quick = client.send(http::verb::post, "/health");
    EXPECT_EQ(quick.status, 200u) << round;
  }
  send_slow_request(client);
  ASSERT_TRUE(eventually([&] { return probe_->started.load() == 1; }));
  // Closing from the client side while the slow handler's work is running must cancel it, even
  // after earlier rounds on the same connection.
  client.socket().close();
  ASSERT_TRUE(eventually([&] { return probe_->ended.load() == 1; }));
  EXPECT_EQ(probe_->saw_cancel.load(), 1);
  EXPECT_TRUE(eventually([&] { return probe_->guard_cancelled.load(); }));
}

// A request sent behind one whose handler waits is not taken for the client
// leaving: both are answered, in order.
TEST_F(RouterHttp, PipelinedRequestBehindAWaitingHandler) {
  Client client(port());
  const std::string token = "Authorization: Bearer " + *kServerToken + "\r\n";
  // Both requests go out in one write, so the second is already buffered at the server while the
  // first handler waits on the pool; those bytes must not be taken for the client leaving.
  const std::string both = "POST /t/blocking HTTP/1.1\r\nHost: x\r\n" + token + "Content-Length: 0\r\n\r\n" +
                           "POST /t/size HTTP/1.1\r\nHost: x\r\n" + token + "Content-Length: 3\r\n\r\nabc";
  asio::write(client.socket(), asio::buffer(both));
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> first;
  http::read(client.socket(), buffer, first);
  http::response<http::string_body> second;
  http::read(client.socket(), buffer, second);
  // Replies arrive in request order: the blocking trace first, then the 3-byte count.
  EXPECT_EQ(first.body(), "42|boom|void");
  EXPECT_EQ(second.body(), "3");
}

// Each connection stays on one thread, also across its handler's waits, and
// connections are spread over the runtime's threads.
TEST_F(RouterHttp, ConnectionsStayOnOneThreadAndSpreadOverThreads) {
  Client first(port());
  Client second(port());
  std::vector<std::string> threads;
  // Alternates the two connections, so each is asked twice.
  for (Client* client : {&first, &second, &first, &second}) {
    Reply r = client->send(http::verb::post, "/t/thread", bearer(kServerToken));
    ASSERT_EQ(r.status, 200u);
    auto bar = r.body.find('|');
    ASSERT_NE(bar, std::string::npos);
    // "|same" means the handler resumed on the thread it started on.
    EXPECT_EQ(r.body.substr(bar), "|same");
    threads.push_back(r.body.substr(0, bar));
  }
  // Each connection reports the same thread both times, and the two differ, which needs at least
  // two runtime threads.
  EXPECT_EQ(threads[0], threads[2]);
  EXPECT_EQ(threads[1], threads[3]);
  EXPECT_NE(threads[0], threads[1]);
}

// A new connection goes to the thread with the fewest open connections, not
// simply the next one in turn: with one connection held open and one gone,
// every fresh client is served beside nobody rather than every other one
// beside the held connection.
TEST_F(RouterHttp, NewConnectionsGoToTheLeastOccupiedThread) {
  // Sums the server's per-thread counts of open connections.
  const auto open_total = [&] {
    std::size_t total = 0;
    for (std::size_t n : server_->http().open_connections()) total += n;
    return total;
  };
  const auto thread_of = [](Client& client) {
    Reply r = client.send(http::verb::post, "/t/thread", bearer(kServerToken));
    EXPECT_EQ(r.status, 200u);
    return r.body.substr(0, r.body.find('|'));
  };
  // Held open for the whole test, occupying one thread.
  Client held(port());
  const std::string held_thread = thread_of(held);
  for (int i = 0; i < 4; ++i) {
    {
      Client fresh(port());
      // Each fresh connection must land on a thread other than the held one.
      EXPECT_NE(thread_of(fresh), held_thread) << "fresh connection " << i;
    }
    // Waits until the fresh connection's close is counted, so the next one sees only the held
    // connection open.
    ASSERT_TRUE(eventually([&] { return open_total() == 1; }));
  }
}

// The production table without flags: the paths of switched-off features do
// not exist, whatever the token (the law-link routes answer "not enabled").
TEST(RouteTable, SwitchedOffFeaturePathsAnswer404) {
  // Default state and options, so no feature flags are set.
  AppState state;
  ServerOptions options;
  int issued = 0;
  // The callback supplies the feature token; issued counts its calls, and building the table calls
  // it once.
  auto router = build_route_table(state, options, kSecondToken, [&] {
    ++issued;
    return kServerToken;
  });
  EXPECT_EQ(issued, 1);
  TestServer server(router);
  // Switched-off feature paths and an unknown path give a bodiless 404 with or without the token.
  for (const char* path : {"/sharepoint/login", "/box/users/me", "/box/upload/preflight", "/nowhere"}) {
    for (const Headers& headers : {Headers{}, bearer(kServerToken)}) {
      Reply r = testing::request(server.port(), http::verb::post, path, headers);
      EXPECT_EQ(r.status, 404u) << path;
      EXPECT_TRUE(r.body.empty()) << path;
    }
  }
  // The law-link routes answer that the feature is off, behind the token
  // check, without looking at the body.
  for (const char* path : {"/tovil/parse", "/tovil/sync"}) {
    EXPECT_EQ(testing::request(server.port(), http::verb::post, path).status, 401u) << path;
    Reply off = testing::request(server.port(), http::verb::post, path, bearer(kServerToken));
    EXPECT_EQ(off.status, 200u) << path;
    // The expected message names tovil/parse for both paths.
    EXPECT_EQ(off.body, R"({"status":"error","message":"tovil/parse called but tovil is not enabled"})") << path;
  }
  // The law-name route serves with or without --enable-law-name (the flag
  // only warms it up), behind the token check.
  EXPECT_EQ(testing::request(server.port(), http::verb::post, "/lint/law-name").status, 401u);
  // Health still answers without a token in the production table.
  Reply r = testing::request(server.port(), http::verb::post, "/health");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"ok":true})");
}

}  // namespace
}  // namespace kovo_server
