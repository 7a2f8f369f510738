// The /box routes over real HTTP, against a loopback stand-in of Box that
// also plays the token endpoint.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "box_fixtures.h"
#include "box_state.h"
#include "common/log/filter.h"
#include "common/json/reader.h"
#include "common/json/value.h"
#include "fake_box_server.h"
#include "fake_browser.h"
#include "log_capture.h"
#include "route_table.h"
#include "routes/box_integration.h"
#include "test_http.h"

namespace kovo_server {
namespace {

using kovo::box::testing::FakeBoxServer;
using kovo::box::testing::RecordedRequest;
using kovo::box::testing::json_response;
using testing::Headers;
using testing::Reply;
namespace json = kovo::json;

// Fixed clock handed to every BoxState here. Expiry headers are written relative to it, so kNow +
// 300 leaves 300 seconds, while "0" and "-5" are already past.
constexpr int64_t kNow = 1'700'000'000;
// The handler in SetUp matches this target exactly to split token-endpoint calls from Box API
// calls. box_requests and token_requests split the recorded log the same way.
constexpr std::string_view kTokenPath = "/oauth2/token";

// Decodes a reply body as JSON. On a decode failure it records a non-fatal failure that shows the
// body, and returns a default-constructed Value so the caller still receives a value.
json::Value parse(const std::string& body) {
  auto v = json::decode<json::Value>(body);
  EXPECT_TRUE(v.ok()) << body;
  return v.ok() ? *v : json::Value();
}

// Builds a file item with id and name spliced in unescaped, and the other required members filled
// with fixed values. For example, item_body("7", "a") begins
// {"id":"7","type":"file","name":"a",... . Arguments must not hold quotes or backslashes, or the
// JSON breaks.
std::string item_body(std::string_view id, std::string_view name) {
  return R"({"id":")" + std::string(id) + R"(","type":"file","name":")" + std::string(name) +
         R"(","created_at":"c","modified_at":"m","created_by":{"id":"1","type":"user","name":"U","login":"u"},)"
         R"("modified_by":{"id":"2","type":"user","name":"U","login":"u"},"owned_by":{"id":"3","type":"user","name":"U","login":"u"},"item_status":"active"})";
}

// A minimal listing or search entry whose name is "n" plus the id. For example, mini("3",
// "folder") gives {"id":"3","type":"folder","name":"n3"}.
std::string mini(std::string_view id, std::string_view type = "file") {
  return R"({"id":")" + std::string(id) + R"(","type":")" + std::string(type) + R"(","name":"n)" + std::string(id) +
         "\"}";
}

// A server over the Box route group, with Box and its token endpoint on one
// loopback stand-in. `box` answers the API requests; the token endpoint
// answers `token_reply`.
class BoxRoutes : public ::testing::Test {
 protected:
  // All four endpoints sit on the one fake server under distinct prefixes. The routes are built
  // and served before the fake's handler is installed.
  void SetUp() override {
    kovo::box::BoxEndpoints endpoints;
    // API calls reach the fake under this prefix, so tests compare recorded targets such as
    // "/2.0/files/7".
    endpoints.api_base = fake_.base("/2.0");
    // Uploads reach the fake under "/upload", for example "/upload/files/content" for a new file.
    endpoints.upload_base = fake_.base("/upload");
    endpoints.token_url = fake_.base(kTokenPath);
    endpoints.authorize_url = fake_.base("/authorize");
    AppState state;
    // The second argument, which takes the fake browser in the sign-in test, is null here. The
    // clock always returns kNow.
    state.box = std::make_shared<const BoxState>(endpoints, nullptr, [] { return kNow; });
    RouteGroup group;
    register_box_routes(group, state);
    server_ = std::make_unique<testing::TestServer>(std::move(group));
    // The lambda captures this and reads token_reply and box on each request. A test can therefore
    // reassign either between sends, and the next request sees the new value.
    fake_.set_handler([this](const RecordedRequest& r) {
      // Token requests are recognised by exact target alone and always get token_reply, whatever
      // their body. Every other target goes to box.
      if (r.target == kTokenPath) return token_reply;
      return box(r);
    });
  }

  // Sends one request to the test server. Headers default to empty, so a bare send carries no
  // credentials at all.
  Reply send(http::verb method, std::string_view target, Headers headers = {}, std::string body = {}) {
    return testing::request(server_->port(), method, target, headers, std::move(body));
  }
  // The three headers the Box routes require. The token defaults to "old", the value rejects_old
  // refuses, so creds() plus rejects_old drives the 401 path.
  static Headers creds(std::string token = "old") {
    return {{"x-box-access-token", std::move(token)}, {"x-box-client-id", "cid"}, {"x-box-client-secret", "cs"}};
  }
  // Takes the list by value and appends to the copy. The caller's list stays unchanged and can be
  // reused with a different extra header, as with h in ProactiveRefreshBelow300Seconds.
  static Headers with(Headers h, std::string name, std::string value) {
    h.emplace_back(std::move(name), std::move(value));
    return h;
  }
  // Credentials plus the JSON content type. Routes that read a JSON body answer 415 without it, as
  // BodyRejectionsComeBeforeCredentials shows.
  static Headers json_creds(std::string token = "old") { return with(creds(std::move(token)), "Content-Type", "application/json"); }
  // Recomputed from the full log on each call, in arrival order. Counts are therefore cumulative
  // across a whole test, which is why later checks add to earlier totals.
  std::vector<RecordedRequest> box_requests() {
    std::vector<RecordedRequest> out;
    for (auto& r : fake_.requests()) {
      if (r.target != kTokenPath) out.push_back(r);
    }
    return out;
  }
  // Token calls are whatever remains of the log after Box calls are removed.
  size_t token_requests() { return fake_.requests().size() - box_requests().size(); }

  // Records every request for the fixture's lifetime; nothing clears it between sends.
  FakeBoxServer fake_;
  // Default answer is a 500, so a test that never sets box sees errors rather than an accidental
  // success.
  std::function<std::string(const RecordedRequest&)> box = [](const RecordedRequest&) {
    return json_response(500, R"({"type":"error","status":500,"code":"unexpected"})");
  };
  // Default refresh result. Its "new", "r2" and 3600 are the values echoed in the x-box-new-*
  // headers when a refresh happens.
  std::string token_reply = json_response(200, R"({"access_token":"new","token_type":"bearer","refresh_token":"r2","expires_in":3600})");
  // Created in SetUp from the registered route group.
  std::unique_ptr<testing::TestServer> server_;
};

