// Folders, listings, search, the signed-in user, file versions,
// representations and uploads against a loopback stand-in of the Box API.
#include <gtest/gtest.h>

#include "box_client/client.h"
#include "fake_box_server.h"
#include "box_fixtures.h"

namespace {

using namespace kovo::box;
using kovo::box::testing::FakeBoxServer;
using kovo::box::testing::http_response;
using kovo::box::testing::json_response;
using kovo::box::testing::kRequiredOnlyItem;
using kovo::box::testing::RecordedRequest;

// Builds the smallest file entry a listing accepts. The id is spliced in unescaped, so callers
// pass plain digits; mini("3") gives {"id":"3","type":"file","name":"n3"}.
std::string mini(std::string_view id) {
  return R"({"id":")" + std::string(id) + R"(","type":"file","name":"n)" + std::string(id) + R"("})";
}

// Builds one marker-paginated folder page: entries joined by commas and limit fixed at 1000.
// next_marker is written whenever next holds a value, even an empty string, which the empty-marker
// test relies on.
std::string folder_page(std::vector<std::string> ids, std::optional<std::string> next) {
  std::string out = R"({"entries":[)";
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + mini(ids[i]);
  out += R"(],"limit":1000)";
  if (next) out += R"(,"next_marker":")" + *next + "\"";
  return out + "}";
}

// Keeps API and upload traffic on separate recorders, so each test can check which host a call
// reached.
class Ops : public ::testing::Test {
 protected:
  // Each call builds a new client with token "tok". Both servers keep recording across those
  // clients, so request indexes in a test count every client built so far. The base paths "/2.0"
  // and "/api/2.0" are the prefixes seen in every recorded target.
  BoxClient client() {
    return BoxClient::new_with_base_urls("tok", server.base("/2.0"), upload_server.base("/api/2.0"));
  }
  FakeBoxServer server;
  FakeBoxServer upload_server;
};

// --- Folders ---------------------------------------------------------------

TEST_F(Ops, FolderRequests) {
  // set_handler answers every request the same way. reply(), used elsewhere, queues one answer per
  // request in order.
  server.set_handler([](const RecordedRequest&) { return json_response(200, kRequiredOnlyItem); });
  ASSERT_TRUE(client().folder().get_folder("0").ok());
  // An empty name is sent as given, not rejected before the request, as the body check below
  // shows.
  ASSERT_TRUE(client().folder().create_folder("", "0").ok());
  // The id is percent-encoded as a single path segment: "a/b" becomes a%2Fb. A null parent leaves
  // "parent" out of the body.
  ASSERT_TRUE(client().folder().update_folder("a/b", "new", std::nullopt).ok());
  ASSERT_TRUE(client().folder().update_folder("1", std::nullopt, "2").ok());
  // With neither name nor parent there is nothing to change. The recorded request is a plain GET
  // of the folder, not an empty PUT.
  ASSERT_TRUE(client().folder().update_folder("1", std::nullopt, std::nullopt).ok());
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[0].method + " " + reqs[0].target, "GET /2.0/folders/0");
  EXPECT_EQ(reqs[1].method + " " + reqs[1].target, "POST /2.0/folders");
  EXPECT_EQ(reqs[1].body, R"({"name":"","parent":{"id":"0"}})");
  EXPECT_EQ(reqs[1].header("content-type"), "application/json");
  EXPECT_EQ(reqs[2].method + " " + reqs[2].target, "PUT /2.0/folders/a%2Fb");
  EXPECT_EQ(reqs[2].body, R"({"name":"new"})");
  EXPECT_EQ(reqs[3].body, R"({"parent":{"id":"2"}})");
  EXPECT_EQ(reqs[4].method + " " + reqs[4].target, "GET /2.0/folders/1");
  // The bearer header is checked on all five requests, whichever method or body each used.
  for (const auto& r : reqs) EXPECT_EQ(r.header("authorization"), "Bearer tok");
}

TEST_F(Ops, DeleteFolder) {
  // Three answers are queued for the three deletes in order. A 204 with no body and a 200 with
  // "{}" must both count as success.
  server.reply(http_response(204, ""));
  server.reply(json_response(200, "{}"));
  server.reply(json_response(404, R"({"type":"error","status":404})"));
  EXPECT_TRUE(client().folder().delete_folder("7", false).ok());
  EXPECT_TRUE(client().folder().delete_folder("7", true).ok());
  // The 404 keeps both the status and the untouched body in error().api.
  BoxStatus r = client().folder().delete_folder("7", false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().api->status, 404);
  EXPECT_EQ(r.error().api->raw_body, R"({"type":"error","status":404})");
  auto reqs = server.requests();
  EXPECT_EQ(reqs[0].target, "/2.0/folders/7");
  // recursive=true is added only when the flag is set. false adds no query at all, as reqs[0]
  // shows.
  EXPECT_EQ(reqs[1].target, "/2.0/folders/7?recursive=true");
  EXPECT_EQ(reqs[0].method, "DELETE");
}

