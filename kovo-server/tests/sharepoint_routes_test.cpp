// The /sharepoint routes over real HTTP: the whole route table of a server
// started with the SharePoint flag, behind its bearer check, against a
// loopback stand-in of Graph that also plays the identity platform.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json/reader.h"
#include "common/json/value.h"
#include "common/url/form.h"
#include "common/url/url.h"
#include "fake_graph_server.h"
#include "route_table.h"
#include "routes/sharepoint_integration.h"
#include "sharepoint_state.h"
#include "test_http.h"

namespace kovo_server {
namespace {

using sharepoint::testing::FakeServer;
using sharepoint::testing::RawRequest;
using sharepoint::testing::json_reply;
using testing::Headers;
using testing::Reply;
namespace json = kovo::json;

// The fake answers requests to this target with token_reply, whatever method they use.
// graph_requests leaves them out, and token_requests counts them. The path lies under the
// authority, which settings() sets to the fake's root.
constexpr std::string_view kTokenPath = "/organizations/oauth2/v2.0/token";
// This is a bare DriveItem with only id and name. The exact `item` reply in the per-route test
// shows that the route writes every field Graph left out as an empty string, zero, an empty user
// or null.
constexpr char kItem[] = R"({"id":"it-1","name":"a.docx"})";
// A site answer. The route's reply adds "description":null, as the `site` string in the per-route
// test shows.
constexpr char kSite[] = R"({"id":"site-1","name":"n","displayName":"D","webUrl":"https://x/sites/n"})";

// Decodes a body for comparison by value, so key order and spacing in a JSON body do not matter.
// If the body does not decode, it records a non-fatal failure that names the body and returns a
// default Value, so the test goes on and fails on its own checks.
json::Value parse(const std::string& body) {
  auto v = json::decode<json::Value>(body);
  EXPECT_TRUE(v.ok()) << body;
  return v.ok() ? *v : json::Value();
}

// Whole seconds since the Unix epoch. Tests add a small margin to it, such as 60 or 10, to build
// an x-sharepoint-token-expires-at value that the route treats as due for renewal.
int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Returns the value of the first pair named `key` in the URL's query, as form_parse splits it. It
// returns an empty string when the URL does not parse, has no query or lacks the key.
std::string query_value(std::string_view url, std::string_view key) {
  auto parsed = kovo::url::parse_url(url);
  for (auto& [k, v] : kovo::url::form_parse(parsed && parsed->query ? *parsed->query : "")) {
    if (k == key) return v;
  }
  return {};
}

// A browser that answers the sign-in's loopback callback with a code.
class CallbackBrowser : public sharepoint::BrowserLauncher {
 public:
  // Joins each thread that open started, so no callback request is still running when the browser
  // is destroyed.
  ~CallbackBrowser() override {
    for (auto& t : threads_) t.join();
  }
  // Plays the user's browser after a sign-in. It reads redirect_uri and state from the sign-in URL
  // and sends GET "/?code=the-code&state=<state>" back to the redirect port. The request goes out
  // on its own thread, so open returns at once while the callback is delivered.
  std::optional<std::string> open(const std::string& url) override {
    std::string redirect = query_value(url, "redirect_uri");
    std::string state = query_value(url, "state");
    // The callback goes to the redirect URI's port, which is where the sign-in listens on
    // loopback.
    uint16_t port = *kovo::url::parse_url(redirect)->port_or_default();
    // Port and state are captured by value, because the locals of open are gone by the time the
    // thread runs.
    threads_.emplace_back([port, state] {
      testing::request(port, http::verb::get, "/?code=the-code&state=" + state);
    });
    return std::nullopt;
  }

 private:
  // One thread per call of open. All of them are joined in the destructor.
  std::vector<std::thread> threads_;
};

// Fixture that serves the full route table over loopback HTTP against a fake Graph and token
// endpoint. Members are destroyed in reverse order: server_ first, then fake_, then token_reply
// and graph. So fake_ is gone before the two members its handler reads.
class SharePointRoutes : public ::testing::Test {
 protected:
  // Each test starts with the integration on, client id "client-1" and every endpoint pointed at
  // the fake. Tests that need another setup call start again.
  void SetUp() override { start(make_sharepoint_state(true, "client-1", settings())); }

  // The Graph base and the authority share the fake's root. So Graph calls arrive under
  // "/v1.0/..." and token requests arrive at kTokenPath, and both reach the one handler in fake_.
  sharepoint::SharePointSettings settings() const {
    sharepoint::SharePointSettings s;
    s.graph_base_url = fake_.base() + "/v1.0";
    s.authority = fake_.base();
    return s;
  }

  // Destroys the running server before building the next one. The route table gets SharePoint
  // routes only when the state is non-null, so start(nullptr) builds a server without them. The
  // token provider always yields "server-token", the bearer that post adds.
  void start(std::shared_ptr<sharepoint::SharePointState> state) {
    server_.reset();
    AppState app;
    app.sharepoint = std::move(state);
    ServerOptions options;
    options.enable_sharepoint = app.sharepoint != nullptr;
    auto router = build_route_table(app, options, std::make_shared<const std::string>("second"),
                                    [] { return std::make_shared<const std::string>("server-token"); });
    server_ = std::make_unique<testing::TestServer>(router);
  }

  // Adds the server's bearer to every request so the route table's own check passes. Headers are
  // taken by value, so the caller's list is left unchanged.
  Reply post(std::string_view target, std::string body, Headers headers) {
    headers.emplace_back("Authorization", "Bearer server-token");
    return testing::request(server_->port(), http::verb::post, target, headers, std::move(body));
  }
  // A JSON request with the access token "AT".
  Reply call(std::string_view path, std::string body, Headers extra = {}) {
    // Extra headers go after the JSON type and the access token. This is how tests add a refresh
    // token and an expiry.
    Headers h = {{"Content-Type", "application/json"}, {"x-sharepoint-access-token", "AT"}};
    for (auto& e : extra) h.push_back(e);
    return post(path, std::move(body), h);
  }
  // Every request the fake saw except those to the token endpoint, in arrival order. Tests compare
  // its size before and after a call to pick out the one Graph request a route made.
  std::vector<RawRequest> graph_requests() {
    std::vector<RawRequest> out;
    for (auto& r : fake_.requests()) {
      if (r.target != kTokenPath) out.push_back(r);
    }
    return out;
  }
  // Token-endpoint requests counted as all requests minus Graph requests.
  size_t token_requests() { return fake_.requests().size() - graph_requests().size(); }
  // Drive prefix for site "s", which every drive route in these tests uses.
  std::string d() const { return "/v1.0/sites/s/drive/"; }