// Answers 401 to the old token and `ok` to any other.
std::function<std::string(const RecordedRequest&)> rejects_old(std::string ok) {
  // Captures ok by value so the reply outlives the caller's string. Any token other than "old",
  // including "new" from a refresh, gets ok.
  return [ok](const RecordedRequest& r) {
    if (r.header("authorization") == "Bearer old") {
      return json_response(401, R"({"type":"error","status":401,"code":"unauthorized","message":"bad token"})");
    }
    return ok;
  };
}

// Each case lacks one piece or has it empty: no headers; the token in Authorization instead of
// x-box-access-token; an empty token; an empty client id; no client secret.
TEST_F(BoxRoutes, MissingCredentialsAnswer401WithoutCallingBox) {
  const Headers cases[] = {
      {},
      {{"Authorization", "Bearer old"}, {"x-box-client-id", "cid"}, {"x-box-client-secret", "cs"}},
      {{"x-box-access-token", ""}, {"x-box-client-id", "cid"}, {"x-box-client-secret", "cs"}},
      {{"x-box-access-token", "old"}, {"x-box-client-id", ""}, {"x-box-client-secret", "cs"}},
      {{"x-box-access-token", "old"}, {"x-box-client-id", "cid"}},
  };
  // Every case must get the same plain-text 401 with no refresh headers.
  for (const Headers& h : cases) {
    Reply r = send(http::verb::get, "/box/files/7", h);
    EXPECT_EQ(r.status, 401u);
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.body, kBoxMissingCredentials);
    EXPECT_FALSE(r.has_header("x-box-new-access-token"));
  }
  // Checked after the loop: nothing reached the fake, so the credential check precedes any Box
  // call or refresh.
  EXPECT_TRUE(fake_.requests().empty());
}

// None of these requests carries credentials. Any status other than 401 therefore shows the body
// was judged before credentials: 415 for a missing content type, 400 for unparsable JSON, 422 for
// wrong types or missing members.
TEST_F(BoxRoutes, BodyRejectionsComeBeforeCredentials) {
  // No Content-Type header at all gives 415, even though the body is valid JSON.
  EXPECT_EQ(send(http::verb::put, "/box/files/7", {}, "{}").status, 415u);
  // "{" does not parse, which gives 400 rather than 422.
  EXPECT_EQ(send(http::verb::put, "/box/files/7", testing::kJsonContent, "{").status, 400u);
  // A number where the name string belongs gives 422.
  EXPECT_EQ(send(http::verb::put, "/box/files/7", testing::kJsonContent, R"({"name":5})").status, 422u);
  EXPECT_EQ(send(http::verb::post, "/box/files/7/lock", testing::kJsonContent, R"({"is_download_prevented":"x"})").status,
            422u);
  // Creating a folder without parent_id gives 422.
  EXPECT_EQ(send(http::verb::post, "/box/folders", testing::kJsonContent, R"({"name":"a"})").status, 422u);
  // A null name is refused like a missing one, so name must be a non-null string.
  EXPECT_EQ(send(http::verb::post, "/box/folders", testing::kJsonContent, R"({"name":null,"parent_id":"0"})").status,
            422u);
  // A negative search limit gives 422.
  EXPECT_EQ(send(http::verb::post, "/box/search", testing::kJsonContent, R"({"query":"a","limit":-1})").status, 422u);
  // A fractional file_size gives 422; sizes must be whole numbers.
  EXPECT_EQ(send(http::verb::post, "/box/upload/preflight", testing::kJsonContent,
                 R"({"folder_id":"0","file_name":"a","file_size":1.5})").status,
            422u);
  // A valid body without credentials reaches the 401.
  EXPECT_EQ(send(http::verb::post, "/box/folders", testing::kJsonContent, R"({"name":"a","parent_id":"0"})").status,
            401u);
  // Not one of these requests, the 401 included, reached the fake.
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(BoxRoutes, A401IsRefreshedOnceAndRetried) {
  // The first call with "old" gets a 401. The retry with the refreshed token gets the item.
  box = rejects_old(json_response(200, item_body("7", "a.docx")));
  testing::LogCapture log;
  // Raises the route module to debug so the retry message is captured.
  kovo::log::install_filter(*kovo::log::Filter::parse("info,kovo_server::routes::box_integration=debug"));
  Reply r = send(http::verb::get, "/box/files/7", with(creds(), "x-box-refresh-token", "r1"));
  // Defaults are restored right after the send, before any assertion, so the debug filter does not
  // carry into other tests.
  kovo::log::install_filter(kovo::log::Filter::defaults());
  EXPECT_EQ(r.status, 200u);
  json::Value v = parse(r.body);
  EXPECT_EQ(v.find("status")->as_string(), "success") << r.body;
  EXPECT_EQ(v.find("entry")->find("id")->as_string(), "7");
  EXPECT_TRUE(v.find("message")->is_null());
  // These three headers come from the default token_reply.
  EXPECT_EQ(r.header("x-box-new-access-token"), "new");
  EXPECT_EQ(r.header("x-box-new-refresh-token"), "r2");
  EXPECT_EQ(r.header("x-box-new-expires-in"), "3600");
  auto calls = box_requests();
  // Exactly two Box calls: the original with "old" and one retry with "new".
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].header("authorization"), "Bearer old");
  EXPECT_EQ(calls[1].header("authorization"), "Bearer new");
  EXPECT_EQ(token_requests(), 1u);
  // The refresh grant carries the request's refresh token and client.
  for (const auto& t : fake_.requests()) {
    if (t.target == kTokenPath) {
      // The form-encoded refresh grant carries the value of the request's x-box-refresh-token
      // header.
      EXPECT_NE(t.body.find("refresh_token=r1"), std::string::npos) << t.body;
    }
  }
  // The debug line is logged under the route target.
  EXPECT_TRUE(log.has(kovo::log::Level::Debug, kBoxRouteTarget, "Box API returned 401, refreshing and retrying"));
}