// --- Listings --------------------------------------------------------------

TEST_F(Ops, ListItemsQueries) {
  // An empty page without next_marker is a valid answer for every call in this test.
  server.set_handler([](const RecordedRequest&) { return json_response(200, folder_page({}, std::nullopt)); });
  ASSERT_TRUE(client().folder().list_items("12345", std::nullopt, std::nullopt).ok());
  ASSERT_TRUE(client().folder().list_items_with_fields("1", 1000, "a b", "id,type,name").ok());
  ASSERT_TRUE(client().folder().list_items("1", 0, "").ok());
  auto reqs = server.requests();
  // usemarker=true always comes first. A limit or marker that is nullopt is left out.
  EXPECT_EQ(reqs[0].target, "/2.0/folders/12345/items?usemarker=true");
  // Form encoding: a space becomes '+' and a comma becomes %2C. Only the _with_fields variant adds
  // fields, which comes after marker.
  EXPECT_EQ(reqs[1].target, "/2.0/folders/1/items?usemarker=true&limit=1000&marker=a+b&fields=id%2Ctype%2Cname");
  // Presence is decided by the optional, not by the value: limit 0 and an empty marker are still
  // sent.
  EXPECT_EQ(reqs[2].target, "/2.0/folders/1/items?usemarker=true&limit=0&marker=");
}

TEST_F(Ops, ListAllFollowsMarkers) {
  // The middle page has no entries but does carry a marker, so paging must go on past it. The
  // result holds 2 + 0 + 1 = 3 entries.
  server.reply(json_response(200, folder_page({"1", "2"}, "m1")));
  server.reply(json_response(200, folder_page({}, "m2")));
  server.reply(json_response(200, folder_page({"3"}, std::nullopt)));
  BoxResult<std::vector<BoxMiniItemEntry>> all = client().folder().list_all_items("9", std::nullopt);
  ASSERT_TRUE(all.ok()) << all.error().to_string();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[2].id, "3");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  // A nullopt limit becomes 1000 on every page. The first request has no marker, and each later
  // one carries the previous page's next_marker.
  EXPECT_EQ(reqs[0].target, "/2.0/folders/9/items?usemarker=true&limit=1000");
  EXPECT_EQ(reqs[1].target, "/2.0/folders/9/items?usemarker=true&limit=1000&marker=m1");
  EXPECT_EQ(reqs[2].target, "/2.0/folders/9/items?usemarker=true&limit=1000&marker=m2");
}

TEST_F(Ops, ListAllRootAndEmptyFolder) {
  server.reply(json_response(200, folder_page({}, std::nullopt)));
  // Root listing uses folder id "0" and passes the given limit of 50 through. One page without a
  // marker ends the loop after a single request.
  BoxResult<std::vector<BoxMiniItemEntry>> all = client().folder().list_all_root_items(50);
  ASSERT_TRUE(all.ok());
  EXPECT_TRUE(all->empty());
  EXPECT_EQ(server.only_request().target, "/2.0/folders/0/items?usemarker=true&limit=50");
}

TEST_F(Ops, ListAllFailsWholeOnAFailingPage) {
  server.reply(json_response(200, folder_page({"1"}, "m1")));
  server.reply(json_response(500, R"({"type":"error","status":500})"));
  // The first page succeeds, but the 500 on the second makes the whole call fail. No partial list
  // is returned.
  BoxResult<std::vector<BoxMiniItemEntry>> all = client().folder().list_all_items("9", 1);
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().api->status, 500);
}

TEST_F(Ops, ListAllStopsOnEmptyOrRepeatedMarker) {
  // An empty next_marker ends paging just like an absent one, so only one request is made.
  server.reply(json_response(200, folder_page({"1"}, "")));
  auto a = client().folder().list_all_items("9", std::nullopt);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->size(), 1u);
  EXPECT_EQ(server.requests().size(), 1u);

  // m1, m2, m1 again: the third page would start a cycle.
  server.reply(json_response(200, folder_page({"1"}, "m1")));
  server.reply(json_response(200, folder_page({"2"}, "m2")));
  server.reply(json_response(200, folder_page({"3"}, "m1")));
  auto b = client().folder().list_all_items("9", std::nullopt);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->size(), 3u);
  // The count is cumulative: 1 request from the first call plus 3 here. The repeated m1 stops
  // paging, yet the third page's entry is still kept.
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(Ops, ListItemsMalformedPage) {
  // A 200 page without entries is a kJson error. rfind(prefix, 0) == 0 is a starts-with check on
  // the message.
  server.reply(json_response(200, R"({"limit":10})"));
  auto r = client().folder().list_items("1", std::nullopt, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, BoxErrorKind::kJson);
  EXPECT_EQ(r.error().message.rfind("missing field `entries`", 0), 0u);
}