  // The default Graph handler answers 500 with code "unexpected", so a test that reaches Graph
  // without setting a handler gets an error. The fake reads `graph` at each request, so a new
  // assignment takes effect from the next call.
  std::function<std::string(const RawRequest&)> graph = [](const RawRequest&) {
    return json_reply(500, R"({"error":{"code":"unexpected","message":"no handler"}})");
  };
  // The default renewal answer. Tests look for AT2, RT2 and 1800 in the x-sharepoint-new-*
  // headers.
  std::string token_reply = json_reply(200, R"({"access_token":"AT2","refresh_token":"RT2","expires_in":1800})");
  // Splits requests by target: the token path gets token_reply, and everything else goes to graph.
  FakeServer fake_{[this](const RawRequest& r) {
    if (r.target == kTokenPath) return token_reply;
    return graph(r);
  }};
  std::unique_ptr<testing::TestServer> server_;
};

// The 23 paths the integration is expected to mount. The two mounting tests go through all of
// them.
constexpr std::string_view kAllPaths[] = {
    "/sharepoint/login", "/sharepoint/list-sites", "/sharepoint/get-site-by-path", "/sharepoint/get-site-by-id",
    "/sharepoint/list-root-items", "/sharepoint/list-folder-items", "/sharepoint/list-file-versions",
    "/sharepoint/search-items", "/sharepoint/download-file", "/sharepoint/upload-file",
    "/sharepoint/upload-file-version", "/sharepoint/delete-file", "/sharepoint/delete-folder",
    "/sharepoint/update-file", "/sharepoint/update-folder", "/sharepoint/create-folder",
    "/sharepoint/download-file-version", "/sharepoint/get-me", "/sharepoint/checkout-file",
    "/sharepoint/checkin-file", "/sharepoint/create-sharing-link", "/sharepoint/delete-sharing-link",
    "/sharepoint/search-items-advanced"};

// make_sharepoint_state returns null when the flag is off, when no client id is given, and for the
// empty id and the other id listed here. A server built with no state answers 404 on every path
// even with the server bearer, and the fake is never contacted.
TEST_F(SharePointRoutes, WithoutTheIntegrationNoPathIsMounted) {
  EXPECT_EQ(make_sharepoint_state(false, "client-1"), nullptr);
  EXPECT_EQ(make_sharepoint_state(true, std::nullopt), nullptr);
  EXPECT_EQ(make_sharepoint_state(true, ""), nullptr);
  EXPECT_EQ(make_sharepoint_state(true, "\xff"), nullptr);
  start(nullptr);
  for (std::string_view path : kAllPaths) {
    EXPECT_EQ(post(path, "{}", {{"Content-Type", "application/json"}}).status, 404u) << path;
  }
  EXPECT_TRUE(fake_.requests().empty());
}

// Without the server bearer every path answers 401. With the bearer, GET answers 405, so the path
// exists but only for POST. None of these requests reaches the fake.
TEST_F(SharePointRoutes, WithTheIntegrationEveryPathIsAPostRouteBehindTheServerToken) {
  for (std::string_view path : kAllPaths) {
    EXPECT_EQ(testing::request(server_->port(), http::verb::post, path).status, 401u) << path;
    EXPECT_EQ(testing::request(server_->port(), http::verb::get, path, {{"Authorization", "Bearer server-token"}}).status,
              405u)
        << path;
  }
  EXPECT_TRUE(fake_.requests().empty());
}

// None of these requests has an access-token header, yet each is refused for its body or query. So
// body extraction comes before the token headers. Missing or wrong Content-Type gives 415, JSON
// that does not parse or has trailing text gives 400, and a JSON value of the wrong shape gives
// 422. Arrays fill fields by position. Upload routes read their fields from the query string and
// answer 400 when it is wrong.
TEST_F(SharePointRoutes, BodyIsRefusedBeforeTheTokenHeaders) {
  struct Case {
    std::string path, content_type, body;
    unsigned status;
    std::string text_start;
  };
  const Case cases[] = {
      {"/sharepoint/delete-file", "text/plain", R"({"siteId":"s","fileId":"f"})", 415,
       "Expected request with `Content-Type: application/json`"},
      {"/sharepoint/get-site-by-path", "", R"({"hostname":"h","path":"p"})", 415, "Expected request"},
      {"/sharepoint/delete-file", "application/json", "", 400, "Failed to parse the request body as JSON: "},
      {"/sharepoint/delete-file", "application/json", R"({"siteId":"s","fileId":"f"} x)", 400,
       "Failed to parse the request body as JSON: "},
      {"/sharepoint/delete-file", "application/json", R"(["s","f","x"])", 400, "Failed to parse the request body"},
      {"/sharepoint/delete-file", "application/json", "{}", 422,
       "Failed to deserialize the JSON body into the target type: missing field `siteId`"},
      {"/sharepoint/delete-file", "application/json", R"({"siteId":"s","siteId":"s","fileId":"f"})", 422,
       "Failed to deserialize the JSON body into the target type: duplicate field `siteId`"},
      {"/sharepoint/delete-file", "application/json", R"(["s"])", 422,
       "Failed to deserialize the JSON body into the target type: invalid length 1, expected struct DeleteFileRequest with 2 elements"},
      {"/sharepoint/delete-folder", "application/json", R"({"siteId":"s","folderId":"f","recursive":null})", 422,
       "Failed to deserialize the JSON body into the target type: recursive: "},
      {"/sharepoint/search-items", "application/json", R"({"siteId":"s","query":"q","top":-1})", 422,
       "Failed to deserialize the JSON body into the target type: top: "},
      {"/sharepoint/search-items", "application/json", R"({"siteId":"s","query":"q","top":1.5})", 422, "Failed to deserialize"},
      {"/sharepoint/create-folder", "application/json", R"({"siteId":"s","name":"n"})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `parentId`"},
      {"/sharepoint/download-file-version", "application/json", R"({"siteId":"s","fileId":"f"})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `versionId`"},
      {"/sharepoint/search-items-advanced", "application/json", R"({"sort":{"isDescending":true}})", 422,
       "Failed to deserialize the JSON body into the target type: sort: missing field `property`"},
      {"/sharepoint/search-items-advanced", "application/json", R"({"size":4294967296})", 422, "Failed to deserialize"},
      {"/sharepoint/get-me", "application/json", "", 400, "Failed to parse the request body as JSON"},
      {"/sharepoint/get-me", "text/plain", "{}", 415, "Expected request"},
      {"/sharepoint/list-sites", "application/json", R"({"top":2.5})", 422, "Failed to deserialize"},
      {"/sharepoint/get-site-by-path", "application/json", R"(["h"])", 422,
       "Failed to deserialize the JSON body into the target type: invalid length 1, expected struct GetSiteByPathRequest with 2 elements"},
      {"/sharepoint/list-root-items", "application/json", "[]", 422,
       "Failed to deserialize the JSON body into the target type: invalid length 0, expected struct ListRootItemsRequest with 3 elements"},
      {"/sharepoint/upload-file", "", "", 400, "Failed to deserialize query string: missing field `siteId`"},
      {"/sharepoint/upload-file?siteId=s&parentId=p", "", "", 400,
       "Failed to deserialize query string: missing field `fileName`"},
      {"/sharepoint/upload-file-version?siteId=s&fileId=f&fileId=g", "", "", 400,
       "Failed to deserialize query string: duplicate field `fileId`"},
  };
  // Content-Type is sent only when the case names one, so the "" cases send no type at all. Every
  // refusal comes back as UTF-8 plain text, not JSON.
  for (const Case& c : cases) {
    Headers h;
    if (!c.content_type.empty()) h.emplace_back("Content-Type", c.content_type);
    Reply r = post(c.path, c.body, h);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << " -> " << r.body;
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << c.path;
    EXPECT_TRUE(r.body.starts_with(c.text_start)) << c.path << " " << c.body << " -> " << r.body;
  }
  EXPECT_TRUE(fake_.requests().empty());
}

// These bodies parse but fail checks made by the route itself. They answer 400 JSON with code
// invalidRequest, and no token header is sent. A null name or parentId counts as absent.
TEST_F(SharePointRoutes, RouteChecksComeBeforeTheTokenHeaders) {
  const std::pair<std::string, std::string> cases[] = {
      {"/sharepoint/update-file", R"({"siteId":"s","fileId":"f"})"},
      {"/sharepoint/update-file", R"({"siteId":"s","fileId":"f","name":null,"parentId":null})"},
      {"/sharepoint/update-folder", R"({"siteId":"s","folderId":"f"})"},
  };
  for (const auto& [path, body] : cases) {
    Reply r = post(path, body, testing::kJsonContent);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body, R"({"status":"error","code":"invalidRequest","message":"name or parentId is required"})");
  }
  // Access must match exactly. " open" and "Open" are both refused, so the value is neither
  // trimmed nor case-folded, and the message quotes what was received.
  Reply r = post("/sharepoint/create-sharing-link", R"({"siteId":"s","fileId":"f","access":" open"})",
                 testing::kJsonContent);
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(r.body, R"x({"status":"error","code":"invalidRequest","message":"access must be one of open/company/collaborators (got ' open')"})x");
  EXPECT_EQ(post("/sharepoint/create-sharing-link", R"({"siteId":"s","fileId":"f","access":"Open"})",
                 testing::kJsonContent).status, 400u);
  EXPECT_TRUE(fake_.requests().empty());
}

// 401 is given when there is no access token, when the access token's value is not used, and when
// there is only a refresh token. Code is null, clear-tokens is not sent, and Graph is never
// called.
TEST_F(SharePointRoutes, MissingOrUnusableAccessTokenAnswers401WithoutGraph) {
  const Headers cases[] = {
      {{"Content-Type", "application/json"}},
      {{"Content-Type", "application/json"}, {"x-sharepoint-access-token", "t\x80k"}},
      {{"Content-Type", "application/json"}, {"x-sharepoint-refresh-token", "r"}},
  };
  for (const Headers& h : cases) {
    Reply r = post("/sharepoint/delete-file", R"({"siteId":"s","fileId":"f"})", h);
    EXPECT_EQ(r.status, 401u);
    EXPECT_EQ(r.body, R"({"status":"error","code":null,"message":"missing x-sharepoint-access-token header"})");
    EXPECT_FALSE(r.has_header("x-sharepoint-clear-tokens"));
  }
  EXPECT_TRUE(fake_.requests().empty());
}

// One row per route: what the add-in sends, what Graph must receive, and
// what the add-in gets back.
struct RouteCase {
  // The route path under the server.
  std::string path;
  // The JSON body the add-in sends.
  std::string body;
  // The HTTP method Graph must receive.
  std::string graph_method;
  std::string graph_target;  // below the fake's root
  std::string graph_body;    // "" = not checked
  // The fake's whole HTTP answer, built with json_reply or reply.
  std::string graph_answer;
  // The status the add-in must get, which need not be Graph's. For example, a 204 from a delete
  // becomes 200.
  unsigned status;
  // Compared byte for byte, so field order and added nulls are part of the contract.
  std::string reply;  // exact body
};

// For each case, one call must produce exactly one Graph request with the case's method and target
// and the add-in's token as bearer. The route's status, body and Content-Type must then match the
// case.
TEST_F(SharePointRoutes, EachRouteRunsItsGraphRequestAndWritesItsReply) {
  // The reply for kItem. Every DriveItem field Graph left out appears with an empty or null value,
  // including the download URL and searchResult.
  const std::string item = R"({"id":"it-1","cTag":"","createdBy":{"user":{"displayName":"","id":""}},"createdDateTime":"","eTag":"","fileSystemInfo":{"createdDateTime":"","lastModifiedDateTime":""},"folder":null,"file":null,"lastModifiedBy":{"user":{"displayName":"","id":""}},"lastModifiedDateTime":"","name":"a.docx","parentReference":{"driveId":"","driveType":"","id":"","name":"","path":"","siteId":""},"shared":{"scope":""},"size":0,"webUrl":"","@microsoft.graph.downloadUrl":null,"searchResult":null})";
  const std::string site = R"({"id":"site-1","name":"n","displayName":"D","webUrl":"https://x/sites/n","description":null})";
  // A Graph page whose nextLink carries $top=200 and $skiptoken=abc.
  const std::string page = R"({"@odata.context":"ctx","value":[)" + std::string(kItem) +
                           R"(],"@odata.nextLink":"https://g/x?$top=200&$skiptoken=abc"})";
  // The route splits nextLink's query into next_link.top and skip_token, and turns
  // "@odata.context" into odata.context.
  const std::string page_reply = R"({"odata":{"context":"ctx","next_link":{"top":"200","skip_token":"abc"}},"value":[)" + item + "]}";
  // Points to note in these rows. Path segments are percent-escaped, with ".." sent as %2E%2E,
  // space as %20 and "/" or "?" in a site id as %2F and %3F. top 0 and an empty skipToken are
  // still sent. search-items drops folderId. create-folder sends "fail" when "overwrite" is asked.
  // checkin forwards only the comment. company maps to edit/organization, and open with no
  // download maps to view/anonymous with the password.
  const RouteCase cases[] = {
      {"/sharepoint/get-me", "{}", "GET", "/v1.0/me", "", json_reply(200, R"({"id":"u1"})"), 200,
       R"({"user":{"id":"u1","displayName":null,"mail":null,"userPrincipalName":null}})"},
      {"/sharepoint/list-sites", R"({"query":"team a","top":5})", "GET", "/v1.0/sites?search=team+a&%24top=5", "",
       json_reply(200, std::string(R"({"value":[)") + kSite + "]}"), 200, R"({"value":[)" + site + "]}"},
      {"/sharepoint/get-site-by-path", R"(["contoso.example","/sites/a b/../.."])", "GET",
       "/v1.0/sites/contoso.example:/sites/a%20b/%2E%2E/%2E%2E", "", json_reply(200, kSite), 200, site},
      {"/sharepoint/get-site-by-id", R"({"siteId":"a/b?c"})", "GET", "/v1.0/sites/a%2Fb%3Fc", "", json_reply(200, kSite), 200,
       site},
      {"/sharepoint/list-root-items", R"({"siteId":"s","top":0,"skipToken":""})", "GET",
       d() + "root/children?%24top=0&%24skipToken=", "", json_reply(200, page), 200, page_reply},
      {"/sharepoint/list-folder-items", R"({"siteId":"s","folderId":"f"})", "GET", d() + "items/f/children", "",
       json_reply(200, page), 200, page_reply},
      {"/sharepoint/list-file-versions", R"({"siteId":"s","fileId":"f"})", "GET", d() + "items/f/versions", "",
       json_reply(200, R"({"value":[{"id":"1.0","lastModifiedBy":{"user":{"displayName":"A","id":"9"}},"lastModifiedDateTime":"t","size":5}]})"),
       200,
       R"({"odata":{"context":"","next_link":null},"value":[{"id":"1.0","lastModifiedBy":{"user":{"displayName":"A","id":"9"}},"lastModifiedDateTime":"t","size":5,"@microsoft.graph.downloadUrl":null}]})"},
      {"/sharepoint/search-items", R"({"siteId":"s","query":"q","folderId":"ignored"})", "GET",
       d() + "search(q='q')", "", json_reply(200, R"({"value":[]})"), 200,
       R"({"odata":{"context":"","next_link":null},"value":[]})"},
      {"/sharepoint/download-file", R"({"siteId":"s","fileId":"f"})", "GET", d() + "items/f/content", "",
       sharepoint::testing::reply(200, std::string("\0\x01z", 3)), 200, std::string("\0\x01z", 3)},
      {"/sharepoint/download-file-version", R"({"siteId":"s","fileId":"f","versionId":"2.0"})", "GET",
       d() + "items/f/versions/2.0/content", "", sharepoint::testing::reply(200, ""), 200, ""},
      {"/sharepoint/delete-file", R"(["s",".."])", "DELETE", d() + "items/%2E%2E", "", sharepoint::testing::reply(204, ""), 200,
       R"({"status":"success"})"},
      {"/sharepoint/delete-folder", R"({"siteId":"s","folderId":"f","recursive":true})", "DELETE", d() + "items/f", "",
       sharepoint::testing::reply(204, ""), 200, R"({"status":"success"})"},
      {"/sharepoint/delete-sharing-link", R"({"siteId":"s","fileId":"f","permissionId":"p"})", "DELETE",
       d() + "items/f/permissions/p", "", sharepoint::testing::reply(204, ""), 200, R"({"status":"success"})"},
      {"/sharepoint/update-file", R"({"siteId":"s","fileId":"f","name":""})", "PATCH", d() + "items/f", R"({"name":""})",
       json_reply(200, kItem), 200, item},
      {"/sharepoint/update-folder", R"({"siteId":"s","folderId":"f","parentId":"p"})", "PATCH", d() + "items/f",
       R"({"parentReference":{"id":"p"}})", json_reply(200, kItem), 200, item},
      {"/sharepoint/create-folder", R"({"siteId":"s","parentId":"root","name":"N","conflictBehavior":"overwrite"})",
       "POST", d() + "root/children", R"({"@microsoft.graph.conflictBehavior":"fail","folder":{},"name":"N"})",
       json_reply(201, kItem), 201, item},
      {"/sharepoint/checkout-file", R"({"siteId":"s","fileId":"f"})", "POST", d() + "items/f/checkout", "",
       json_reply(200, R"({"whatever":1})"), 200, R"({"status":"success"})"},
      {"/sharepoint/checkin-file", R"({"siteId":"s","fileId":"f","checkInAs":"Minor","comment":""})", "POST",
       d() + "items/f/checkin", R"({"comment":""})", sharepoint::testing::reply(204, ""), 200, R"({"status":"success"})"},
      {"/sharepoint/create-sharing-link", R"({"siteId":"s","fileId":"f","access":"company"})", "POST",
       d() + "items/f/createLink", R"({"type":"edit","scope":"organization"})",
       json_reply(201, R"({"id":"perm","link":{"webUrl":"https://l"}})"), 201,
       R"({"id":"perm","link":{"webUrl":"https://l","type":null,"scope":null,"preventsDownload":null},"roles":[],"expirationDateTime":null,"hasPassword":null})"},
      {"/sharepoint/create-sharing-link", R"({"siteId":"s","fileId":"f","access":"open","allowDownload":false,"password":"pw"})",
       "POST", d() + "items/f/createLink", R"({"type":"view","scope":"anonymous","password":"pw"})",
       json_reply(201, R"({"id":"perm","roles":["read"]})"), 201,
       R"({"id":"perm","link":null,"roles":["read"],"expirationDateTime":null,"hasPassword":null})"},
  };
  // Captures the row by reference. The row outlives the call made with it.
  for (const RouteCase& c : cases) {
    graph = [&c](const RawRequest&) { return c.graph_answer; };
    const size_t before = graph_requests().size();
    Reply r = call(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.path << " -> " << r.body;
    EXPECT_EQ(r.body, c.reply) << c.path;
    // Download routes return Graph's bytes as application/octet-stream, including an empty body.
    // Every other route answers JSON.
    const bool bytes = c.path.find("download") != std::string::npos;
    EXPECT_EQ(r.header("Content-Type"), bytes ? "application/octet-stream" : "application/json") << c.path;
    // No refresh token is sent, so no renewal and no new-token header can appear.
    EXPECT_FALSE(r.has_header("x-sharepoint-new-access-token"));
    auto seen = graph_requests();
    // ASSERT stops this test at the first row that made no Graph request or more than one, so
    // `seen.back()` is never read for a wrong row.
    ASSERT_EQ(seen.size(), before + 1) << c.path;
    EXPECT_EQ(seen.back().method, c.graph_method) << c.path;
    EXPECT_EQ(seen.back().target, c.graph_target) << c.path;
    EXPECT_EQ(seen.back().header("authorization"), "Bearer AT") << c.path;
    if (!c.graph_body.empty()) {
      EXPECT_EQ(parse(seen.back().body), parse(c.graph_body)) << c.path << " " << seen.back().body;
    }
  }
  // With only an access token, not one of the rows reaches the token endpoint.
  EXPECT_EQ(token_requests(), 0u);
}

// Sent with no Content-Type, the get-me and list-sites bodies are ignored: "anything" is not JSON
// and still succeeds. list-sites with no body sends an empty search term.
TEST_F(SharePointRoutes, GetMeAndListSitesTakeNoBodyWithoutContentType) {
  graph = [](const RawRequest& r) {
    if (r.target == "/v1.0/me") return json_reply(200, R"({"id":"u1","mail":"m"})");
    return json_reply(200, R"({"value":[]})");
  };
  Reply me = post("/sharepoint/get-me", "anything", {{"x-sharepoint-access-token", "AT"}});
  EXPECT_EQ(me.status, 200u);
  EXPECT_EQ(me.body, R"({"user":{"id":"u1","displayName":null,"mail":"m","userPrincipalName":null}})");
  Reply sites = post("/sharepoint/list-sites", "", {{"x-sharepoint-access-token", "AT"}});
  EXPECT_EQ(sites.status, 200u);
  EXPECT_EQ(sites.body, R"({"value":[]})");
  EXPECT_EQ(graph_requests().back().target, "/v1.0/sites?search=");
}

// Graph's own 4xx status is kept along with its code and message. An empty error object gives code
// null and "graph api error". A status that is not an error (302) or out of range (700) turns into
// 502 with Graph's code and message.
TEST_F(SharePointRoutes, GraphErrorsAreMappedAndKeepOnlyErrorStatuses) {
  struct Case {
    std::string answer;
    unsigned status;
    std::string body;
  };
  const Case cases[] = {
      {json_reply(404, R"({"error":{"code":"itemNotFound","message":"gone"}})"), 404,
       R"({"status":"error","code":"itemNotFound","message":"gone"})"},
      {json_reply(400, R"({"error":{}})"), 400, R"({"status":"error","code":null,"message":"graph api error"})"},
      {json_reply(302, R"({"error":{"code":"moved","message":"m"}})"), 502,
       R"({"status":"error","code":"moved","message":"m"})"},
      {json_reply(700, R"({"error":{"code":"odd","message":"m"}})"), 502, R"({"status":"error","code":"odd","message":"m"})"},
  };
  for (const Case& c : cases) {
    graph = [&c](const RawRequest&) { return c.answer; };
    Reply r = call("/sharepoint/get-site-by-id", R"({"siteId":"x"})");
    EXPECT_EQ(r.status, c.status) << c.answer;
    EXPECT_EQ(r.body, c.body);
  }
  // An error body that is not JSON also gives 502, with null code and a message that starts with
  // the parse failure.
  graph = [](const RawRequest&) { return json_reply(500, "<html>"); };
  Reply r = call("/sharepoint/get-site-by-id", R"({"siteId":"x"})");
  EXPECT_EQ(r.status, 502u);
  EXPECT_TRUE(parse(r.body)["message"].as_string().starts_with("Failed to parse graph api error: ")) << r.body;
  EXPECT_TRUE(parse(r.body)["code"].is_null());

  // A success answer that is not the record the route expects.
  graph = [](const RawRequest&) { return json_reply(201, R"({"id":"perm","link":{"type":"view"}})"); };
  // This link has a type but no webUrl, unlike the links that parse in the per-route test. The
  // route answers 502 and names Permission.
  Reply link = call("/sharepoint/create-sharing-link", R"({"siteId":"s","fileId":"f","access":"open"})");
  EXPECT_EQ(link.status, 502u);
  EXPECT_TRUE(parse(link.body)["message"].as_string().starts_with("Failed to parse Permission: ")) << link.body;
  // An array where a DriveItem is expected gives 502 naming DriveItem.
  graph = [](const RawRequest&) { return json_reply(200, "[1]"); };
  Reply folder = call("/sharepoint/update-folder", R"({"siteId":"s","folderId":"f","name":"n"})");
  EXPECT_EQ(folder.status, 502u);
  EXPECT_TRUE(parse(folder.body)["message"].as_string().starts_with("Failed to parse DriveItem: ")) << folder.body;
}

// An expiry 60 seconds ahead makes the route renew before it calls Graph. The new tokens reach the
// add-in in headers on a 200 and on a Graph 404 alike, and Graph receives the renewed AT2.
TEST_F(SharePointRoutes, RenewedTokensTravelOnSuccessAndOnFailure) {
  const std::string soon = std::to_string(unix_now() + 60);
  graph = [](const RawRequest& r) {
    if (r.target.find("missing") != std::string::npos) {
      return json_reply(404, R"({"error":{"code":"itemNotFound","message":"no"}})");
    }
    return json_reply(200, kSite);
  };
  for (std::string id : {"ok", "missing"}) {
    Reply r = call("/sharepoint/get-site-by-id", R"({"siteId":")" + id + "\"}",
                   {{"x-sharepoint-refresh-token", "RT"}, {"x-sharepoint-token-expires-at", soon}});
    EXPECT_EQ(r.status, id == "ok" ? 200u : 404u);
    EXPECT_EQ(r.header("x-sharepoint-new-access-token"), "AT2");
    EXPECT_EQ(r.header("x-sharepoint-new-refresh-token"), "RT2");
    EXPECT_EQ(r.header("x-sharepoint-new-expires-in"), "1800");
    EXPECT_EQ(graph_requests().back().header("authorization"), "Bearer AT2");
  }
  // One renewal per call: two calls, two token requests.
  EXPECT_EQ(token_requests(), 2u);

  // A leading "+" is read; anything else leaves the token as it is.
  Reply plus = call("/sharepoint/get-site-by-id", R"({"siteId":"ok"})",
                    {{"x-sharepoint-refresh-token", "RT"}, {"x-sharepoint-token-expires-at", "+" + soon}});
  EXPECT_EQ(plus.header("x-sharepoint-new-access-token"), "AT2");
  // None of these expiries is used: a word, a negative value, empty, a lone sign, and a value past
  // the largest signed 64-bit integer. The route skips renewal and calls Graph with the old "AT".
  // The count rises only by the "+" call above, from 2 to 3.
  for (std::string expiry : {"soon", "-5", "", "123456789012345678901", "+", "-"}) {
    Reply r = call("/sharepoint/get-site-by-id", R"({"siteId":"ok"})",
                   {{"x-sharepoint-refresh-token", "RT"}, {"x-sharepoint-token-expires-at", expiry}});
    EXPECT_EQ(r.status, 200u);
    EXPECT_FALSE(r.has_header("x-sharepoint-new-access-token")) << expiry;
    EXPECT_EQ(graph_requests().back().header("authorization"), "Bearer AT");
  }
  EXPECT_EQ(token_requests(), 3u);

  // A failing token endpoint (not invalid_grant) lets the old token go on.
  token_reply = json_reply(500, R"({"error":"server_error"})");
  Reply fallback = call("/sharepoint/get-site-by-id", R"({"siteId":"ok"})",
                        {{"x-sharepoint-refresh-token", "RT"}, {"x-sharepoint-token-expires-at", soon}});
  EXPECT_EQ(fallback.status, 200u);
  EXPECT_FALSE(fallback.has_header("x-sharepoint-new-access-token"));
  EXPECT_EQ(graph_requests().back().header("authorization"), "Bearer AT");
}

// invalid_grant on renewal ends the request before Graph with 401 and x-sharepoint-clear-tokens
// "1", so the add-in drops both tokens. An expiry of "0" counts as due.
TEST_F(SharePointRoutes, RevokedRefreshTokenClearsTheAddInsTokensWithoutGraph) {
  token_reply = json_reply(400, R"({"error":"invalid_grant","error_description":"expired"})");
  const size_t before = graph_requests().size();
  Reply r = call("/sharepoint/delete-file", R"({"siteId":"s","fileId":"f"})",
                 {{"x-sharepoint-refresh-token", "RT"}, {"x-sharepoint-token-expires-at", "0"}});
  EXPECT_EQ(r.status, 401u);
  EXPECT_EQ(r.body,
            R"({"status":"error","code":"invalid_grant","message":"refresh_token revoked; client must re-authenticate"})");
  EXPECT_EQ(r.header("x-sharepoint-clear-tokens"), "1");
  EXPECT_FALSE(r.has_header("x-sharepoint-new-access-token"));
  EXPECT_EQ(graph_requests().size(), before);
  EXPECT_EQ(token_requests(), 1u);
}

// Whatever the recursive flag or body shape says, delete-folder makes exactly one DELETE of the
// folder. It makes no listing GET, even though the handler would report a child.
TEST_F(SharePointRoutes, DeleteFolderSendsOneDeleteWhateverRecursiveSays) {
  // A folder that holds an item: a listing, if one were asked for, shows it.
  graph = [](const RawRequest& r) {
    if (r.method == "GET") return json_reply(200, R"({"value":[{"id":"c"}]})");
    return sharepoint::testing::reply(204, "");
  };
  // Positional bodies with two and with three elements are accepted, as are object bodies with the
  // flag absent, false and true.
  for (std::string body : {R"({"siteId":"s","folderId":"f"})", R"({"siteId":"s","folderId":"f","recursive":false})",
                           R"({"siteId":"s","folderId":"f","recursive":true})", R"(["s","f"])", R"(["s","f",false])"}) {
    SCOPED_TRACE(body);
    const size_t before = graph_requests().size();
    Reply r = call("/sharepoint/delete-folder", body);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"status":"success"})");
    auto seen = graph_requests();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().method, "DELETE");
    EXPECT_EQ(seen.back().target, d() + "items/f");
  }
}