TEST_F(BoxRoutes, RetryRuleLimits) {
  // No refresh token: one call, the 401 text, no headers.
  box = rejects_old(json_response(200, item_body("7", "a")));
  // No x-box-refresh-token header, so no refresh is attempted.
  Reply r = send(http::verb::get, "/box/files/7", creds());
  json::Value v = parse(r.body);
  EXPECT_EQ(v.find("status")->as_string(), "error");
  EXPECT_TRUE(v.find("entry")->is_null());
  // rfind(prefix, 0) == 0 is a starts-with check. The message is the route's text followed by the
  // API error.
  EXPECT_EQ(v.find("message")->as_string().rfind("Failed to get file info: api error: status=401", 0), 0u)
      << r.body;
  EXPECT_FALSE(r.has_header("x-box-new-access-token"));
  // One Box call only; no retry without a refresh token.
  EXPECT_EQ(box_requests().size(), 1u);
  EXPECT_EQ(token_requests(), 0u);

  // 401 twice: two calls, one refresh, the second failure with the headers.
  box = [](const RecordedRequest&) { return json_response(401, R"({"type":"error","status":401})"); };
  // The reply lacks refresh_token and expires_in. Only the access-token header is then set, as the
  // checks below show.
  token_reply = json_response(200, R"({"access_token":"new","token_type":"bearer"})");
  // The failure reply still carries the new-token header, so the client can keep the refreshed
  // token.
  r = send(http::verb::delete_, "/box/files/7", with(creds(), "x-box-refresh-token", "r1"));
  EXPECT_EQ(r.body.rfind(R"({"status":"error","message":"Failed to delete file: api error: status=401)", 0), 0u)
      << r.body;
  EXPECT_EQ(r.header("x-box-new-access-token"), "new");
  EXPECT_FALSE(r.has_header("x-box-new-refresh-token"));
  EXPECT_FALSE(r.has_header("x-box-new-expires-in"));
  // One call from the first case plus the original and the retry here make 3.
  EXPECT_EQ(box_requests().size(), 3u);
  EXPECT_EQ(token_requests(), 1u);

  // 403 is never retried.
  box = [](const RecordedRequest&) { return json_response(403, R"({"type":"error","status":403})"); };
  send(http::verb::get, "/box/files/7", with(creds(), "x-box-refresh-token", "r1"));
  EXPECT_EQ(box_requests().size(), 4u);
  EXPECT_EQ(token_requests(), 1u);

  // The refresh after a 401 fails: its text, no headers, a warning.
  box = rejects_old(json_response(200, item_body("7", "a")));
  // The token endpoint now refuses the grant with 400.
  token_reply = json_response(400, R"({"error":"invalid_grant"})");
  testing::LogCapture log;
  r = send(http::verb::get, "/box/files/7", with(creds(), "x-box-refresh-token", "r1"));
  v = parse(r.body);
  EXPECT_EQ(v.find("status")->as_string(), "error");
  // The message reports the refresh failure ("oauth error"), not the 401 that triggered it.
  EXPECT_EQ(v.find("message")->as_string().rfind("Failed to get file info: oauth error", 0), 0u) << r.body;
  EXPECT_FALSE(r.has_header("x-box-new-access-token"));
  // The warning is logged under the route target, and its message starts with the fixed prefix
  // checked below.
  auto warn = log.events(kBoxRouteTarget);
  EXPECT_TRUE(std::any_of(warn.begin(), warn.end(), [](const auto& e) {
    return e.level == kovo::log::Level::Warn && e.message.rfind("Box refresh_token failed after 401: ", 0) == 0;
  }));
}

TEST_F(BoxRoutes, ProactiveRefreshBelow300Seconds) {
  // The entry id shows which token Box saw: "fresh" for the refreshed "new", "stale" for anything
  // else.
  box = [](const RecordedRequest& r) {
    return json_response(200, item_body(r.header("authorization") == "Bearer new" ? "fresh" : "stale", "a"));
  };
  Headers h = with(creds(), "x-box-refresh-token", "r1");
  // At exactly 300 seconds left the token is used as sent, with no token call.
  Reply at300 = send(http::verb::get, "/box/files/7", with(h, "x-box-token-expires-at", std::to_string(kNow + 300)));
  EXPECT_EQ(parse(at300.body).find("entry")->find("id")->as_string(), "stale");
  EXPECT_EQ(token_requests(), 0u);
  // At 299 seconds left the route refreshes first, so the one Box call already carries "new". A
  // refresh happens only when fewer than 300 seconds remain.
  Reply at299 = send(http::verb::get, "/box/files/7", with(h, "x-box-token-expires-at", std::to_string(kNow + 299)));
  EXPECT_EQ(parse(at299.body).find("entry")->find("id")->as_string(), "fresh");
  EXPECT_EQ(at299.header("x-box-new-access-token"), "new");
  EXPECT_EQ(token_requests(), 1u);
  // Expired but no refresh token: used as sent.
  Reply no_refresh = send(http::verb::get, "/box/files/7", with(creds(), "x-box-token-expires-at", "0"));
  EXPECT_EQ(parse(no_refresh.body).find("entry")->find("id")->as_string(), "stale");
  EXPECT_EQ(token_requests(), 1u);

  // Refreshed ahead and still refused: no second refresh, headers kept.
  box = [](const RecordedRequest&) { return json_response(401, R"({"type":"error","status":401})"); };
  // 100 seconds left triggers an early refresh, which is the second token call. The refreshed call
  // is still refused and is not retried.
  Reply refused = send(http::verb::get, "/box/files/7", with(h, "x-box-token-expires-at", std::to_string(kNow + 100)));
  EXPECT_EQ(parse(refused.body).find("status")->as_string(), "error");
  EXPECT_EQ(refused.header("x-box-new-access-token"), "new");
  EXPECT_EQ(token_requests(), 2u);
  // The three earlier calls plus one here make 4; a proactive refresh is not followed by a second
  // 401 refresh.
  EXPECT_EQ(box_requests().size(), 4u);

  // A failed refresh ahead of the call: no Box call, the refresh error.
  token_reply = json_response(400, R"({"error":"invalid_grant"})");
  // A negative expiry counts as past and triggers the refresh, which now fails.
  Reply failed = send(http::verb::get, "/box/files/7", with(h, "x-box-token-expires-at", "-5"));
  EXPECT_EQ(parse(failed.body).find("message")->as_string().rfind("Failed to get file info: oauth error", 0), 0u);
  EXPECT_FALSE(failed.has_header("x-box-new-access-token"));
  // The count stays at 4: when the early refresh fails, Box is not called at all.
  EXPECT_EQ(box_requests().size(), 4u);
}

TEST_F(BoxRoutes, ItemReplyCarriesTheWholeItem) {
  // Box sends only the required members.
  box = [](const RecordedRequest&) { return json_response(200, kovo::box::testing::kRequiredOnlyItem); };
  Reply r = send(http::verb::get, "/box/files/12345", creds());
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // Members come in a fixed order: status, then entry, with message last.
  EXPECT_EQ(r.body.rfind(R"({"status":"success","entry":{)", 0), 0u);
  EXPECT_NE(r.body.find(R"(},"message":null})"), std::string::npos);
  // Every named member, absent ones as null.
  json::Value entry = *parse(r.body).find("entry");
  // The entry has 43 members even though Box sent only the required ones. Named members that are
  // missing appear as null.
  EXPECT_EQ(entry.as_object().size(), 43u);
  EXPECT_TRUE(entry.find("shared_link")->is_null());
  // Unknown members follow the named ones.
  box = [](const RecordedRequest&) { return json_response(200, kovo::box::testing::item_with(R"("x_extra":[1])")); };
  r = send(http::verb::get, "/box/files/12345", creds());
  EXPECT_NE(r.body.find(R"(,"x_extra":[1]},"message":null})"), std::string::npos) << r.body;
  // Index 0 is this test's first Box request, from the first read.
  EXPECT_EQ(box_requests()[0].target, "/2.0/files/12345");

  box = [](const RecordedRequest&) {
    return json_response(404, R"({"type":"error","status":404,"code":"not_found","message":"Not Found"})");
  };
  r = send(http::verb::get, "/box/files/1", creds());
  // A Box error still answers HTTP 200. The failure is carried in the JSON status.
  EXPECT_EQ(r.status, 200u);
  // The API error text lists status, code and message, with the optional ones wrapped as
  // Some(...).
  EXPECT_EQ(r.body,
            R"x({"status":"error","entry":null,"message":"Failed to get file info: api error: status=404, code=Some(\"not_found\"), message=Some(\"Not Found\")"})x");
}

TEST_F(BoxRoutes, UpdateLockAndSharedLinkBodies) {
  box = [](const RecordedRequest&) { return json_response(200, item_body("7", "a")); };
  // An empty update asks for no change. The route reads the file with GET instead of sending a
  // PUT.
  send(http::verb::put, "/box/files/7", json_creds(), "{}");
  // A null expires_at is left out, giving only the lock access.
  send(http::verb::post, "/box/files/7/lock", json_creds(), R"({"expires_at":null})");
  // Unlocking sends a null lock.
  send(http::verb::delete_, "/box/files/7/lock", creds());
  // A permissions field is nested under shared_link.permissions.
  send(http::verb::put, "/box/files/7/shared-link", json_creds(), R"({"can_download":true})");
  // Removing the link sends a null shared_link.
  send(http::verb::delete_, "/box/files/7/shared-link", creds());
  auto calls = box_requests();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].method, "GET");  // no change asked: a read
  EXPECT_EQ(calls[1].body, R"({"lock":{"access":"lock"}})");
  EXPECT_EQ(calls[2].body, R"({"lock":null})");
  EXPECT_EQ(calls[3].body, R"({"shared_link":{"permissions":{"can_download":true}}})");
  EXPECT_EQ(calls[4].body, R"({"shared_link":null})");
}