// --- Search ----------------------------------------------------------------

TEST(SearchPairs, OrderAndForms) {
  BoxSearchQuery q;
  // A default query yields no pairs at all.
  EXPECT_TRUE(search_query_pairs(q).empty());
  // Fields are set out of order on purpose. The key order checked below is fixed by
  // search_query_pairs, not by assignment order.
  q.offset = 40;
  q.fields = std::vector<std::string>{"id", "name"};
  q.limit = 0;
  q.include_recent_shared_links = false;
  q.size_range = BoxSearchSizeRange{std::nullopt, 2048};
  q.created_at_range = BoxSearchDateRange{"2024-01-01T00:00:00Z", std::nullopt};
  // An empty extension list produces no pair, which is why file_extensions is missing from the
  // keys.
  q.file_extensions = std::vector<std::string>{};
  q.query = "a b";
  // The filter value holds a quote, so the mdfilters pair must come out as JSON with that quote
  // escaped.
  BoxSearchMetadataFilter f{"enterprise", "contract", {kovo::json::Value::object()}};
  f.filters[0].set("k", "v\"");
  q.mdfilters = f;
  kovo::url::FormPairs p = search_query_pairs(q);
  std::vector<std::string> keys;
  for (const auto& [k, v] : p) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"query", "created_at_range", "size_range", "mdfilters", "limit",
                                            "include_recent_shared_links", "fields", "offset"}));
  // Half-open ranges keep the comma and leave the missing side empty: "start," and ",2048".
  EXPECT_EQ(p[1].second, "2024-01-01T00:00:00Z,");
  EXPECT_EQ(p[2].second, ",2048");
  EXPECT_EQ(p[3].second, R"({"scope":"enterprise","template_key":"contract","filters":[{"k":"v\""}]})");
  // Zero and false are still sent, as with listing limits: only an unset optional is dropped.
  EXPECT_EQ(p[4].second, "0");
  EXPECT_EQ(p[5].second, "false");
  EXPECT_EQ(p[6].second, "id,name");
  // A range with both ends unset is dropped entirely rather than sent as a bare ",".
  BoxSearchQuery empty_ranges;
  empty_ranges.size_range = BoxSearchSizeRange{};
  empty_ranges.deleted_at_range = BoxSearchDateRange{};
  EXPECT_TRUE(search_query_pairs(empty_ranges).empty());
}

TEST_F(Ops, SearchItems) {
  // The page body echoes limit 20 and offset 40 and holds one entry, which the checks below read
  // back.
  server.reply(json_response(200, R"({"entries":[)" + mini("1") + R"(],"total_count":1,"limit":20,"offset":40})"));
  BoxSearchQuery q;
  q.query = "two words";
  q.limit = 20;
  q.offset = 40;
  q.file_extensions = std::vector<std::string>{"pdf", "docx"};
  BoxResult<BoxSearchItemsPage> page = client().search().search_items(q);
  ASSERT_TRUE(page.ok()) << page.error().to_string();
  EXPECT_EQ(page->entries.size(), 1u);
  // Extensions are joined with a comma that is then encoded as %2C. limit and offset follow in the
  // fixed pair order.
  EXPECT_EQ(server.only_request().target, "/2.0/search?query=two+words&file_extensions=pdf%2Cdocx&limit=20&offset=40");
  server.reply(json_response(200, "{}"));
  // "{}" lacks entries and fails as kJson. An empty query sends no '?' at all, as the next check
  // shows.
  EXPECT_EQ(client().search().search_items(BoxSearchQuery{}).error().kind, BoxErrorKind::kJson);
  EXPECT_EQ(server.requests().back().target, "/2.0/search");
  // A 401 with an empty body still becomes an API error carrying its status.
  server.reply(json_response(401, ""));
  EXPECT_EQ(client().search().search_items(BoxSearchQuery{}).error().api->status, 401);
}

// --- User --------------------------------------------------------------------

TEST_F(Ops, GetMe) {
  // A null name must become an empty optional, and "role", which has no field of its own, must
  // land in extra.
  server.reply(json_response(200, R"({"id":"1","type":"user","name":null,"login":"a@b","avatar_url":"u","role":"x"})"));
  BoxResult<kovo::box::BoxUser> me = client().user().get_me();
  ASSERT_TRUE(me.ok());
  EXPECT_EQ(me->login, "a@b");
  EXPECT_FALSE(me->name);
  EXPECT_TRUE(me->extra.contains("role"));
  auto req = server.only_request();
  EXPECT_EQ(req.method + " " + req.target, "GET /2.0/users/me");
  // get_me is a bodiless GET.
  EXPECT_TRUE(req.body.empty());
  // An empty 200 body cannot be parsed and is reported as kJson.
  server.reply(json_response(200, ""));
  EXPECT_EQ(client().user().get_me().error().kind, BoxErrorKind::kJson);
}