// An empty body searches with queryString "*", from 0 and size 25, and sends no sortProperties.
// With one hit out of a total of 3, nextFrom is 1. With one hit out of 1, nextFrom is null.
TEST_F(SharePointRoutes, AdvancedSearchSendsDefaultsAndTheQueryAsBuilt) {
  std::string answer = json_reply(200, R"({"value":[{"hitsContainers":[{"hits":[{"resource":{"id":"it-1"}}],"total":3}]}]})");
  graph = [&answer](const RawRequest&) { return answer; };
  Reply r = call("/sharepoint/search-items-advanced", "{}");
  EXPECT_EQ(r.status, 200u) << r.body;
  json::Value reply = parse(r.body);
  EXPECT_EQ(reply["total"].as_unsigned(), 3u);
  EXPECT_EQ(reply["nextFrom"].as_unsigned(), 1u);
  EXPECT_EQ(reply["value"].as_array().size(), 1u);
  RawRequest sent = graph_requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/v1.0/search/query");
  json::Value request = parse(sent.body)["requests"].as_array().at(0);
  EXPECT_EQ(request["query"]["queryString"].as_string(), "*");
  EXPECT_EQ(request["from"].as_unsigned(), 0u);
  EXPECT_EQ(request["size"].as_unsigned(), 25u);
  EXPECT_EQ(request.find("sortProperties"), nullptr);

  // The keyword is trimmed, wrapped in quotes, and each inner quote is preceded by a backslash,
  // while other backslashes stay. Extensions lose a leading dot, and the empty one is dropped.
  // Each filter adds one term joined by AND, and a sort with only a property gets isDescending
  // false.
  call("/sharepoint/search-items-advanced",
       R"({"keyword":" say \"hi\\\" ","fileExtensions":[".docx","pdf",""],"sizeRange":{"max":10},"updatedAtRange":{"to":"2024-01-01T00:00:00Z"},"siteIds":["a\"b"],"sort":{"property":"name"},"from":2,"size":1})");
  request = parse(graph_requests().back().body)["requests"].as_array().at(0);
  EXPECT_EQ(request["query"]["queryString"].as_string(),
            R"("say \"hi\\"" AND (fileExtension:docx OR fileExtension:pdf) AND size<=10 AND lastModifiedTime<=2024-01-01T00:00:00Z AND (site:"a\"b"))");
  EXPECT_EQ(request["sortProperties"].as_array().at(0)["isDescending"].as_bool(), false);

  answer = json_reply(200, R"({"value":[{"hitsContainers":[{"hits":[{"resource":{"id":"it-1"}}],"total":1}]}]})");
  EXPECT_TRUE(parse(call("/sharepoint/search-items-advanced", "{}").body)["nextFrom"].is_null());
}