TEST_F(BoxRoutes, SharedLinkAccessLevels) {
  box = [](const RecordedRequest&) { return json_response(200, item_body("7", "a")); };
  // The access value is matched case-sensitively; "Open" gives a 400 with plain text naming the
  // allowed values.
  Reply bad = send(http::verb::put, "/box/files/7/shared-link", json_creds(), R"({"access":"Open"})");
  EXPECT_EQ(bad.status, 400u);
  EXPECT_EQ(bad.body, "Invalid shared link access: Open. Expected one of: open, company, collaborators");
  // An empty access is refused too, and the message shows nothing between the colon and the
  // period.
  Reply empty = send(http::verb::put, "/box/files/7/shared-link", json_creds(), R"({"access":""})");
  EXPECT_EQ(empty.body, "Invalid shared link access: . Expected one of: open, company, collaborators");
  // The same bad access without credentials gives 401, not 400. Credentials are checked before the
  // access value, although the body's JSON shape is checked before both.
  Reply no_creds =
      send(http::verb::put, "/box/files/7/shared-link", testing::kJsonContent, R"({"access":"Open"})");
  EXPECT_EQ(no_creds.status, 401u);
  // None of the three refused requests reached the fake.
  EXPECT_TRUE(fake_.requests().empty());
  // The only Box call in this test is the successful one.
  Reply ok = send(http::verb::put, "/box/files/7/shared-link", json_creds(), R"({"access":"company","password":"pw"})");
  EXPECT_EQ(parse(ok.body).find("status")->as_string(), "success");
  // Access and password are placed directly under shared_link.
  EXPECT_EQ(box_requests()[0].body, R"({"shared_link":{"access":"company","password":"pw"}})");
}

TEST_F(BoxRoutes, FolderDeleteRecursiveQuery) {
  // Box answers 204 with an empty body, which still counts as success.
  box = [](const RecordedRequest&) { return json_response(204, ""); };
  struct Case {
    const char* query;
    unsigned status;
    const char* box_target;  // nullptr: no Box call
  };
  // Only the exact value "true" adds recursive=true to the Box target. "false", an absent key or
  // unrelated keys send the bare path. "TRUE", "1" or a repeated key fail query parsing with 400.
  const Case cases[] = {
      {"", 200, "/2.0/folders/5"},
      {"?recursive=false", 200, "/2.0/folders/5"},
      {"?recursive=true", 200, "/2.0/folders/5?recursive=true"},
      {"?other=1", 200, "/2.0/folders/5"},
      {"?recursive=TRUE", 400, nullptr},
      {"?recursive=1", 400, nullptr},
      {"?recursive=true&recursive=true", 400, nullptr},
  };
  for (const Case& c : cases) {
    // The count is snapshotted per case so each case checks only its own Box calls.
    const size_t before = box_requests().size();
    Reply r = send(http::verb::delete_, std::string("/box/folders/5") + c.query, creds());
    EXPECT_EQ(r.status, c.status) << c.query;
    if (c.box_target == nullptr) {
      EXPECT_EQ(r.body.rfind("Failed to deserialize query string: ", 0), 0u) << r.body;
      EXPECT_EQ(box_requests().size(), before) << c.query;
    } else {
      // Success for a delete carries no entry member.
      EXPECT_EQ(r.body, R"({"status":"success","message":null})");
      ASSERT_EQ(box_requests().size(), before + 1) << c.query;
      EXPECT_EQ(box_requests().back().target, c.box_target);
    }
  }
}

TEST_F(BoxRoutes, FolderCreateAndUpdate) {
  box = [](const RecordedRequest&) { return json_response(201, item_body("9", "new")); };
  // The unknown member "x" is dropped, and parent_id becomes a nested parent object.
  Reply r = send(http::verb::post, "/box/folders", json_creds(), R"({"name":"new","parent_id":"0","x":1})");
  EXPECT_EQ(parse(r.body).find("entry")->find("id")->as_string(), "9");
  send(http::verb::put, "/box/folders/9", json_creds(), R"({"name":"renamed"})");
  auto calls = box_requests();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].body, R"({"name":"new","parent":{"id":"0"}})");
  // Updating a folder uses PUT with only the new name.
  EXPECT_EQ(calls[1].method, "PUT");
  EXPECT_EQ(calls[1].body, R"({"name":"renamed"})");
}