// --- File versions -----------------------------------------------------------

std::string versions_page(uint64_t total, size_t entries, bool order) {
  // total_count and the number of entries are set separately. Offset in the body is always 0, so
  // the client cannot take its next offset from the answer. The order object is added only when
  // asked for.
  std::string out = R"({"entries":[)";
  for (size_t i = 0; i < entries; ++i) out += std::string(i ? "," : "") + R"({"id":"v)" + std::to_string(i) + R"(","type":"file_version"})";
  out += R"(],"total_count":)" + std::to_string(total) + R"(,"limit":1000,"offset":0)";
  if (order) out += R"(,"order":{"by":"created_at","direction":"DESC"})";
  return out + "}";
}

TEST_F(Ops, ListFileVersionsQueries) {
  server.set_handler([](const RecordedRequest&) { return json_response(200, versions_page(0, 0, false)); });
  // With no limit or offset the target has no query. With both, limit comes before offset.
  ASSERT_TRUE(client().file_version().list_file_versions("5", std::nullopt, std::nullopt).ok());
  ASSERT_TRUE(client().file_version().list_file_versions("5", 10, 20).ok());
  EXPECT_EQ(server.requests()[0].target, "/2.0/files/5/versions");
  EXPECT_EQ(server.requests()[1].target, "/2.0/files/5/versions?limit=10&offset=20");
}

TEST_F(Ops, ListAllFileVersionsPagesByOffset) {
  struct Case {
    uint64_t total;
    std::optional<uint32_t> limit;
    std::vector<std::string> targets;
  };
  // Every answer holds one entry, so the offset must grow by the requested limit, not by entries
  // received. Paging stops once offset reaches total: 2000 needs offsets 0 and 1000, while 2001
  // needs a third at 2000. A total of 0 still costs one request.
  const Case cases[] = {
      {0, std::nullopt, {"/2.0/files/5/versions?limit=1000&offset=0"}},
      {2000, std::nullopt, {"/2.0/files/5/versions?limit=1000&offset=0", "/2.0/files/5/versions?limit=1000&offset=1000"}},
      {2001, std::nullopt,
       {"/2.0/files/5/versions?limit=1000&offset=0", "/2.0/files/5/versions?limit=1000&offset=1000",
        "/2.0/files/5/versions?limit=1000&offset=2000"}},
      {3, 1, {"/2.0/files/5/versions?limit=1&offset=0", "/2.0/files/5/versions?limit=1&offset=1",
              "/2.0/files/5/versions?limit=1&offset=2"}},
  };
  for (const Case& c : cases) {
    // A new server per case keeps each case's request list apart. n marks the first answer, the
    // only one that carries order.
    FakeBoxServer s;
    size_t n = 0;
    s.set_handler([&](const RecordedRequest&) { return json_response(200, versions_page(c.total, 1, n++ == 0)); });
    // The upload base is only a placeholder here, since version listing uses the API base.
    auto r = BoxClient::new_with_base_urls("t", s.base("/2.0"), s.base()).file_version().list_all_file_versions("5", c.limit);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    std::vector<std::string> targets;
    for (const auto& q : s.requests()) targets.push_back(q.target);
    EXPECT_EQ(targets, c.targets) << c.total;
    EXPECT_EQ(r->total_count, c.total);
    EXPECT_EQ(r->entries.size(), c.targets.size());
    // Later pages carry no order. A merged result keeps order only when there was a single page,
    // so the last page's order wins.
    EXPECT_EQ(r->order.has_value(), c.targets.size() == 1) << "the last page's order counts";
  }
}

TEST_F(Ops, ListAllFileVersionsFailsWhole) {
  // The first page has 1000 of 2000 versions. The 500 on the second page fails the whole call.
  server.reply(json_response(200, versions_page(2000, 1000, true)));
  server.reply(json_response(500, R"({"type":"error","status":500})"));
  auto r = client().file_version().list_all_file_versions("5", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().api->status, 500);
  server.reply(json_response(200, "{}"));
  // A single version page without entries fails as kJson.
  EXPECT_EQ(client().file_version().list_file_versions("5", 1, 0).error().kind, BoxErrorKind::kJson);
}