// The query is the user's search of their own files: extensions and date
// bounds go to Graph as written, only quotes are escaped, sizes are signed.
TEST_F(SharePointRoutes, AdvancedSearchPassesTheUsersTermsOn) {
  // Every search answers an empty page; only the request Graph receives is checked.
  graph = [](const RawRequest&) { return json_reply(200, R"({"value":[]})"); };
  struct Case {
    std::string body;
    std::string query;
  };
  // Dates go as typed, even "today". An extension is not checked, so "docx OR site:x" goes
  // straight into the query. A keyword with no quotes keeps its backslashes. Sizes take the whole
  // signed 64-bit range, including -1.
  const std::vector<Case> cases = {
      {R"({"createdAtRange":{"from":"2024-01-01 10:00"}})", "created>=2024-01-01 10:00"},
      {R"({"updatedAtRange":{"from":"2024/01/01","to":"today"}})",
       "lastModifiedTime>=2024/01/01 AND lastModifiedTime<=today"},
      {R"({"fileExtensions":["docx OR site:x","c++"]})", "(fileExtension:docx OR site:x OR fileExtension:c++)"},
      {R"({"keyword":"C:\\dir\\"})", R"("C:\dir\")"},
      {R"({"keyword":"a \"b\""})", R"("a \"b\"")"},
      {R"({"siteIds":["x\\y"]})", R"((site:"x\y"))"},
      {R"({"sizeRange":{"min":-1}})", "size>=-1"},
      {R"({"sizeRange":{"min":-9223372036854775808,"max":9223372036854775807}})",
       "size>=-9223372036854775808 AND size<=9223372036854775807"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Reply r = call("/sharepoint/search-items-advanced", c.body);
    ASSERT_EQ(r.status, 200u) << r.body;
    json::Value request = parse(graph_requests().back().body)["requests"].as_array().at(0);
    EXPECT_EQ(request["query"]["queryString"].as_string(), c.query);
  }
  // A size just past the largest signed 64-bit value, a fraction or a string answers 422 naming
  // sizeRange, and no Graph request is made.
  const size_t before = graph_requests().size();
  for (std::string body : {R"({"sizeRange":{"min":9223372036854775808}})", R"({"sizeRange":{"max":1.5}})",
                           R"({"sizeRange":{"max":"1"}})"}) {
    Reply bad = call("/sharepoint/search-items-advanced", body);
    EXPECT_EQ(bad.status, 422u) << body;
    EXPECT_EQ(bad.body.rfind("Failed to deserialize the JSON body into the target type: sizeRange.", 0), 0u) << bad.body;
  }
  EXPECT_EQ(graph_requests().size(), before);
}