TEST_F(BoxRoutes, ListingsReadEveryPage) {
  // Pages chain through next_marker: the first call gets entry 1 and m1, marker m1 gets entry 2
  // and m2, and marker m2 gets entry 3 with no next marker.
  box = [](const RecordedRequest& r) {
    if (r.target.find("marker=m2") != std::string::npos) return json_response(200, "{\"entries\":[" + mini("3") + R"(],"limit":100})");
    if (r.target.find("marker=m1") != std::string::npos) {
      return json_response(200, "{\"entries\":[" + mini("2") + R"(],"limit":100,"next_marker":"m2"})");
    }
    return json_response(200, "{\"entries\":[" + mini("1") + R"(],"limit":100,"next_marker":"m1"})");
  };
  Reply r = send(http::verb::get, "/box/list-folder-items/5", creds());
  json::Value v = parse(r.body);
  // The items from all three pages are joined in page order.
  ASSERT_EQ(v.find("items")->as_array().size(), 3u) << r.body;
  EXPECT_EQ(v.find("items")->as_array()[2].find("id")->as_string(), "3");
  EXPECT_TRUE(v.find("message")->is_null());
  auto calls = box_requests();
  ASSERT_EQ(calls.size(), 3u);
  // Every page, the first included, is requested with limit=100.
  for (const auto& c : calls) EXPECT_NE(c.target.find("limit=100"), std::string::npos) << c.target;
  EXPECT_EQ(calls[0].target.rfind("/2.0/folders/5/items?", 0), 0u);

  // A marker that repeats ends the listing instead of looping.
  box = [](const RecordedRequest&) { return json_response(200, "{\"entries\":[" + mini("1") + R"(],"limit":100,"next_marker":"same"})"); };
  // The root listing reads folder 0.
  r = send(http::verb::get, "/box/list-root-items", creds());
  EXPECT_EQ(parse(r.body).find("status")->as_string(), "success");
  // Three earlier calls plus two here make 5: the first page, then one call with marker "same".
  // Its reply repeats the marker, which ends the listing.
  EXPECT_EQ(box_requests().size(), 5u);
  // Index 3 is this listing's first call, and it shows the root maps to folder 0.
  EXPECT_NE(box_requests()[3].target.find("/folders/0/items"), std::string::npos);

  // A failing page: an empty list and the message.
  box = [](const RecordedRequest& r) {
    // The second page fails while the first succeeds.
    if (r.target.find("marker=m1") != std::string::npos) return json_response(500, R"({"type":"error","status":500})");
    return json_response(200, "{\"entries\":[" + mini("1") + R"(],"limit":100,"next_marker":"m1"})");
  };
  r = send(http::verb::get, "/box/list-folder-items/5", creds());
  // A failure on any page yields an empty items list, not the entries read so far.
  EXPECT_EQ(r.body.rfind(R"({"status":"error","items":[],"message":"Failed to list folder items: )", 0), 0u) << r.body;
}

// Builds one history page with count entries, ids v0 to v(count-1), and the given total_count. For
// example, versions_page(3, 3) gives three entries and total_count 3.
std::string versions_page(uint64_t total, size_t count) {
  std::string out = R"({"entries":[)";
  for (size_t i = 0; i < count; ++i) out += std::string(i ? "," : "") + R"({"id":"v)" + std::to_string(i) + R"(","type":"file_version"})";
  return out + R"(],"limit":1000,"offset":0,"total_count":)" + std::to_string(total) + "}";
}

TEST_F(BoxRoutes, FileVersionsGainTheCurrentVersion) {
  // The file's file_version is "cur", and modified_by carries an extra member "x".
  const std::string file = R"({"id":"7","type":"file","name":"a.docx","size":10,"created_at":"c","modified_at":"m",)"
                           R"("created_by":{"id":"1","type":"user","name":"U","login":"u"},"modified_by":{"id":"2","type":"user","name":"U","login":"u","x":1},)"
                           R"("owned_by":{"id":"3","type":"user","name":"U","login":"u"},"item_status":"active",)"
                           R"("file_version":{"id":"cur","type":"file_version","sha1":"s"}})";
  // History requests contain "/versions"; any other target is the file read.
  box = [file](const RecordedRequest& r) {
    if (r.target.find("/versions") != std::string::npos) return json_response(200, versions_page(3, 3));
    return json_response(200, file);
  };
  Reply r = send(http::verb::get, "/box/list-file-versions/7", creds());
  json::Value v = parse(r.body);
  // Three history entries plus the current version make 4, and total_count is raised from 3 to 4
  // to match.
  ASSERT_EQ(v.find("versions")->as_array().size(), 4u) << r.body;
  EXPECT_EQ(v.find("total_count")->as_unsigned(), 4u);
  // The current version is placed first.
  const json::Value& head = v.find("versions")->as_array()[0];
  EXPECT_EQ(head.find("id")->as_string(), "cur");
  EXPECT_EQ(head.find("type")->as_string(), "file_version");
  // The head takes its name and modified_by from the file, extra member included, while created_at
  // stays null.
  EXPECT_EQ(head.find("name")->as_string(), "a.docx");
  EXPECT_TRUE(head.find("created_at")->is_null());
  EXPECT_EQ(head.find("modified_by")->find("x")->as_unsigned(), 1u);

  // The file read fails: the history alone and one warning.
  box = [](const RecordedRequest& r) {
    if (r.target.find("/versions") != std::string::npos) return json_response(200, versions_page(1, 1));
    return json_response(404, R"({"type":"error","status":404})");
  };
  // The capture must exist before the send to catch the warning.
  testing::LogCapture log;
  r = send(http::verb::get, "/box/list-file-versions/7", creds());
  v = parse(r.body);
  EXPECT_EQ(v.find("status")->as_string(), "success");
  // When the file read fails, the history is returned alone and total_count is left at Box's 1.
  EXPECT_EQ(v.find("versions")->as_array().size(), 1u);
  EXPECT_EQ(v.find("total_count")->as_unsigned(), 1u);
  // This warning is logged under the BoxState target, not the route target.
  auto warned = log.find(kBoxStateTarget,
                         "list_file_versions: failed to fetch current file info; returning history only (latest "
                         "version will be missing from list)");
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->level, kovo::log::Level::Warn);

  // The history fails: the error, 0 versions.
  box = [](const RecordedRequest&) { return json_response(404, R"({"type":"error","status":404})"); };
  r = send(http::verb::get, "/box/list-file-versions/7", creds());
  // When the history read fails, the reply has an empty list and a total of 0, not null.
  EXPECT_EQ(r.body.rfind(R"({"status":"error","versions":[],"total_count":0,"message":"Failed to list file versions: )", 0), 0u)
      << r.body;
}

TEST_F(BoxRoutes, CurrentUser) {
  box = [](const RecordedRequest&) {
    return json_response(200, R"({"id":"u1","type":"user","name":"N","login":"l","avatar_url":null,"space_used":5})");
  };
  Reply r = send(http::verb::get, "/box/users/me", creds());
  // The user object is passed through member for member, null avatar_url included.
  EXPECT_EQ(r.body,
            R"({"status":"success","user":{"id":"u1","type":"user","name":"N","login":"l","avatar_url":null,"space_used":5},"message":null})");
  // A user without id, name or login fails to decode, giving an error with user null.
  box = [](const RecordedRequest&) { return json_response(200, R"({"type":"user"})"); };
  r = send(http::verb::get, "/box/users/me", creds());
  EXPECT_EQ(r.body.rfind(R"({"status":"error","user":null,"message":"Failed to get current user: )", 0), 0u) << r.body;
}

TEST_F(BoxRoutes, SearchKeepsFilesAndFolders) {
  box = [](const RecordedRequest&) {
    // A file, a web_link and a folder in one page.
    return json_response(200, "{\"entries\":[" + mini("1") + "," + mini("2", "web_link") + "," + mini("3", "folder") +
                                  R"(],"total_count":3,"limit":30,"offset":0})");
  };
  // The unknown member "extra" is ignored, and the query contains a space and non-ASCII text.
  Reply r = send(http::verb::post, "/box/search", json_creds(), R"({"query":"契約 書","extra":1})");
  json::Value v = parse(r.body);
  // The web_link is dropped; files and folders are kept in order.
  ASSERT_EQ(v.find("items")->as_array().size(), 2u) << r.body;
  EXPECT_EQ(v.find("items")->as_array()[0].find("id")->as_string(), "1");
  EXPECT_EQ(v.find("items")->as_array()[1].find("id")->as_string(), "3");
  // total_count is Box's value of 3, not the 2 items kept.
  EXPECT_EQ(v.find("total_count")->as_unsigned(), 3u);
  // The query is sent as percent-encoded UTF-8 with the space as "+", and scope=user_content is
  // appended. No limit or offset is sent when the body gives none.
  EXPECT_EQ(box_requests()[0].target, "/2.0/search?query=%E5%A5%91%E7%B4%84+%E6%9B%B8&scope=user_content");
  send(http::verb::post, "/box/search", json_creds(), R"({"query":"","limit":0,"offset":null})");
  // An empty query is still sent, limit 0 is forwarded, and the null offset is left out.
  EXPECT_EQ(box_requests()[1].target, "/2.0/search?query=&scope=user_content&limit=0");

  box = [](const RecordedRequest&) { return json_response(400, R"({"type":"error","status":400})"); };
  r = send(http::verb::post, "/box/search", json_creds(), R"({"query":"a"})");
  EXPECT_EQ(r.body.rfind(R"({"status":"error","items":[],"total_count":null,"message":"Failed to search items: )", 0), 0u)
      << r.body;
}

TEST_F(BoxRoutes, PreflightOutcomes) {
  box = [](const RecordedRequest& r) {
    // The fake picks its answer by looking for the file name inside the request body.
    if (r.body.find("\"taken\"") != std::string::npos) {
      // Here conflicts is a single object rather than an array.
      return json_response(409, R"({"type":"error","status":409,"code":"item_name_in_use","context_info":{"conflicts":{"id":"55","sha1":"ab"}}})");
    }
    if (r.body.find("\"nosha\"") != std::string::npos) {
      // Here conflicts is an array whose sha1 is a number, and Box's code is "x".
      return json_response(409, R"({"type":"error","status":409,"code":"x","context_info":{"conflicts":[{"id":"56","sha1":1}]}})");
    }
    if (r.body.find("\"empty\"") != std::string::npos) {
      return json_response(409, R"({"type":"error","status":409,"context_info":{"conflicts":[]}})");
    }
    return json_response(200, "{}");
  };
  // Each check targets folder 0 with file_size 0 and a comment.
  auto preflight = [&](std::string name) {
    return send(http::verb::post, "/box/upload/preflight", json_creds(),
                R"({"folder_id":"0","file_name":")" + name + R"(","file_size":0,"comment":"x"})")
        .body;
  };
  EXPECT_EQ(preflight("free"), R"({"status":"success","message":"Upload is allowed"})");
  EXPECT_EQ(preflight("taken"),
            R"({"status":"conflict","message":"File name already exists in this folder","conflict":{"existing_file_id":"55","sha1":"ab","error_code":"item_name_in_use"}})");
  // A non-string sha1 becomes null. error_code still reads "item_name_in_use" although Box sent
  // code "x".
  EXPECT_EQ(preflight("nosha"),
            R"({"status":"conflict","message":"File name already exists in this folder","conflict":{"existing_file_id":"56","sha1":null,"error_code":"item_name_in_use"}})");
  // A 409 with an empty conflicts list is an error, not a conflict.
  EXPECT_EQ(preflight("empty").rfind(R"({"status":"error","message":"Preflight check failed: api error: status=409)", 0), 0u);
  // The preflight reaches Box as an OPTIONS request.
  EXPECT_EQ(box_requests()[0].method, "OPTIONS");

  Reply version = send(http::verb::post, "/box/upload/7/preflight", json_creds(), R"({"file_size":3})");
  EXPECT_EQ(version.body, R"({"status":"success","message":"Version upload is allowed"})");
  // For a version preflight, a 409 with a conflict is reported as an error, not as a conflict.
  box = [](const RecordedRequest&) { return json_response(409, R"({"type":"error","status":409,"context_info":{"conflicts":{"id":"1"}}})"); };
  version = send(http::verb::post, "/box/upload/7/preflight", json_creds(), R"({"file_size":3})");
  EXPECT_EQ(version.body.rfind(R"({"status":"error","message":"Preflight check failed: api error: status=409)", 0), 0u)
      << version.body;
  // The version preflight targets the file's content path.
  EXPECT_EQ(box_requests().back().target, "/2.0/files/7/content");
}

TEST_F(BoxRoutes, UploadContentMustBeStrictBase64) {
  box = [](const RecordedRequest&) { return json_response(201, "{\"entries\":[" + item_body("77", "a.txt") + "]}"); };
  auto upload = [&](std::string content, Headers h) {
    return send(http::verb::post, "/box/upload", h, R"({"folder_id":"0","file_name":"a.txt","content":")" + content + "\"}");
  };
  // "QUI" lacks its padding and is refused before any Box call.
  Reply r = upload("QUI", json_creds());
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(r.body, "Invalid base64 content: Invalid padding");
  // '*' is symbol 42 at offset 2.
  r = upload("QU*D", json_creds());
  EXPECT_EQ(r.body, "Invalid base64 content: Invalid symbol 42, offset 2.");
  // The JSON escape decodes to a newline, symbol 10, at offset 4; whitespace is not skipped.
  r = upload("QUJD\\n", json_creds());
  EXPECT_EQ(r.body, "Invalid base64 content: Invalid symbol 10, offset 4.");
  // The client secret is missing.
  Headers no_secret = {{"x-box-access-token", "old"}, {"x-box-client-id", "cid"}, {"Content-Type", "application/json"}};
  // Invalid content without a full set of credentials gets 401, so credentials are checked before
  // the base64.
  EXPECT_EQ(upload("QUI", no_secret).status, 401u);
  EXPECT_TRUE(fake_.requests().empty());

  // "QUJD" decodes to the three bytes "ABC".
  r = upload("QUJD", json_creds());
  EXPECT_EQ(r.body, R"({"status":"success","file_id":"77","file_name":"a.txt","message":null,"conflict":null})");
  auto call = box_requests().at(0);
  EXPECT_EQ(call.target, "/upload/files/content");
  // The multipart part carries the decoded bytes, not the base64 text.
  EXPECT_NE(call.body.find("\r\n\r\nABC\r\n"), std::string::npos) << call.body;
}

// The reply names the item as Box reports it, an empty name included.
TEST_F(BoxRoutes, UploadReplyWritesTheItemsName) {
  struct Case {
    std::string name;
    std::string file_name;
  };
  // Each case pairs the name Box reports with the JSON literal expected in the reply.
  const std::vector<Case> cases = {{"a.txt", R"("a.txt")"}, {"", R"("")"}, {" ", R"(" ")"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // c is captured by reference, which stays valid while this iteration sends its requests.
    box = [&c](const RecordedRequest&) { return json_response(201, "{\"entries\":[" + item_body("77", c.name) + "]}"); };
    // The requested file_name "x" never shows up in the reply; Box's name is used instead.
    Reply r = send(http::verb::post, "/box/upload", json_creds(), R"({"folder_id":"0","file_name":"x","content":"QUJD"})");
    EXPECT_EQ(r.body, R"({"status":"success","file_id":"77","file_name":)" + c.file_name + R"(,"message":null,"conflict":null})");
    // The version upload for file 77 reports the name the same way.
    r = send(http::verb::post, "/box/upload/77", json_creds(), R"({"file_name":"x","content":"QUJD"})");
    EXPECT_EQ(r.body, R"({"status":"success","file_id":"77","file_name":)" + c.file_name + R"(,"message":null,"conflict":null})");
  }
}

TEST_F(BoxRoutes, UploadConflictsAndRetry) {
  box = [](const RecordedRequest&) {
    // Here the conflicts come as an array.
    return json_response(409, R"({"type":"error","status":409,"code":"item_name_in_use","context_info":{"conflicts":[{"id":"123","sha1":"abc"}]}})");
  };
  // Empty content is valid base64 and reaches Box.
  Reply r = send(http::verb::post, "/box/upload", json_creds(), R"({"folder_id":"0","file_name":"a","content":""})");
  json::Value v = parse(r.body);
  EXPECT_EQ(v.find("status")->as_string(), "error");
  EXPECT_TRUE(v.find("file_id")->is_null());
  EXPECT_EQ(v.find("message")->as_string().rfind("Failed to upload file: ", 0), 0u);
  // An upload error still carries the conflict details.
  EXPECT_NE(r.body.find(R"("conflict":{"existing_file_id":"123","sha1":"abc","error_code":"item_name_in_use"}})"),
            std::string::npos)
      << r.body;

  // A 401 with a refresh token: the same bytes again with the new token.
  box = rejects_old(json_response(201, "{\"entries\":[" + item_body("8", "v.txt") + "]}"));
  // The route re-sends the upload after refreshing.
  r = send(http::verb::post, "/box/upload/8", with(json_creds(), "x-box-refresh-token", "r1"),
           R"({"file_name":"v.txt","content":"QUJD"})");
  EXPECT_EQ(r.body, R"({"status":"success","file_id":"8","file_name":"v.txt","message":null,"conflict":null})");
  EXPECT_EQ(r.header("x-box-new-access-token"), "new");
  auto calls = box_requests();
  // One call from the conflict case plus the refused attempt and the retry make 3.
  ASSERT_EQ(calls.size(), 3u);
  // calls[1] is the first attempt, which is refused for "old".
  EXPECT_EQ(calls[1].target, "/upload/files/8/content");
  EXPECT_NE(calls[1].body.find("\r\n\r\nABC\r\n"), std::string::npos);
  // The retry sends the same decoded bytes again.
  EXPECT_NE(calls[2].body.find("\r\n\r\nABC\r\n"), std::string::npos);
}

TEST_F(BoxRoutes, DownloadAnswers) {
  // http_response echoes the requested target as the body, so each reply shows what the route
  // asked Box for.
  box = [](const RecordedRequest& r) {
    if (r.target.find("/files/404") != std::string::npos) return json_response(404, R"({"type":"error","status":404})");
    return kovo::box::testing::http_response(200, r.target);
  };
  Reply r = send(http::verb::get, "/box/download-file/7", creds());
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r.body, "/2.0/files/7/content");
  // Only version is forwarded; foo is dropped.
  r = send(http::verb::get, "/box/download-file/7?version=12345&foo=bar", creds());
  EXPECT_EQ(r.body, "/2.0/files/7/content?version=12345");
  // An empty version is still forwarded.
  r = send(http::verb::get, "/box/download-file/7?version=", creds());
  EXPECT_EQ(r.body, "/2.0/files/7/content?version=");
  const size_t before = box_requests().size();
  // A repeated version key gives 400 without credentials, because the query is parsed before the
  // credential check.
  r = send(http::verb::get, "/box/download-file/7?version=1&version=2", {});
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(r.body.rfind("Failed to deserialize query string: ", 0), 0u);
  EXPECT_EQ(send(http::verb::get, "/box/download-file/7", {}).status, 401u);
  EXPECT_EQ(box_requests().size(), before);
  // Download errors come back as a plain-text 500, unlike the JSON routes.
  r = send(http::verb::get, "/box/download-file/404", creds());
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.body.rfind("Failed to download file: api error: status=404", 0), 0u) << r.body;
}

TEST_F(BoxRoutes, TokenRoutes) {
  const Headers client = {{"x-box-client-id", "cid"}, {"x-box-client-secret", "cs"}, {"Content-Type", "application/json"}};
  auto refresh = [&](std::string body, const Headers& h) {
    return send(http::verb::post, "/box/refresh-access-token", h, std::move(body)).body;
  };
  // The shared prefix of every failure reply; message follows.
  const std::string kFailure = R"({"status":"error","access_token":"","refresh_token":null,"expires_in_seconds":null,"message":)";
  // The empty-token check comes before the client-header check, since these headers lack both
  // client values.
  EXPECT_EQ(refresh(R"({"refresh_token":""})", testing::kJsonContent), kFailure + R"("refresh_token is empty"})");
  EXPECT_EQ(refresh(R"({"refresh_token":"r"})", testing::kJsonContent),
            kFailure + R"("Missing X-Box-Client-Id / X-Box-Client-Secret headers"})");
  // A body without refresh_token gives 422.
  EXPECT_EQ(send(http::verb::post, "/box/refresh-access-token", client, "{}").status, 422u);
  token_reply = json_response(200, R"({"access_token":"a2","token_type":"bearer","expires_in":60})");
  // A single space is not empty and is sent form-encoded as "+".
  Reply ok = send(http::verb::post, "/box/refresh-access-token", client, R"({"refresh_token":" "})");
  // The token reply has no refresh_token, so it is null, and expires_in becomes
  // expires_in_seconds.
  EXPECT_EQ(ok.body, R"({"status":"success","access_token":"a2","refresh_token":null,"expires_in_seconds":60,"message":null})");
  // This route reports tokens in its body, never in the x-box-new-* headers.
  EXPECT_FALSE(ok.has_header("x-box-new-access-token"));
  EXPECT_NE(fake_.requests().back().body.find("refresh_token=+"), std::string::npos) << fake_.requests().back().body;
  token_reply = json_response(400, R"({"error":"invalid_grant"})");
  EXPECT_EQ(refresh(R"({"refresh_token":"r"})", client).rfind(kFailure + R"("Failed to refresh access token: oauth error)", 0), 0u);

  // The sign-in route reads no body and needs both client headers.
  Reply sign_in = send(http::verb::post, "/box/get-access-token", {{"Content-Type", "text/plain"}}, "not json");
  EXPECT_EQ(sign_in.body, kFailure + R"("Missing X-Box-Client-Id / X-Box-Client-Secret headers"})");
}

// Mounted in the route table: "Authorization" carries the server's token
// for its check, and the Box token rides in its own header.
TEST_F(BoxRoutes, MountedBehindTheServerToken) {
  // The entry id echoes the Authorization header Box received.
  box = [](const RecordedRequest& r) { return json_response(200, item_body(r.header("authorization"), "a")); };
  AppState state;
  kovo::box::BoxEndpoints endpoints;
  endpoints.api_base = fake_.base("/2.0");
  // Only the API base is set for this mounted server.
  state.box = std::make_shared<const BoxState>(endpoints, nullptr, [] { return kNow; });
  // A 64-character value returned by the token getter passed to build_route_table.
  const SharedToken server_token = std::make_shared<const std::string>(std::string(64, '1'));
  auto router = build_route_table(state, ServerOptions{}, std::make_shared<const std::string>(std::string(64, '2')),
                                  [&] { return server_token; });
  testing::TestServer server(router);
  // Box credentials alone are refused with 401 before any Box call.
  Reply refused = testing::request(server.port(), http::verb::get, "/box/files/7", creds());
  EXPECT_EQ(refused.status, 401u);
  EXPECT_TRUE(fake_.requests().empty());
  // The server token goes in Authorization, and the Box token goes in x-box-access-token.
  Reply r = testing::request(server.port(), http::verb::get, "/box/files/7",
                             with(creds("box-token"), "Authorization", "Bearer " + *server_token));
  // Box receives the Box token, not the server token.
  EXPECT_EQ(parse(r.body).find("entry")->find("id")->as_string(), "Bearer box-token") << r.body;
}

TEST(BoxSignInRoute, TheLoopbackSignInAnswersTheTokens) {
  FakeBoxServer token_server;
  // Sets the one reply this fake gives to the code exchange.
  token_server.reply(json_response(200, R"({"access_token":"AT","token_type":"bearer","refresh_token":"RT","expires_in":3600})"));
  const uint16_t port = kovo::box::testing::free_port();
  // The browser's single step answers with a GET to /callback carrying code c1 and the state it
  // was handed.
  auto browser = std::make_shared<kovo::box::testing::FakeBrowser>(
      port, std::vector<kovo::box::testing::FakeBrowser::Step>{[](const std::string& state) {
        return kovo::box::testing::get("/callback?code=c1&state=" + state);
      }});
  kovo::box::BoxEndpoints endpoints;
  endpoints.token_url = token_server.base(kTokenPath);
  endpoints.authorize_url = token_server.base("/authorize");
  // The redirect points at the fake browser's port.
  endpoints.redirect_url = "http://127.0.0.1:" + std::to_string(port) + "/callback";
  AppState state;
  state.box = std::make_shared<const BoxState>(endpoints, browser, [] { return kNow; });
  RouteGroup group;
  register_box_routes(group, state);
  testing::TestServer server(std::move(group));
  const Headers client = {{"x-box-client-id", "cid"}, {"x-box-client-secret", "cs"}, {"Content-Type", "text/plain"}};
  // The body is ignored, so non-JSON text is accepted.
  Reply r = testing::request(server.port(), http::verb::post, "/box/get-access-token", client, "ignored, not JSON");
  // The test waits for the browser to finish before checking what it opened.
  browser->join();
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"status":"success","access_token":"AT","refresh_token":"RT","expires_in_seconds":3600,"message":null})");
  EXPECT_FALSE(r.has_header("x-box-new-access-token"));
  // The opened URL begins at the authorize endpoint and carries the client id.
  EXPECT_EQ(browser->opened.rfind(token_server.base("/authorize?"), 0), 0u) << browser->opened;
  EXPECT_NE(browser->opened.find("client_id=cid"), std::string::npos);
  // The token exchange sends the code returned through the callback.
  EXPECT_NE(token_server.only_request().body.find("code=c1"), std::string::npos);
}

TEST(BoxRoutesMount, AbsentWithoutTheFlag) {
  RouteGroup group;
  // A default AppState has no box, so no routes are added.
  register_box_routes(group, AppState{});
  EXPECT_TRUE(group.empty());
  AppState state;
  // A default-constructed BoxState is enough for the routes to be mounted.
  state.box = std::make_shared<const BoxState>();
  RouteGroup mounted;
  register_box_routes(mounted, state);
  testing::TestServer server(std::move(mounted));
  // An unknown path under /box gives 404.
  EXPECT_EQ(testing::request(server.port(), http::verb::get, "/box/nothing").status, 404u);
  // A known path gives 401 when credentials are missing.
  EXPECT_EQ(testing::request(server.port(), http::verb::get, "/box/list-root-items").status, 401u);
}

}  // namespace
}  // namespace kovo_server