TEST_F(Ops, DownloadFileVersion) {
  // The downloaded body is returned as is, and an empty body is a valid empty download.
  server.reply(http_response(200, ""));
  server.reply(http_response(200, "v"));
  EXPECT_EQ(*client().file_version().download_file_version("5", "a b"), "");
  EXPECT_EQ(*client().file_version().download_file_version("5", ""), "v");
  // The version id is form-encoded ("a b" becomes a+b). An empty version is still sent as
  // "version=".
  EXPECT_EQ(server.requests()[0].target, "/2.0/files/5/content?version=a+b");
  EXPECT_EQ(server.requests()[1].target, "/2.0/files/5/content?version=");
}

// --- Representations ---------------------------------------------------------

std::string rep_entry(std::string_view name, std::string_view state, std::string_view extra = "") {
  // Builds one representation entry with a state, a content url_template and an info url. extra is
  // appended verbatim before the closing brace, so it must begin with a comma.
  return R"({"representation":")" + std::string(name) + R"(","status":{"state":")" + std::string(state) +
         R"("},"content":{"url_template":"https://dl.boxcloud.com/x/{+asset_path}"},"info":{"url":"https://api.box.com/2.0/internal_files/1/versions/2/representations/t"})" +
         std::string(extra) + "}";
}

TEST_F(Ops, RepresentationInfoRequestAndChoice) {
  // Three entries: a differently cased name that succeeded, then a pending match, then a
  // successful match. Pending comes back, so names are compared case-sensitively and the first
  // exact match wins.
  server.reply(json_response(200, R"({"representations":{"entries":[)" + rep_entry("Extracted_text", "success") + "," +
                                      rep_entry("extracted_text", "pending") + "," + rep_entry("extracted_text", "success") +
                                      "]}}"));
  auto info = client().representation().get_representation_info("123", "extracted_text");
  ASSERT_TRUE(info.ok()) << info.error().to_string();
  EXPECT_EQ(info->state, RepresentationState::kPending);
  EXPECT_EQ(info->url_template, "https://dl.boxcloud.com/x/{+asset_path}");
  auto req = server.only_request();
  // Info comes from the file endpoint with fields=representations, and the hint is sent in
  // brackets in x-rep-hints.
  EXPECT_EQ(req.target, "/2.0/files/123?fields=representations");
  EXPECT_EQ(req.header("x-rep-hints"), "[extracted_text]");
  EXPECT_EQ(req.header("authorization"), "Bearer tok");
}

TEST_F(Ops, RepresentationInfoOutcomes) {
  struct Case {
    std::string body;
    std::string hint;
    std::string error;  // empty: success
  };
  // A missing, null or empty representations object, or no matching entry, gives "not found"
  // naming the full hint. Wrongly typed entries, or an entry with no representation name, fail
  // parsing even when a later entry matches. A missing status.state is its own error. The hint
  // "pdf?dimensions=1x1" matches the entry "pdf", so the hint's query part is not compared.
  const Case cases[] = {
      {"{}", "extracted_text", "invalid response: representation 'extracted_text' not found in response"},
      {R"({"representations":null})", "x", "invalid response: representation 'x' not found in response"},
      {R"({"representations":{}})", "x", "invalid response: representation 'x' not found in response"},
      {R"({"representations":{"entries":null}})", "x", "json parse error: "},
      {R"({"representations":{"entries":[{"status":{"state":"success"}},)" + rep_entry("x", "success") + "]}}", "x",
       "json parse error: "},
      {R"({"representations":{"entries":[{"representation":"x","status":{}}]}})", "x",
       "invalid response: representation entry has no status.state"},
      {R"({"representations":{"entries":[{"representation":"x","status":null}]}})", "x",
       "invalid response: representation entry has no status.state"},
      {R"({"representations":{"entries":[)" + rep_entry("pdf", "viewable") + "]}}", "pdf?dimensions=1x1", ""},
      {R"({"representations":{"entries":[]}})", "pdf?dimensions=1x1",
       "invalid response: representation 'pdf?dimensions=1x1' not found in response"},
  };
  for (const Case& c : cases) {
    server.reply(json_response(200, c.body));
    auto r = client().representation().get_representation_info("1", c.hint);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().to_string();
      EXPECT_EQ(r->state, RepresentationState::kReady);
    } else {
      ASSERT_FALSE(r.ok()) << c.body;
      // Only a prefix is compared, because JSON parse messages continue with parser detail.
      EXPECT_EQ(r.error().to_string().substr(0, c.error.size()), c.error) << r.error().to_string();
      // Invalid-response errors carry the whole response body in raw_body for inspection.
      if (r.error().kind == BoxErrorKind::kInvalidResponse) EXPECT_EQ(r.error().raw_body, c.body);
    }
  }
}