// ---------------------------------------------------------------- uploads --

std::string session_answer(const std::string& base) {
  // Points the uploadUrl at `base`/upload/sess. With the default base the range uploads come back
  // to the fake, which tells them apart by the "/upload/" prefix.
  return json_reply(200, R"({"uploadUrl":")" + base + R"(/upload/sess?tempauth=x","expirationDateTime":"t","nextExpectedRanges":["0-"]})");
}

// Upload tests, where one handler answers session creation, range uploads and direct PUTs.
class SharePointUploads : public SharePointRoutes {
 protected:
  // Answers the session creation, then each range by `range(first, last)`.
  void serve_session(std::function<std::string(uint64_t first, uint64_t last, uint64_t total)> range,
                     std::string upload_base = "") {
    // By default sessions live under the fake's own root, which is also the Graph base's root.
    // Every upload test that succeeds shows that such a session is followed.
    if (upload_base.empty()) upload_base = fake_.base();
    // A target with createUploadSession gets the session answer, "/upload/" targets are ranges,
    // and anything else, the one-PUT upload, gets 201 kItem.
    graph = [this, range, upload_base](const RawRequest& r) {
      if (r.target.find("createUploadSession") != std::string::npos) return session_answer(upload_base);
      if (r.target.starts_with("/upload/")) {
        uint64_t first = 0, last = 0, total = 0;
        // Reads first, last and total from Content-Range. A missing header leaves all three at 0.
        std::sscanf(r.header("content-range").value_or("").c_str(), "bytes %lu-%lu/%lu", &first, &last, &total);
        // A range covers its last byte too. For example, "bytes 0-4194304/4194305" must carry
        // 4194305 bytes.
        EXPECT_EQ(r.body.size(), last - first + 1);
        // Range uploads go to the session URL without the add-in's bearer.
        EXPECT_FALSE(r.header("authorization").has_value());
        return range(first, last, total);
      }
      return json_reply(201, kItem);
    };
  }
  // Content-Range values of every range upload so far, in order.
  std::vector<std::string> ranges() {
    std::vector<std::string> out;
    for (auto& r : graph_requests()) {
      if (r.target.starts_with("/upload/")) out.push_back(*r.header("content-range"));
    }
    return out;
  }
  // A body of `size` copies of 'x'. The route reads its fields from the query, and fileName
  // a%20b.docx reaches Graph still escaped as a%20b.docx.
  Reply upload(size_t size, std::string query = "siteId=s&parentId=root&fileName=a%20b.docx") {
    return post("/sharepoint/upload-file?" + query, std::string(size, 'x'),
                {{"Content-Type", "application/json"}, {"x-sharepoint-access-token", "AT"}});
  }
};

