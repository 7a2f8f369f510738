// The three numbering routes over real HTTP on loopback.
#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "common/json/record.h"
#include "common/json/value.h"
#include "route_table.h"
#include "routes/numbering.h"
#include "test_http.h"

namespace kovo_server {
namespace {

using testing::Reply;
using testing::TestServer;
using testing::Headers;
// An explicitly empty header list gets 415 in RefusedBodies, while calls that leave the headers
// out get 200, so post's default headers carry a JSON content type; kJson restores that header
// where a case has to spell out its headers.
const Headers& kJson = testing::kJsonContent;

// Only the numbering routes are registered, with a default AppState, so these tests reach them
// without the bearer check that build_route_table puts in front (see MountedBehindTheBearerCheck).
std::shared_ptr<const Router> numbering_router() {
  RouteGroup group;
  register_numbering_routes(group, AppState{});
  return testing::router_of(std::move(group));
}

// Every success reply is wrapped as {"status":"success","result":...}, and the empty and resolve
// cases compare the whole body byte for byte, so member order and spacing are part of what is
// checked.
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
  // Only a prefix of p1's first hit is checked: its jou level must be 第三条 with num 3. p2's article
  // follows a law name and must come back with an empty hits list.
  EXPECT_NE(found.body.find(R"("id":"p1","hits":[{"numbering":{"jou":{"number":{"text":"第三条","num":3})"),
            std::string::npos)
      << found.body;
  EXPECT_NE(found.body.find(R"({"id":"p2","hits":[]})"), std::string::npos) << found.body;

  // Anchor x carries the same jou number as paragraph a and gets every target field. Anchor y has
  // an empty numbering and comes back with its id alone.
  Reply resolved = server.post(
      "/resolve-numbering-references",
      R"({"paragraphs":[{"id":"a","start":0,"end":5,"numbering":{"jou":{"number":{"text":"第1条","num":1},"is_jou":true}}}],"anchors":[{"id":"x","paragraph_start":0,"numbering":{"jou":{"number":{"text":"第1条","num":1}}}},{"id":"y","paragraph_start":0,"numbering":{}}]})");
  EXPECT_EQ(resolved.status, 200u);
  EXPECT_EQ(resolved.body,
            R"({"status":"success","result":{"anchors":[{"id":"x","target_paragraph_id":"a","target_numbering":{"jou":{"number":{"text":"第1条","num":1},"is_jou":false}},"target_index":0,"popover_start_index":0,"popover_end_index":1},{"id":"y"}]}})");