TEST_F(Ops, RepresentationStates) {
  // success and viewable both map to kReady. Any other text, including "PENDING" in capitals, maps
  // to kOther, so state matching is case-sensitive.
  const std::pair<const char*, RepresentationState> cases[] = {
      {"none", RepresentationState::kNone},    {"pending", RepresentationState::kPending},
      {"success", RepresentationState::kReady}, {"viewable", RepresentationState::kReady},
      {"error", RepresentationState::kOther},  {"PENDING", RepresentationState::kOther}};
  for (const auto& [text, state] : cases) {
    server.reply(json_response(200, R"({"representations":{"entries":[)" + rep_entry("t", text) + "]}}"));
    EXPECT_EQ(client().representation().get_representation_info("1", "t")->state, state) << text;
  }
  // Null content and a null info url are allowed and leave both optionals empty. The call still
  // succeeds.
  server.reply(json_response(200, R"({"representations":{"entries":[{"representation":"t","status":{"state":"none"},"content":null,"info":{"url":null}}]}})"));
  auto r = client().representation().get_representation_info("1", "t");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->url_template);
  EXPECT_FALSE(r->info_url);
}

TEST_F(Ops, RepresentationUrlCheck) {
  // Default settings: Box hosts only, over https.
  BoxClient prod = BoxClient::new_with_access_token("t");
  // Each URL is rejected before any request: plain http, the bare boxcloud.com host, an unrelated
  // host, a look-alike suffix, and a backslash with '@' placed before the Box host.
  for (const char* bad : {"http://dl.boxcloud.com/x", "https://boxcloud.com/x", "https://evil.example/x",
                          "https://boxcloud.com.evil.example/x", "https://evil.example\\@dl.boxcloud.com/x"}) {
    auto r = prod.representation().download_representation(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().kind, BoxErrorKind::kInvalidResponse) << bad;
    // The rejected URL itself is returned in raw_body.
    EXPECT_EQ(r.error().raw_body, bad);
    EXPECT_EQ(r.error().message.rfind("representation url host is not allowed: ", 0), 0u);
  }
  // A string that does not parse as a URL is a kUrl error, not a host rejection.
  EXPECT_EQ(prod.representation().refresh_representation_state("not a url").error().kind, BoxErrorKind::kUrl);

  // The API base's origin passes whatever its scheme; another port does not.
  server.reply(json_response(200, rep_entry("anything", "success")));
  // The API base's origin is accepted over plain http.
  auto ok = client().representation().refresh_representation_state(server.base("/2.0/info"));
  ASSERT_TRUE(ok.ok()) << ok.error().to_string();
  EXPECT_EQ(ok->state, RepresentationState::kReady);
  auto other = client().representation().refresh_representation_state(upload_server.base("/info"));
  // The message names only the host, and the upload server is never contacted. The check therefore
  // runs before any request is sent.
  EXPECT_EQ(other.error().message, "representation url host is not allowed: 127.0.0.1");
  EXPECT_TRUE(upload_server.requests().empty());
}

TEST_F(Ops, DownloadRepresentation) {
  server.reply(http_response(200, "text"));
  server.reply(http_response(200, ""));
  server.reply(json_response(404, "{}"));
  // Each {+asset_path} is replaced by an empty string, while other placeholders such as {page} are
  // left in the target verbatim.
  EXPECT_EQ(*client().representation().download_representation(server.base("/c/{+asset_path}")), "text");
  EXPECT_EQ(*client().representation().download_representation(server.base("/c/{+asset_path}/{+asset_path}?{page}")), "");
  // A URL without a placeholder is fetched as is, and a 404 comes back as an API error with its
  // status.
  EXPECT_EQ(client().representation().download_representation(server.base("/c")).error().api->status, 404);
  EXPECT_EQ(server.requests()[0].target, "/c/");
  EXPECT_EQ(server.requests()[1].target, "/c//?{page}");
  server.reply(json_response(404, "{}"));
  // Refreshing state goes through the same error path: a 404 gives an API error.
  EXPECT_EQ(client().representation().refresh_representation_state(server.base("/i")).error().api->status, 404);
}

// --- Uploads -----------------------------------------------------------------

std::string upload_answer() { return R"({"total_count":1,"entries":[)" + std::string(kRequiredOnlyItem) + "]}"; }