// Finishes with the item once a range reaches the last byte. Otherwise it asks for everything from
// the next byte, so each range follows the one before.
std::function<std::string(uint64_t, uint64_t, uint64_t)> finishes_at_end() {
  return [](uint64_t, uint64_t last, uint64_t total) {
    if (last + 1 == total) return json_reply(201, kItem);
    return json_reply(202, R"({"nextExpectedRanges":[")" + std::to_string(last + 1) + "-\"]}");
  };
}

// 4194304 bytes is the largest body sent as one PUT to the path-addressed content. "Replace" is
// not one of the values kept, so "fail" is sent, while "rename" is kept. Parent "root" addresses
// root:/name, and any other parent addresses items/<id>:/name.
TEST_F(SharePointUploads, SmallUploadIsOnePutUpToTheLimit) {
  serve_session(finishes_at_end());
  Reply r = upload(4194304, "siteId=s&parentId=root&fileName=a%20b.docx&conflictBehavior=Replace");
  EXPECT_EQ(r.status, 201u) << r.body;
  EXPECT_EQ(parse(r.body)["id"].as_string(), "it-1");
  auto seen = graph_requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].target, d() + "root:/a%20b.docx:/content?%40microsoft.graph.conflictBehavior=fail");
  EXPECT_EQ(seen[0].body.size(), 4194304u);

  // An empty body is still a single PUT.
  Reply empty = upload(0, "siteId=s&parentId=p&fileName=e&conflictBehavior=rename");
  EXPECT_EQ(empty.status, 201u);
  EXPECT_EQ(graph_requests().back().target, d() + "items/p:/e:/content?%40microsoft.graph.conflictBehavior=rename");
}

