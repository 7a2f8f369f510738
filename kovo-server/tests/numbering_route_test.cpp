// The three numbering routes over real HTTP on loopback.
#include <gtest/gtest.h>

#include "route_table.h"
#include "routes/numbering.h"
#include "test_http.h"

namespace kovo_server {
namespace {

using testing::Reply;
using testing::TestServer;
using testing::Headers;
const Headers& kJson = testing::kJsonContent;

std::shared_ptr<const Router> numbering_router() {
  RouteGroup group;
  register_numbering_routes(group, AppState{});
  return testing::router_of(std::move(group));
}

TEST(NumberingRoutes, SuccessShapes) {
  TestServer server(numbering_router());
  Reply empty = server.post("/find-numberings", R"({"paragraphs":[]})");
  EXPECT_EQ(empty.status, 200u);
  EXPECT_EQ(empty.body, R"({"status":"success","result":{"paragraphs":[]}})");

  Reply found = server.post(
      "/find-numberings",
      R"({"locale":"ja","paragraphs":[{"id":"p1","text":"第三条第一項第一号及び第二号"},{"id":"p2","text":"民法第三条"}]})");
  EXPECT_EQ(found.status, 200u);
  EXPECT_EQ(found.header("Content-Type"), "application/json");
  EXPECT_NE(found.body.find(R"("id":"p1","hits":[{"numbering":{"jou":{"number":{"text":"第三条","num":3})"),
            std::string::npos)
      << found.body;
  EXPECT_NE(found.body.find(R"({"id":"p2","hits":[]})"), std::string::npos) << found.body;

  Reply resolved = server.post(
      "/resolve-numbering-references",
      R"({"paragraphs":[{"id":"a","start":0,"end":5,"numbering":{"jou":{"number":{"text":"第1条","num":1},"is_jou":true}}}],"anchors":[{"id":"x","paragraph_start":0,"numbering":{"jou":{"number":{"text":"第1条","num":1}}}},{"id":"y","paragraph_start":0,"numbering":{}}]})");
  EXPECT_EQ(resolved.status, 200u);
  EXPECT_EQ(resolved.body,
            R"({"status":"success","result":{"anchors":[{"id":"x","target_paragraph_id":"a","target_numbering":{"jou":{"number":{"text":"第1条","num":1},"is_jou":false}},"target_index":0,"popover_start_index":0,"popover_end_index":1},{"id":"y"}]}})");

  Reply planned = server.post("/plan-reference-renumbering", R"({"paragraphs":[],"anchors":[],"extra":true})");
  EXPECT_EQ(planned.status, 200u);
  EXPECT_EQ(planned.body, R"({"status":"success","result":{"plans":[]}})");
}

TEST(NumberingRoutes, RefusedBodies) {
  TestServer server(numbering_router());
  struct Case {
    const char* path;
    Headers headers;
    const char* body;
    unsigned status;
  };
  const Case cases[] = {
      {"/find-numberings", {}, R"({"paragraphs":[]})", 415},
      {"/find-numberings", kJson, R"({"paragraphs":)", 400},
      {"/find-numberings", kJson, R"({"resolution_policy":"Strict","paragraphs":[]})", 422},
      {"/resolve-numbering-references", kJson, R"({"paragraphs":[]})", 422},
      {"/resolve-numbering-references", kJson,
       R"({"paragraphs":[],"anchors":[{"id":"a","paragraph_start":2147483648,"numbering":{}}]})", 422},
      {"/plan-reference-renumbering", kJson, R"({"paragraphs":[],"paragraphs":[],"anchors":[]})", 422},
  };
  for (const Case& c : cases) {
    Reply r = server.post(c.path, c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body;
  }
  // An unknown member is thrown away, but not past the depth limit.
  for (std::size_t depth : {127u, 5'000'000u}) {
    Reply deep = server.post("/find-numberings", R"({"paragraphs":[],"x":)" + std::string(depth, '[') +
                                                     std::string(depth, ']') + "}");
    EXPECT_EQ(deep.status, 400u) << depth;
    EXPECT_NE(deep.body.find("recursion limit exceeded"), std::string::npos) << deep.body.substr(0, 200);
  }
  Reply shallow = server.post("/find-numberings", R"({"paragraphs":[],"x":[[[{"y":[]}]]]})");
  EXPECT_EQ(shallow.status, 200u);
}

TEST(NumberingRoutes, AnchorErrorsNameTheAnchorOrTheRangeKey) {
  TestServer server(numbering_router());
  struct Case {
    const char* path;
    const char* body;
    const char* detail;
  };
  const Case cases[] = {
      {"/resolve-numbering-references",
       R"({"paragraphs":[],"anchors":[{"id":"a","paragraph_start":"0","numbering":{}}]})",
       R"(anchors[0]: invalid type: string "0", expected i32 at line 1 column 75)"},
      {"/resolve-numbering-references",
       R"({"paragraphs":[],"anchors":[{"id":"a","paragraph_start":0,"numbering":{},"end_numbering":"x"}]})",
       R"(anchors[0].end_numbering: invalid type: string "x", expected struct Numbering at line 1 column 92)"},
      {"/plan-reference-renumbering",
       R"({"paragraphs":[],"anchors":[{"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":{"jou":["p","kanji","Kanji"]}}]})",
       R"(anchors[0]: unknown variant `kanji`, expected one of `HankakuNum`, `ZenkakuNum`, `Kanji` at line 1 column 138)"},
      {"/find-numberings", R"({"locale":null,"paragraphs":[]})",
       "locale: invalid type: null, expected string or map at line 1 column 15"},
      {"/find-numberings", R"({"resolution_policy":null,"paragraphs":[]})",
       "resolution_policy: invalid type: null, expected string or map at line 1 column 26"},
  };
  for (const Case& c : cases) {
    Reply r = server.post(c.path, c.body);
    EXPECT_EQ(r.status, 422u) << c.body;
    EXPECT_EQ(r.body, std::string("Failed to deserialize the JSON body into the target type: ") + c.detail) << c.body;
  }
  Reply dropped = server.post(
      "/resolve-numbering-references",
      R"({"paragraphs":[],"anchors":[{"numbering":{},"other":{"id":1},"id":"z","paragraph_start":3}]})");
  EXPECT_EQ(dropped.status, 200u);
  EXPECT_EQ(dropped.body, R"({"status":"success","result":{"anchors":[{"id":"z"}]}})");
}

TEST(NumberingRoutes, MountedBehindTheBearerCheck) {
  auto token = std::make_shared<const std::string>(std::string(64, '7'));
  auto router = build_route_table(AppState{}, ServerOptions{}, std::make_shared<const std::string>(std::string(64, '8')),
                                  [&] { return token; });
  TestServer server(router);
  Reply without = server.post("/find-numberings", R"({"paragraphs":[]})");
  EXPECT_EQ(without.status, 401u);
  Headers with = kJson;
  with.emplace_back("Authorization", "Bearer " + *token);
  Reply ok = server.post("/find-numberings", R"({"paragraphs":[]})", with);
  EXPECT_EQ(ok.status, 200u);
}

}  // namespace
}  // namespace kovo_server