TEST_F(Ops, UploadFileMultipart) {
  upload_server.reply(json_response(201, upload_answer()));
  // The name holds non-ASCII text, a quote and a backslash. The content is three bytes with a NUL
  // inside, built with an explicit length so the NUL is kept.
  auto r = client().upload().upload_file("0", "契約\"書\\.docx", std::string("a\0b", 3));
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->id, "12345");
  // Uploads go only to the upload base. The API server sees nothing.
  EXPECT_TRUE(server.requests().empty());
  auto req = upload_server.only_request();
  EXPECT_EQ(req.method + " " + req.target, "POST /api/2.0/files/content");
  const std::string type = req.header("content-type");
  ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u);
  // The boundary follows the 30-character "multipart/form-data; boundary=" prefix, and its length
  // is fixed at 67.
  const std::string boundary = type.substr(30);
  EXPECT_EQ(boundary.size(), 67u);
  // content-length must match the exact body bytes, NUL included.
  EXPECT_EQ(req.header("content-length"), std::to_string(req.body.size()));
  // The attributes part holds JSON with the name JSON-escaped. The filename in the file part
  // header escapes quote and backslash with backslashes, and the raw content is followed by the
  // closing boundary with "--".
  const std::string expected = "--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"attributes\"\r\n\r\n"
                               R"({"name":"契約\"書\\.docx","parent":{"id":"0"}})"
                               "\r\n--" + boundary +
                               "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"契約\\\"書\\\\.docx\"\r\n\r\n" +
                               std::string("a\0b", 3) + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(req.body, expected);
}

TEST_F(Ops, UploadFileNameCannotAddHeaders) {
  upload_server.reply(json_response(201, upload_answer()));
  // CR and LF in the name are percent-encoded in the filename parameter, so the part header stays
  // on one line. Empty content leaves an empty line before the closing boundary.
  ASSERT_TRUE(client().upload().upload_file("0", "a\r\nContent-Type: text/html\r\n\r\nx", "").ok());
  const std::string body = upload_server.only_request().body;
  EXPECT_NE(body.find("filename=\"a%0D%0AContent-Type: text/html%0D%0A%0D%0Ax\"\r\n\r\n\r\n--"), std::string::npos) << body;
}

TEST_F(Ops, UploadFileVersionAndAnswers) {
  // A 200 answer with a trailing newline is accepted as well as 201.
  upload_server.reply(json_response(200, upload_answer() + "\n"));
  ASSERT_TRUE(client().upload().upload_file_version("7/8", "n", "x").ok());
  auto req = upload_server.only_request();
  // A version upload encodes the file id as one segment, and its attributes carry only the name,
  // with no parent.
  EXPECT_EQ(req.target, "/api/2.0/files/7%2F8/content");
  EXPECT_NE(req.body.find("\r\n\r\n{\"name\":\"n\"}\r\n"), std::string::npos);

  struct Case {
    std::string body;
    BoxErrorKind kind;
  };
  // Entries that are empty, not an array, or missing, and a top-level array, give one fixed
  // invalid-response message. Bodies that are empty, not JSON, followed by trailing text, or whose
  // first entry lacks required fields give kJson.
  const Case cases[] = {
      {R"({"entries":[]})", BoxErrorKind::kInvalidResponse},
      {R"({"entries":{}})", BoxErrorKind::kInvalidResponse},
      {R"({"total_count":0})", BoxErrorKind::kInvalidResponse},
      {"[1]", BoxErrorKind::kInvalidResponse},
      {"", BoxErrorKind::kJson},
      {"not json", BoxErrorKind::kJson},
      {upload_answer() + " x", BoxErrorKind::kJson},
      {R"({"entries":[{"id":"1"}]})", BoxErrorKind::kJson},
  };
  for (const Case& c : cases) {
    upload_server.reply(json_response(201, c.body));
    auto r = client().upload().upload_file("0", "n", "");
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().kind, c.kind) << c.body;
    if (c.kind == BoxErrorKind::kInvalidResponse) {
      EXPECT_EQ(r.error().to_string(), "invalid response: upload response missing entries");
      EXPECT_EQ(r.error().raw_body, c.body);
    }
  }
  // Only the first entry is parsed, so a malformed second entry does not fail the upload.
  upload_server.reply(json_response(201, R"({"entries":[)" + std::string(kRequiredOnlyItem) + R"(,{"bad":1}]})"));
  EXPECT_TRUE(client().upload().upload_file("0", "n", "").ok());
  // A 409 conflict on upload is an ordinary API error, not a parsed conflict.
  upload_server.reply(json_response(409, R"({"type":"error","status":409,"code":"item_name_in_use"})"));
  EXPECT_EQ(client().upload().upload_file("0", "n", "").error().api->status, 409);
}