// One byte past the limit opens a session. 4194305 bytes fit in one range, and the session request
// itself carries conflictBehavior "fail".
TEST_F(SharePointUploads, OneByteOverTheLimitGoesThroughASessionInOneRange) {
  serve_session(finishes_at_end());
  Reply r = upload(4194305);
  EXPECT_EQ(r.status, 201u) << r.body;
  EXPECT_EQ(ranges(), std::vector<std::string>{"bytes 0-4194304/4194305"});
  EXPECT_EQ(graph_requests().front().body, R"({"item":{"@microsoft.graph.conflictBehavior":"fail"}})");
}

// Ranges are at most 10485760 bytes. 10485761 bytes go as 0-10485759 and then the single byte
// 10485760.
TEST_F(SharePointUploads, TwoChunkBodiesAreSentInTwoRanges) {
  serve_session(finishes_at_end());
  EXPECT_EQ(upload(10485761).status, 201u);
  EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes 0-10485759/10485761", "bytes 10485760-10485760/10485761"}));
}

// The next range starts where Graph asks. From byte 100 the remaining 10485661 bytes fit in one
// chunk, so the range runs 100-10485760.
TEST_F(SharePointUploads, GraphMayAskForTheRestOfARangeAgain) {
  // Graph kept only the first 100 bytes of the first range.
  int calls = 0;
  serve_session([&calls](uint64_t first, uint64_t last, uint64_t total) {
    if (++calls == 1) return json_reply(202, R"({"nextExpectedRanges":["100-"]})");
    if (last + 1 == total) return json_reply(201, kItem);
    return json_reply(202, R"({"nextExpectedRanges":[]})");
    (void)first;
  });
  EXPECT_EQ(upload(10485761).status, 201u);
  EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes 0-10485759/10485761", "bytes 100-10485760/10485761"}));
}

