// The cross-origin layer on a notebook-like group and on unmatched paths.
#include <gtest/gtest.h>

#include "auth.h"
#include "cors.h"
#include "http/responses.h"
#include "kovo_server/nonce.h"
#include "test_http.h"

namespace kovo_server {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Coroutine answering 200 with the body {"ok":true}. Both routes use it, so any other status or
// header in a reply comes from the layers or the router, not from a handler.
boost::asio::awaitable<Response> ok_json() { co_return json_response(http::status::ok, R"({"ok":true})"); }

// Builds one router from two groups. The feature group has only a bearer-nonce route layer. The
// notebook group has a notebook-nonce route layer plus the cross-origin layer. The tests compare
// how the two groups answer OPTIONS and rejected requests.
class CorsTest : public ::testing::Test {
 protected:
  CorsTest() {
    auto router = std::make_shared<Router>();
    RouteGroup features;
    features.add(http::verb::post, "/lint/check", [](RequestContext&) { return ok_json(); });
    // The tests below expect this check to run before method matching: OPTIONS on the POST-only
    // route gives 401 without a token and 405 with one.
    features.route_layer(require_bearer_nonce(server_token));
    router->merge(std::move(features));
    RouteGroup notebooks;
    notebooks.add(http::verb::get, "/notebook/status", [](RequestContext&) { return ok_json(); });
    notebooks.route_layer(require_notebook_nonce(second_token));
    // The preflight test expects OPTIONS on this group to succeed without a token. So the
    // cross-origin answer has to come before the notebook nonce check.
    notebooks.layer(cross_origin_layer());
    router->merge(std::move(notebooks));
    server = std::make_unique<testing::TestServer>(router);
  }
  // Two distinct 64-character tokens, one per group. Default member initializers run before the
  // constructor body, so both tokens exist when the layers capture them.
  SharedToken server_token = std::make_shared<const std::string>(std::string(64, 'a'));
  SharedToken second_token = std::make_shared<const std::string>(std::string(64, 'b'));
  std::unique_ptr<testing::TestServer> server;
};

// A preflight must be exactly: 200 with an empty body, wildcard origin and methods, allowed
// headers limited to "authorization,content-type", and a vary header naming three request headers.
// None of the four listed optional headers may be present.
void expect_preflight(const testing::Reply& r) {
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.header("access-control-allow-origin"), "*");
  EXPECT_EQ(r.header("access-control-allow-methods"), "*");
  EXPECT_EQ(r.header("access-control-allow-headers"), "authorization,content-type");
  EXPECT_EQ(r.header("vary"), "origin, access-control-request-method, access-control-request-headers");
  for (const char* absent : {"access-control-allow-credentials", "access-control-expose-headers",
                             "access-control-max-age", "access-control-allow-private-network"}) {
    // The header name is streamed so a failure shows which header was present.
    EXPECT_FALSE(r.has_header(absent)) << absent;
  }
}

// The second request adds an Origin and a requested method. The answer must still be identical, so
// the origin is never echoed back.
TEST_F(CorsTest, PreflightOnNotebookAndUnknownPathsNeedsNoToken) {
  expect_preflight(testing::request(server->port(), http::verb::options, "/notebook/status"));
  expect_preflight(testing::request(server->port(), http::verb::options, "/no/such/path",
                                    {{"Origin", "https://x.example"}, {"Access-Control-Request-Method", "POST"}}));
}

TEST_F(CorsTest, AnswersCarryTheOriginAndVary) {
  // A request rejected for lacking a token still carries the wildcard origin, so a browser page
  // can read the 401.
  auto unauthorized = testing::request(server->port(), http::verb::get, "/notebook/status");
  EXPECT_EQ(unauthorized.status, 401u);
  EXPECT_EQ(unauthorized.body, "unauthorized");
  EXPECT_EQ(unauthorized.header("access-control-allow-origin"), "*");

  auto ok = testing::request(server->port(), http::verb::get, "/notebook/status",
                             {{"Authorization", "Bearer " + *second_token}});
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(ok.header("access-control-allow-origin"), "*");
  EXPECT_EQ(ok.header("vary"), "origin, access-control-request-method, access-control-request-headers");
  EXPECT_FALSE(ok.has_header("access-control-allow-credentials"));
  EXPECT_FALSE(ok.has_header("access-control-expose-headers"));
  EXPECT_FALSE(ok.has_header("access-control-max-age"));

  // An unmatched path gets a 404 with an empty body, and it still carries the cross-origin
  // headers.
  auto missing = testing::request(server->port(), http::verb::get, "/nope");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, "");
  EXPECT_EQ(missing.header("access-control-allow-origin"), "*");
  EXPECT_EQ(missing.header("vary"), "origin, access-control-request-method, access-control-request-headers");
}

// With a valid token, OPTIONS reaches method matching and gets a 405 whose Allow lists only POST.
// Neither answer has cross-origin headers.
TEST_F(CorsTest, FeatureRoutesHaveNoCrossOriginHandling) {
  auto refused = testing::request(server->port(), http::verb::options, "/lint/check");
  EXPECT_EQ(refused.status, 401u);
  EXPECT_FALSE(refused.has_header("access-control-allow-origin"));
  auto not_allowed = testing::request(server->port(), http::verb::options, "/lint/check",
                                      {{"Authorization", "Bearer " + *server_token}});
  EXPECT_EQ(not_allowed.status, 405u);
  EXPECT_EQ(not_allowed.header("allow"), "POST");
  EXPECT_FALSE(not_allowed.has_header("access-control-allow-origin"));
}

}  // namespace
}  // namespace kovo_server