TEST_F(Ops, Preflight) {
  server.reply(http_response(200, "not json"));
  // Preflight goes to the API base, not the upload base, using OPTIONS. The largest uint64 size
  // must be written exactly in the JSON body.
  auto none = client().upload().preflight_check("0", "a.docx", 18446744073709551615ull);
  ASSERT_TRUE(none.ok());
  // A 200 answer means no conflict, and its body is not parsed, as "not json" shows.
  EXPECT_FALSE(*none);
  auto req = server.only_request();
  EXPECT_EQ(req.method + " " + req.target, "OPTIONS /2.0/files/content");
  EXPECT_EQ(req.body, R"({"name":"a.docx","parent":{"id":"0"},"size":18446744073709551615})");
  EXPECT_EQ(req.header("content-type"), "application/json");

  struct Case {
    std::string body;
    std::optional<PreflightConflict> conflict;
  };
  // A 409 yields a conflict when conflicts is an object, or an array whose first element is used,
  // with a string id. A null or absent sha1 becomes nullopt. A numeric id, an empty array or a
  // non-JSON body leaves the 409 as an API error.
  const Case cases[] = {
      {R"({"type":"error","context_info":{"conflicts":{"id":"9","sha1":"ab"}}})", PreflightConflict{"9", "ab"}},
      {R"({"context_info":{"conflicts":[{"id":"9","sha1":null},{"id":"10"}]}})", PreflightConflict{"9", std::nullopt}},
      {R"({"context_info":{"conflicts":{"id":"9"}}})", PreflightConflict{"9", std::nullopt}},
      {R"({"context_info":{"conflicts":{"id":9}}})", std::nullopt},
      {R"({"context_info":{"conflicts":[]}})", std::nullopt},
      {"<html>", std::nullopt},
  };
  for (const Case& c : cases) {
    server.reply(json_response(409, c.body));
    auto r = client().upload().preflight_check("0", "a", 0);
    if (c.conflict) {
      ASSERT_TRUE(r.ok()) << c.body;
      EXPECT_EQ(**r, *c.conflict);
    } else {
      ASSERT_FALSE(r.ok()) << c.body;
      EXPECT_EQ(r.error().api->status, 409);
    }
  }
  server.reply(json_response(409, cases[0].body));
  // The file-version preflight does not read conflicts: the same 409 body is returned as an error.
  EXPECT_EQ(client().upload().preflight_check_file_version("5", 0).error().api->status, 409);
  server.reply(http_response(200, ""));
  EXPECT_TRUE(client().upload().preflight_check_file_version("5", 0).ok());
  // The version preflight targets the file's content path, and its body holds only the size.
  EXPECT_EQ(server.requests().back().target, "/2.0/files/5/content");
  EXPECT_EQ(server.requests().back().body, R"({"size":0})");
}

// Every operation reads its answer through the same pipeline: a body that
// breaks off is the HTTP error, whatever the status.
TEST_F(Ops, TruncatedAnswersAreHttpErrorsEverywhere) {
  using Call = std::function<std::optional<BoxError>(BoxClient&)>;
  // Turns any result or status into an optional error, so calls of different result types can
  // share one table.
  auto err = [](const auto& r) { return r.ok() ? std::nullopt : std::optional<BoxError>(r.error()); };
  const std::vector<std::pair<const char*, Call>> calls = {
      {"get_folder", [&](BoxClient& c) { return err(c.folder().get_folder("1")); }},
      {"create_folder", [&](BoxClient& c) { return err(c.folder().create_folder("n", "0")); }},
      {"list_items", [&](BoxClient& c) { return err(c.folder().list_items("1", std::nullopt, std::nullopt)); }},
      {"search_items", [&](BoxClient& c) { return err(c.search().search_items({})); }},
      {"get_me", [&](BoxClient& c) { return err(c.user().get_me()); }},
      {"list_file_versions", [&](BoxClient& c) { return err(c.file_version().list_file_versions("1", 1, 0)); }},
      {"download_file_version", [&](BoxClient& c) { return err(c.file_version().download_file_version("1", "2")); }},
      {"get_representation_info",
       [&](BoxClient& c) { return err(c.representation().get_representation_info("1", "t")); }},
      {"preflight_check", [&](BoxClient& c) { return err(c.upload().preflight_check("0", "n", 1)); }},
  };
  // Both a success status and 409 are tried, because preflight reads 409 bodies and other calls
  // read 200 bodies.
  for (int status : {200, 409}) {
    for (const auto& [name, call] : calls) {
      // The cut-off body would also be invalid JSON, so kHttp rather than kJson shows the
      // transport failure is reported first.
      server.reply(kovo::box::testing::truncated_response(status, "{\"entries\":["));
      // A new client per call means no connection or state carries over between cases.
      BoxClient c = client();
      std::optional<BoxError> e = call(c);
      ASSERT_TRUE(e) << name;
      EXPECT_EQ(e->kind, BoxErrorKind::kHttp) << name << " " << status;
    }
  }
  // Uploads read their answer from the other server, so the upload base is checked separately with
  // a 201.
  upload_server.reply(kovo::box::testing::truncated_response(201, "{"));
  EXPECT_EQ(client().upload().upload_file("0", "n", "x").error().kind, BoxErrorKind::kHttp);
}

}  // namespace