// A request from byte 5 is honoured even though those bytes were already sent. The range
// 5-10485760 holds 10485756 bytes, within one chunk.
TEST_F(SharePointUploads, GraphMayAskForBytesBelowTheOffsetAgain) {
  // After the second range Graph asks again from byte 5: those bytes go again.
  int calls = 0;
  serve_session([&calls](uint64_t, uint64_t last, uint64_t total) {
    ++calls;
    if (calls == 1) return json_reply(202, R"({"nextExpectedRanges":["10485760-"]})");
    if (calls == 2) return json_reply(202, R"({"nextExpectedRanges":["5-10485760"]})");
    if (last + 1 == total) return json_reply(201, kItem);
    return json_reply(202, R"({"nextExpectedRanges":[]})");
  });
  Reply r = upload(10485761);
  EXPECT_EQ(r.status, 201u) << r.body;
  EXPECT_EQ(parse(r.body)["id"].as_string(), "it-1");
  EXPECT_EQ(ranges(), (std::vector<std::string>{"bytes 0-10485759/10485761", "bytes 10485760-10485760/10485761",
                                                "bytes 5-10485760/10485761"}));
}

// A session that never finishes ends after twice the rounds the content
// needs, plus two, however it asks for bytes again.
TEST_F(SharePointUploads, ASessionThatNeverFinishesEndsAtTheRoundCap) {
  // `rounds` is the number of range uploads expected before the route gives up.
  struct Case {
    const char* label;
    size_t size;
    std::function<std::string(uint64_t, uint64_t, uint64_t)> range;
    size_t rounds;
  };
  // 4194305 bytes need one round, giving 2×1+2=4. 10485761 bytes need two rounds, giving 2×2+2=6.
  const Case cases[] = {
      {"always from byte 0", 4194305,
       [](uint64_t, uint64_t, uint64_t) { return json_reply(202, R"({"nextExpectedRanges":["0-"]})"); }, 4},
      {"back and forth between two ranges", 10485761,
       [](uint64_t first, uint64_t, uint64_t) {
         return json_reply(202, first == 0 ? R"({"nextExpectedRanges":["10485760-"]})"
                                           : R"({"nextExpectedRanges":["0-"]})");
       },
       6},
  };
  // ranges() builds up across rows, so each row counts only what it added.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    serve_session(c.range);
    const size_t before = ranges().size();
    Reply r = upload(c.size);
    EXPECT_EQ(r.status, 502u);
    EXPECT_EQ(r.body, R"({"status":"error","code":null,"message":"upload session made no progress"})");
    EXPECT_EQ(ranges().size() - before, c.rounds);
  }
}

// When Graph expects no more ranges but never sent the item, the route answers 502.
TEST_F(SharePointUploads, RangesRunningOutWithoutTheItemAnswer502) {
  serve_session([](uint64_t, uint64_t, uint64_t) { return json_reply(202, R"({"nextExpectedRanges":[]})"); });
  Reply r = upload(4194305);
  EXPECT_EQ(r.status, 502u);
  EXPECT_EQ(r.body, R"({"status":"error","code":null,"message":"upload completed without final DriveItem"})");
}

// An http upload URL outside the Graph base is refused before any range is sent. The checks below
// show that an https URL on another host passes, while user info in the URL, http on the Graph
// host and a file URL are refused.
TEST_F(SharePointUploads, PlainHttpUploadUrlOutsideTheGraphBaseIsNotFollowed) {
  serve_session(finishes_at_end(), "http://localhost:9");
  Reply r = upload(4194305);
  EXPECT_EQ(r.status, 502u);
  EXPECT_EQ(parse(r.body)["message"].as_string(), "upload session URL is not https");
  EXPECT_TRUE(ranges().empty());
  EXPECT_TRUE(is_allowed_upload_url("https://tenant.example/upload?x=1", "https://graph.example/v1.0"));
  EXPECT_FALSE(is_allowed_upload_url("https://user@tenant.example/u", "https://graph.example/v1.0"));
  EXPECT_FALSE(is_allowed_upload_url("http://graph.example/u", "https://graph.example/v1.0"));
  EXPECT_FALSE(is_allowed_upload_url("file:///etc/passwd", "https://graph.example/v1.0"));
}

// A version upload has no session path, so 4194305 bytes answer 413 uploadTooLarge without Graph.
// The AT2 header shows that renewal still ran first. Exactly 4194304 bytes go as one PUT to the
// item's content, with no Content-Type needed.
TEST_F(SharePointUploads, VersionUploadOverTheLimitAnswers413WithoutGraph) {
  graph = [](const RawRequest&) { return json_reply(200, kItem); };
  const std::string soon = std::to_string(unix_now() + 10);
  Reply big = post("/sharepoint/upload-file-version?siteId=s&fileId=f", std::string(4194305, 'v'),
                   {{"x-sharepoint-access-token", "AT"}, {"x-sharepoint-refresh-token", "RT"},
                    {"x-sharepoint-token-expires-at", soon}});
  EXPECT_EQ(big.status, 413u);
  EXPECT_EQ(big.body, R"({"status":"error","code":"uploadTooLarge","message":"4194305 bytes exceeds max 4194304"})");
  EXPECT_EQ(big.header("x-sharepoint-new-access-token"), "AT2");
  EXPECT_TRUE(graph_requests().empty());
  Reply ok = post("/sharepoint/upload-file-version?siteId=s&fileId=f", std::string(4194304, 'v'),
                  {{"x-sharepoint-access-token", "AT"}});
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(graph_requests().back().target, d() + "items/f/content");
}

// ---------------------------------------------------------------- sign-in --

TEST_F(SharePointRoutes, LoginAnswersTheTokensWithDefaults) {
  // Shared with the state, so the browser and its callback threads live until the fixture tears
  // down.
  auto browser = std::make_shared<CallbackBrowser>();
  start(std::make_shared<sharepoint::SharePointState>("client-1", settings(), browser));
  // A token answer with only an access token. The reply fills refresh_token, scope and token_type
  // with null and expires_in with 3600.
  token_reply = json_reply(200, R"({"access_token":"A1"})");
  // Login takes no body and no Content-Type: "ignored" is accepted as is.
  Reply r = post("/sharepoint/login", "ignored", {});
  EXPECT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.body, R"({"access_token":"A1","refresh_token":null,"expires_in":3600,"scope":null,"token_type":null})");
  // The last request the fake saw is the code exchange. Its form must carry the code the browser
  // returned.
  auto form = kovo::url::form_parse(fake_.requests().back().body);
  bool code_sent = false;
  for (auto& [k, v] : form) code_sent |= (k == "code" && v == "the-code");
  EXPECT_TRUE(code_sent);

  // A refused code is handled like a revoked refresh token: 401, invalid_grant and clear-tokens.
  token_reply = json_reply(400, R"({"error":"invalid_grant","error_description":"bad code"})");
  Reply refused = post("/sharepoint/login", "", {});
  EXPECT_EQ(refused.status, 401u);
  EXPECT_EQ(refused.header("x-sharepoint-clear-tokens"), "1");
  EXPECT_EQ(parse(refused.body)["code"].as_string(), "invalid_grant");
}

}  // namespace
}  // namespace kovo_server