  // The unknown member "extra" is ignored, not refused.
  Reply planned = server.post("/plan-reference-renumbering", R"({"paragraphs":[],"anchors":[],"extra":true})");
  EXPECT_EQ(planned.status, 200u);
  EXPECT_EQ(planned.body, R"({"status":"success","result":{"plans":[]}})");
}

// "jou/kou/gou" numbers of each hit of paragraph `index` of a reply, and
// the kinds of its classified hits.
std::vector<std::string> hit_numbers(const std::string& body, std::size_t index, const char* list = "hits") {
  // The result is empty when the body does not decode, has no result.paragraphs, or has no list at
  // `index`, so such a reply shows up as a mismatch against the expected vector.
  std::vector<std::string> out;
  auto reply = kovo::json::decode<kovo::json::Value>(body);
  EXPECT_TRUE(reply.ok()) << body;
  if (!reply.ok()) return out;
  const kovo::json::Value* paragraphs = reply->find("result") ? reply->find("result")->find("paragraphs") : nullptr;
  if (!paragraphs || index >= paragraphs->as_array().size()) return out;
  const kovo::json::Value* hits = paragraphs->as_array()[index].find(list);
  if (!hits || !hits->is_array()) return out;
  for (const kovo::json::Value& h : hits->as_array()) {
    // A classified hit contributes only its kind, such as "external_law", and skips the number
    // formatting below.
    if (const kovo::json::Value* c = h.find("classification")) {
      out.push_back(c->find("kind")->as_string());
      continue;
    }
    std::string n;
    // Levels are joined with "/", and a level that is absent or null gives "-". A branch is
    // appended after ".", so jou 2, kou 2, gou 31 with branch 3 gives "2/2/31.3", and jou 58, kou
    // 1 with no gou gives "58/1/-".
    for (const char* level : {"jou", "kou", "gou"}) {
      const kovo::json::Value* l = h.find("numbering")->find(level);
      n += (n.empty() ? "" : "/") + (l && !l->is_null() ? kovo::json::to_json(*l->find("number")->find("num")) : "-");
      if (l && !l->is_null() && l->find("branch") && !l->find("branch")->is_null()) {
        n += "." + kovo::json::to_json(*l->find("branch")->find("num"));
      }
    }
    out.push_back(n);
  }
  return out;
}

// Found on statutes: references that continue one to another law, bare
// 第N項 and 第N号 carried to the wrong article or not carried, a range end
// that lost its branch, and terms taken for references.
TEST(NumberingRoutes, ReferencesAsInRealStatutes) {
  TestServer server(numbering_router());
  // Every paragraph is placed in article 50, paragraph 1. That is why the bare 第一号 in case 2
  // resolves to "50/1/1" and 前条 in case 4 becomes article 49.
  const std::string context = R"("context":{"jou":{"number":{"text":"第五十条","num":50},"is_jou":true},)"
                              R"("kou":{"number":{"text":"第一項","num":1},"is_jou":false}})";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"破産法第百四条から第百七条までの規定は", {}},
      {"労働基準法第十八条第二項、第二十四条第一項ただし書、第三十二条の二第一項", {}},
      {"第二条第三項第二号に該当する場合にあっては、第一号に掲げる", {"2/3/2", "50/1/1"}},
      {"第五十八条第一項各号及び第二項各号", {"58/1/-", "58/2/-"}},
      {"前条第三項各号及び第四項", {"49/3/-", "49/4/-"}},
      {"第四十四条第一項各号（第二号及び第六号を除く。）", {"44/1/-", "44/1/2", "44/1/6"}},
      {"第二条第二項第三十一号の三から第三十一号の五まで", {"2/2/31.3", "2/2/31.5"}},
      {"第一号法定受託事務", {}},
      {"決議第千二百六十七号", {}},
  };
  std::string paragraphs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Builds the paragraphs p0, p1, … in case order, each with the shared context. The text is
    // pasted into the JSON unescaped, so case texts must not contain quotes or backslashes.
    paragraphs += (i ? "," : "") + std::string(R"({"id":"p)") + std::to_string(i) + R"(","text":")" + cases[i].first +
                  "\"," + context + "}";
  }
  Reply found = server.post("/find-numberings",
                            R"({"locale":"ja","include_classifications":true,"paragraphs":[)" + paragraphs + "]}");
  ASSERT_EQ(found.status, 200u) << found.body;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Paragraph i of the reply is compared with case i, which relies on the reply keeping the
    // request's paragraph order.
    EXPECT_EQ(hit_numbers(found.body, i), cases[i].second) << cases[i].first;
  }
  // The continuations are classed as another law's, never as this document's.
  EXPECT_EQ(hit_numbers(found.body, 0, "classified_hits"), (std::vector<std::string>{"external_law", "external_law"}));
  EXPECT_EQ(hit_numbers(found.body, 1, "classified_hits"),
            (std::vector<std::string>{"external_law", "external_law", "external_law"}));
}

TEST(NumberingRoutes, RefusedBodies) {
  TestServer server(numbering_router());
  struct Case {
    const char* path;
    Headers headers;
    const char* body;
    unsigned status;
  };
  // 415 when no content type is sent, 400 for truncated JSON, and 422 for a resolution_policy
  // value that is not accepted, for a missing anchors member, for paragraph_start one past the i32
  // maximum (2147483647 + 1), and for a duplicated member.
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
  // Four levels of nesting in the unknown member are discarded and the request succeeds.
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
  // The column shows where parsing stood. For paragraph_start the path stops at anchors[0] and
  // column 75 is the anchor's closing brace. For end_numbering the path names the key and column
  // 92 is just past its value "x".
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
       "locale: invalid type: null, expected string or map at line 1 column 14"},
      {"/find-numberings", R"({"resolution_policy":null,"paragraphs":[]})",
       "resolution_policy: invalid type: null, expected string or map at line 1 column 25"},
  };
  for (const Case& c : cases) {
    Reply r = server.post(c.path, c.body);
    EXPECT_EQ(r.status, 422u) << c.body;
    EXPECT_EQ(r.body, std::string("Failed to deserialize the JSON body into the target type: ") + c.detail) << c.body;
  }
  // The id nested inside the unknown member "other" does not clash with the anchor's own id, and
  // member order does not matter. With no paragraphs, anchor z resolves to its id alone.
  Reply dropped = server.post(
      "/resolve-numbering-references",
      R"({"paragraphs":[],"anchors":[{"numbering":{},"other":{"id":1},"id":"z","paragraph_start":3}]})");
  EXPECT_EQ(dropped.status, 200u);
  EXPECT_EQ(dropped.body, R"({"status":"success","result":{"anchors":[{"id":"z"}]}})");
}

TEST(NumberingRoutes, MountedBehindTheBearerCheck) {
  auto token = std::make_shared<const std::string>(std::string(64, '7'));
  // The shared string of 64 '8' characters and the callback's 64 '7' characters are different
  // tokens. The request below is accepted with the token the callback returns.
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
