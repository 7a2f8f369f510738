// Every Graph request of the client against a loopback fake: the raw request
// line, headers and body, and the reading of success, Graph error, HTML,
// empty and truncated replies.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "fake_graph_server.h"
#include "sharepoint/client.h"

namespace sharepoint {
namespace {

using testing::FakeServer;
using testing::json_reply;
using testing::RawRequest;
using testing::reply;
using testing::truncated_reply;

// Sent as the bearer credential. Every Graph request in these tests must carry it.
constexpr char kToken[] = "tok-123";
// The smallest DriveItem reply used as success for the create, update and upload operations.
constexpr char kItemJson[] = R"({"id":"new","name":"n"})";

// Holds the reply bytes that the test sets and the server handler reads, so both sides lock. get
// returns a copy.
class Canned {
 public:
  void set(std::string bytes) {
    std::lock_guard<std::mutex> lock(mu_);
    bytes_ = std::move(bytes);
  }
  std::string get() {
    std::lock_guard<std::mutex> lock(mu_);
    return bytes_;
  }

 private:
  std::mutex mu_;
  std::string bytes_;
};

// One row per client operation: the call to run, the exact request it must send, and the raw reply
// that counts as success.
struct OpCase {
  std::string name;
  std::function<std::string(const SharePointClient&)> run;  // "ok" or the error's display text
  std::string method;
  std::string target;
  std::optional<std::string> body;  // none: no body expected
  std::optional<std::string> content_type;
  // The raw HTTP reply bytes returned on the success pass.
  std::string success;
  bool authorized = true;
  bool empty_success = false;  // a 2xx reply is success without its body
};

// Folds any result type into "ok" or the error's display text, so every row compares as a string.
template <class R>
std::string outcome(const R& r) {
  return r ? "ok" : r.error().display();
}

std::vector<OpCase> cases() {
  auto drive = [](const SharePointClient& c) { return c.site_drive("site,1"); };
  // d is the drive prefix that every drive operation's target must start with.
  const std::string d = "/v1.0/sites/site,1/drive/";
  std::vector<OpCase> v;
  // The slash in the id is escaped, so "a/b" stays one path segment.
  v.push_back({"delete_file", [=](auto& c) { return outcome(drive(c).delete_file("a/b")); }, "DELETE",
               d + "items/a%2Fb", std::nullopt, std::nullopt, reply(204, ""), true, true});
  // ".." is escaped to %2E%2E, so it cannot act as a dot segment.
  v.push_back({"delete_folder", [=](auto& c) { return outcome(drive(c).delete_folder("..")); }, "DELETE",
               d + "items/%2E%2E", std::nullopt, std::nullopt, reply(204, ""), true, true});
  // The expected bodies list their keys in sorted order, so serialization must match byte for
  // byte.
  v.push_back({"checkin_file", [=](auto& c) { return outcome(drive(c).checkin_file("i", "note", CheckInAs::Minor)); },
               "POST", d + "items/i/checkin", R"({"checkInAs":"minor","comment":"note"})", "application/json",
               reply(204, ""), true, true});
  // With no comment and no check-in mode, an empty body is sent with no content type.
  v.push_back({"checkin_file bare", [=](auto& c) { return outcome(drive(c).checkin_file("i", std::nullopt, std::nullopt)); },
               "POST", d + "items/i/checkin", "", std::nullopt, reply(204, ""), true, true});
  // "?" is escaped in the id. A 200 with an arbitrary body counts as success because this row is
  // marked empty_success.
  v.push_back({"checkout_file", [=](auto& c) { return outcome(drive(c).checkout_file("i?x")); }, "POST",
               d + "items/i%3Fx/checkout", "", std::nullopt, reply(200, "anything"), true, true});
  // "root" selects root/children, while "Root" in the next row is taken as an item id, so the
  // match is case-sensitive.
  v.push_back({"create_folder root",
               [=](auto& c) { return outcome(drive(c).create_folder("root", "New", ConflictBehavior::Fail)); }, "POST",
               d + "root/children", R"({"@microsoft.graph.conflictBehavior":"fail","folder":{},"name":"New"})",
               "application/json", json_reply(201, kItemJson)});
  v.push_back({"create_folder item",
               [=](auto& c) { return outcome(drive(c).create_folder("Root", "N", ConflictBehavior::Rename)); }, "POST",
               d + "items/Root/children", R"({"@microsoft.graph.conflictBehavior":"rename","folder":{},"name":"N"})",
               "application/json", json_reply(201, kItemJson)});
  v.push_back({"rename_or_move_file",
               [=](auto& c) { return outcome(drive(c).rename_or_move_file("i", FileUpdate{"x", "p"})); }, "PATCH",
               d + "items/i", R"({"name":"x","parentReference":{"id":"p"}})", "application/json",
               json_reply(200, kItemJson)});
  // A missing name leaves the key out instead of sending null.
  v.push_back({"rename_or_move_folder",
               [=](auto& c) { return outcome(drive(c).rename_or_move_folder("i", FolderUpdate{std::nullopt, "p"})); },
               "PATCH", d + "items/i", R"({"parentReference":{"id":"p"}})", "application/json",
               json_reply(200, kItemJson)});
  // With the last option false, the body carries type "view". Keys again appear sorted.
  v.push_back({"create_sharing_link",
               [=](auto& c) {
                 return outcome(drive(c).create_sharing_link(
                     "i", SharingLinkOptions{"pw", "2030-01-01", SharingLinkScope::Users, false}));
               },
               "POST", d + "items/i/createLink",
               R"({"expirationDateTime":"2030-01-01","password":"pw","scope":"users","type":"view"})",
               "application/json", json_reply(200, R"({"id":"p1","link":{"webUrl":"https://x"}})")});
  // "#" in the permission id is escaped to %23.
  v.push_back({"delete_sharing_link", [=](auto& c) { return outcome(drive(c).delete_sharing_link("i", "p#1")); },
               "DELETE", d + "items/i/permissions/p%231", std::nullopt, std::nullopt, reply(204, ""), true, true});
  // Non-ASCII bytes, space, "#" and "/" in the name are all percent-encoded, so the name stays
  // between the two colons. The "@" of the query key becomes %40.
  v.push_back({"upload_small_file",
               [=](auto& c) {
                 return outcome(drive(c).upload_small_file("root", "\xE5\xA5\x91 a#b/c.docx",
                                                           std::make_shared<std::string>("DATA"),
                                                           ConflictBehavior::Rename));
               },
               "PUT", d + "root:/%E5%A5%91%20a%23b%2Fc.docx:/content?%40microsoft.graph.conflictBehavior=rename",
               "DATA", std::nullopt, json_reply(201, kItemJson)});
  // An empty upload is still a PUT, with an empty body.
  v.push_back({"upload_file_version",
               [=](auto& c) { return outcome(drive(c).upload_file_version("i", std::make_shared<std::string>(""))); },
               "PUT", d + "items/i/content", "", std::nullopt, json_reply(200, kItemJson)});
  // Here the parent and the plain file name are placed between colons with nothing to escape.
  v.push_back({"create_upload_session",
               [=](auto& c) { return outcome(drive(c).create_upload_session("p", "f.bin", ConflictBehavior::Replace)); },
               "POST", d + "items/p:/f.bin:/createUploadSession",
               R"({"item":{"@microsoft.graph.conflictBehavior":"replace"}})", "application/json",
               json_reply(200, R"({"uploadUrl":"https://up.example/s"})")});
  v.push_back({"download_file", [=](auto& c) { return outcome(drive(c).download_file("i")); }, "GET",
               d + "items/i/content", std::nullopt, std::nullopt, reply(200, "bytes")});
  v.push_back({"download_file_version", [=](auto& c) { return outcome(drive(c).download_file_version("i", "v/1")); },
               "GET", d + "items/i/versions/v%2F1/content", std::nullopt, std::nullopt, reply(200, "bytes")});
  // A zero $top and an empty skip token are still sent, because a present value is never dropped.
  // "$" is escaped as %24.
  v.push_back({"list_root_children", [=](auto& c) { return outcome(drive(c).list_root_children(0, "")); }, "GET",
               d + "root/children?%24top=0&%24skipToken=", std::nullopt, std::nullopt,
               json_reply(200, R"({"value":[]})")});
  v.push_back({"list_item_children", [=](auto& c) { return outcome(drive(c).list_item_children("f", 5, std::nullopt)); },
               "GET", d + "items/f/children?%24top=5", std::nullopt, std::nullopt, json_reply(200, R"({"value":[]})")});
  // A space in the skip token is form-encoded as "+".
  v.push_back({"list_item_versions",
               [=](auto& c) { return outcome(drive(c).list_item_versions("f", std::nullopt, "a b")); }, "GET",
               d + "items/f/versions?%24skipToken=a+b", std::nullopt, std::nullopt, json_reply(200, R"({"value":[]})")});
  // Inside q='...' a single quote is doubled, and "/", "#", "<" and ">" are escaped, while "&"
  // stays as written.
  v.push_back({"search_drive_items",
               [=](auto& c) { return outcome(drive(c).search_drive_items("it's/#&<>", std::nullopt, std::nullopt)); },
               "GET", d + "search(q='it''s%2F%23&%3C%3E')", std::nullopt, std::nullopt,
               json_reply(200, R"({"value":[]})")});
  // The search term is form-encoded, so the space becomes "+" and "&" becomes %26.
  v.push_back({"search_sites", [](auto& c) { return outcome(c.sites().search_sites("a b&c", 0)); }, "GET",
               "/v1.0/sites?search=a+b%26c&%24top=0", std::nullopt, std::nullopt,
               json_reply(200, R"({"value":[{"id":"s"}]})")});
  v.push_back({"get_site_by_id", [](auto& c) { return outcome(c.sites().get_site_by_id("h,1/x")); }, "GET",
               "/v1.0/sites/h,1%2Fx", std::nullopt, std::nullopt, json_reply(200, R"({"id":"s"})")});
  // The site path keeps its slashes, but its space is escaped as %20.
  v.push_back({"get_site_by_path", [](auto& c) { return outcome(c.sites().get_site_by_path("host", "/sites/Team A")); },
               "GET", "/v1.0/sites/host:/sites/Team%20A", std::nullopt, std::nullopt, json_reply(200, R"({"id":"s"})")});
  v.push_back({"get_me", [](auto& c) { return outcome(c.me().get_me()); }, "GET", "/v1.0/me", std::nullopt,
               std::nullopt, json_reply(200, R"({"id":"u"})")});
  // The keyword is trimmed and quoted. from 0, size 25 and the driveItem entity type appear
  // without being set.
  v.push_back({"search_advanced",
               [](auto& c) {
                 AdvancedSearchParams p;
                 p.keyword = " x ";
                 p.sort = SearchSort{"lastModifiedDateTime", true};
                 return outcome(c.advanced_search().search_advanced(p));
               },
               "POST", "/v1.0/search/query",
               R"({"requests":[{"entityTypes":["driveItem"],"from":0,"query":{"queryString":"\"x\""},"size":25,)"
               R"("sortProperties":[{"isDescending":true,"name":"lastModifiedDateTime"}]}]})",
               "application/json", json_reply(200, "{}")});
  return v;
}

class GraphOpsTest : public ::testing::Test {
 protected:
  // canned_ is declared before server_, so it exists before the server can call the handler. The
  // base URL ends in "/v1.0//", yet targets start with "/v1.0/sites", so the extra slashes are
  // absorbed.
  GraphOpsTest() : server_([this](const RawRequest&) { return canned_.get(); }) {
    settings_.graph_base_url = server_.base() + "/v1.0//";
  }
  SharePointClient client() const { return build_graph_client(settings_, kToken); }

  Canned canned_;
  FakeServer server_;
  SharePointSettings settings_;
};

// Each row runs five times: a success, a Graph JSON error, an HTML page, an empty 500, and a
// truncated 2xx body.
TEST_F(GraphOpsTest, RequestsAreExactAndRepliesAreRead) {
  const std::string graph_error = R"({"error":{"code":"itemNotFound","message":"nope"}})";
  for (const OpCase& op : cases()) {
    SCOPED_TRACE(op.name);
    canned_.set(op.success);
    EXPECT_EQ(op.run(client()), "ok");
    RawRequest r = server_.last();
    EXPECT_EQ(r.method, op.method);
    EXPECT_EQ(r.target, op.target);
    EXPECT_EQ(r.header("authorization"), std::optional<std::string>(std::string("Bearer ") + kToken));
    EXPECT_EQ(r.header("content-type"), op.content_type);
    // No Expect header is sent, so the server never has to answer 100-continue.
    EXPECT_FALSE(r.header("expect").has_value());
    if (op.body) {
      EXPECT_EQ(r.body, *op.body);
    } else {
      EXPECT_EQ(r.body, "");
      // A request without a body has either no Content-Length or one of 0.
      EXPECT_FALSE(r.header("content-length").has_value() && r.header("content-length") != "0");
    }

    canned_.set(json_reply(404, graph_error));
    EXPECT_EQ(op.run(client()), "graph api error: status=404, code=Some(\"itemNotFound\"), message=Some(\"nope\")");

    canned_.set(reply(502, "<html>bad</html>"));
    // search_advanced reports the length of the error body rather than its text.
    EXPECT_EQ(op.run(client()),
              std::string("http error: Failed to parse graph api error: expected value at line 1 column 1; ") +
                  (op.name == "search_advanced" ? "body_length: 16" : "body: <html>bad</html>"));

    canned_.set(reply(500, ""));
    EXPECT_EQ(op.run(client()),
              std::string("http error: Failed to parse graph api error: EOF while parsing a value at line 1 column 0; ") +
                  (op.name == "search_advanced" ? "body_length: 0" : "body: "));

    // Rows that ignore 2xx bodies still succeed on a short body. Every other row must fail with an
    // http error.
    canned_.set(truncated_reply(200, "{\"id", 100));
    std::string truncated = op.run(client());
    if (op.empty_success) {
      EXPECT_EQ(truncated, "ok");
    } else {
      EXPECT_EQ(truncated.rfind("http error: ", 0), 0u) << truncated;
    }
  }
}

// Each operation that needs a JSON body names what it failed to parse when the body is empty, even
// on 201 or 204.
TEST_F(GraphOpsTest, EmptyReplyBodiesOfSuccessfulReads) {
  canned_.set(reply(201, ""));
  auto folder = client().site_drive("s").create_folder("root", "n", ConflictBehavior::Fail);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().display(), "http error: Failed to parse DriveItem: EOF while parsing a value at line 1 column 0");
  canned_.set(reply(204, ""));
  auto me = client().me().get_me();
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().display(), "http error: Failed to parse /me response: EOF while parsing a value at line 1 column 0");
  canned_.set(reply(200, ""));
  auto site = client().sites().get_site_by_id("s");
  EXPECT_EQ(site.error().display(), "http error: Failed to parse response: EOF while parsing a value at line 1 column 0");
  canned_.set(json_reply(200, R"({"value":null})"));
  auto sites = client().sites().search_sites("", std::nullopt);
  // An empty search term still sends "search=", and with no top no $top is added.
  EXPECT_EQ(sites.error().display().rfind("http error: Failed to parse sites collection: invalid type: null", 0), 0u);
  EXPECT_EQ(server_.last().target, "/v1.0/sites?search=");
  canned_.set(json_reply(200, "{}"));
  auto page = client().site_drive("s").list_root_children(std::nullopt, std::nullopt);
  EXPECT_EQ(page.error().display(), "http error: missing field `value` at line 1 column 2");
}

// The skip token is percent-decoded, so "abc%2Bd" becomes "abc+d". Both the lowercase skiptoken
// key and the bare $top key are read from the next link.
TEST_F(GraphOpsTest, ListingPageAndNextLink) {
  canned_.set(json_reply(200, R"({"@odata.context":"ctx","value":[{"id":"a"},{"id":"b","folder":{"childCount":2}}],)"
                              R"("@odata.nextLink":"https://g.example/x?%24skiptoken=abc%2Bd&$top=7"})"));
  auto page = client().site_drive("s").list_root_children(std::nullopt, std::nullopt);
  ASSERT_TRUE(page) << page.error().display();
  EXPECT_EQ(page->context, "ctx");
  ASSERT_EQ(page->value.size(), 2u);
  EXPECT_EQ(page->value[1].folder->childCount, 2);
  ASSERT_TRUE(page->next_link);
  EXPECT_EQ(page->next_link->skip_token, "abc+d");
  EXPECT_EQ(page->next_link->top, "7");
}

// A chunk goes to the session URL exactly as given and carries no Authorization header. The
// Content-Range end is inclusive, so bytes 0-2 of 10 means three bytes.
TEST_F(GraphOpsTest, UploadChunkStatuses) {
  auto drive = client().site_drive("s");
  const std::string url = server_.base() + "/up/session?tempauth=secret";
  auto chunk = std::make_shared<std::string>("abc");
  canned_.set(json_reply(202, R"({"nextExpectedRanges":["3-"]})"));
  auto r = drive.upload_chunk(url, 0, 2, 10, chunk);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->completed());
  EXPECT_EQ(r->next_expected_ranges, std::vector<std::string>{"3-"});
  RawRequest sent = server_.last();
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.target, "/up/session?tempauth=secret");
  EXPECT_EQ(sent.header("content-range"), "bytes 0-2/10");
  EXPECT_FALSE(sent.header("authorization"));
  EXPECT_EQ(sent.body, "abc");
  canned_.set(json_reply(201, kItemJson));
  auto done = drive.upload_chunk(url, 3, 9, 10, chunk);
  ASSERT_TRUE(done);
  ASSERT_TRUE(done->completed());
  EXPECT_EQ(done->item->id, "new");
  // An empty 202 fails as an in-progress body, while a 204 is read as an error reply.
  canned_.set(reply(202, ""));
  EXPECT_EQ(drive.upload_chunk(url, 0, 2, 10, chunk).error().display().rfind(
                "http error: Failed to parse chunk in-progress body: ", 0),
            0u);
  canned_.set(reply(204, ""));
  EXPECT_EQ(drive.upload_chunk(url, 0, 2, 10, chunk).error().display().rfind(
                "http error: Failed to parse graph api error: ", 0),
            0u);
}

// One byte over the 4194304-byte limit is refused before any request is made. Exactly the limit is
// sent in full.
TEST_F(GraphOpsTest, SmallUploadLimit) {
  auto drive = client().site_drive("s");
  auto r = drive.upload_small_file("root", "f", std::make_shared<std::string>(kSmallUploadLimit + 1, 'x'),
                                   ConflictBehavior::Fail);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "upload too large: 4194305 bytes exceeds small-upload limit of 4194304 bytes");
  EXPECT_TRUE(server_.requests().empty());
  canned_.set(json_reply(200, kItemJson));
  EXPECT_TRUE(drive.upload_small_file("root", "f", std::make_shared<std::string>(kSmallUploadLimit, 'x'),
                                      ConflictBehavior::Fail));
  EXPECT_EQ(server_.last().body.size(), kSmallUploadLimit);
}

// A FolderUpdate with neither a name nor a parent id is refused locally, with no request.
TEST_F(GraphOpsTest, EmptyUpdateIsRefusedWithoutRequest) {
  auto r = client().site_drive("s").rename_or_move_folder("i", FolderUpdate{});
  EXPECT_EQ(r.error().display(), "http error: empty FolderUpdate: name or parent_id is required");
  EXPECT_TRUE(server_.requests().empty());
}

// A 10000-byte error page is cut, so the message stays under kMaxErrorBodyBytes + 200 while still
// naming the full length.
TEST_F(GraphOpsTest, LongErrorPagesAreCut) {
  canned_.set(reply(500, std::string(10000, 'x')));
  auto r = client().site_drive("s").delete_file("i");
  ASSERT_FALSE(r);
  EXPECT_LT(r.error().display().size(), kMaxErrorBodyBytes + 200);
  EXPECT_NE(r.error().display().find("(10000 bytes)"), std::string::npos);
}

// The null resource and the empty hit are dropped, leaving two items. total comes from the first
// container's 46. from 44 plus 2 items reaches 46, so no next_from is given.
TEST_F(GraphOpsTest, AdvancedSearchPaging) {
  canned_.set(json_reply(200, R"({"value":[{"hitsContainers":[{"total":46,"hits":[{"resource":{"id":"a"}},)"
                              R"({"resource":null},{}]},{"total":1,"hits":[{"resource":{"id":"b"}}]}]}]})"));
  AdvancedSearchParams p;
  p.from = 44;
  auto page = client().advanced_search().search_advanced(p);
  ASSERT_TRUE(page) << page.error().display();
  ASSERT_EQ(page->items.size(), 2u);
  EXPECT_EQ(page->total, 46u);
  EXPECT_FALSE(page->next_from);  // 44 + 2 is not below 46
  // A total given as the string "9" is not read as a number, so the total falls back to 0.
  canned_.set(json_reply(200, R"({"value":[{"hitsContainers":[{"total":"9","hits":[{"resource":{"id":"a"}}]}]}]})"));
  auto no_total = client().advanced_search().search_advanced({});
  ASSERT_TRUE(no_total);
  EXPECT_EQ(no_total->total, 0u);
  EXPECT_EQ(no_total->items.size(), 1u);
}

// No criteria give "*". Extensions lose their leading dots, and ".." and "" are dropped. An empty
// site id is dropped, while one made of spaces is kept.
TEST(AdvancedSearchQuery, Clauses) {
  AdvancedSearchParams p;
  EXPECT_EQ(build_search_query(p), "*");
  p.file_extensions = std::vector<std::string>{".docx", "pdf", "..", ""};
  p.size_range = SizeRange{1024, std::nullopt};
  p.created_at_range = DateTimeRange{"2024-01-01", std::nullopt};
  EXPECT_EQ(build_search_query(p), "(fileExtension:docx OR fileExtension:pdf) AND size>=1024 AND created>=2024-01-01");
  AdvancedSearchParams k;
  k.keyword = "  a \"b\" c ";
  k.site_ids = std::vector<std::string>{"", "  "};
  EXPECT_EQ(build_search_query(k), "\"a \\\"b\\\" c\" AND (site:\"  \")");
  // Only quotes are escaped; sizes are signed; dates go as written.
  AdvancedSearchParams b;
  b.keyword = R"(C:\dir\)";
  b.size_range = SizeRange{-1, std::nullopt};
  b.updated_at_range = DateTimeRange{"2024-01-01 10:00", std::nullopt};
  b.site_ids = std::vector<std::string>{R"(a\"b)"};
  EXPECT_EQ(build_search_query(b), R"("C:\dir\" AND size>=-1 AND lastModifiedTime>=2024-01-01 10:00 AND (site:"a\\"b"))");
}

// The two downloads report different error kinds against the dead port. Plain http is refused
// beyond loopback. An ftp base or one with user info is refused when the client is built, keeping
// the default endpoint, and the reason shows on send.
TEST(GraphTransport, UnreachableAndPlainHttpElsewhere) {
  // A port that was just free: nothing listens there.
  uint16_t port;
  { FakeServer s([](const RawRequest&) { return std::string(); }); port = s.port(); }
  SharePointSettings settings;
  settings.graph_base_url = "http://127.0.0.1:" + std::to_string(port);
  auto client = build_graph_client(settings, kToken);
  EXPECT_EQ(client.site_drive("s").download_file("i").error().kind(), SharePointError::Kind::GraphSdk);
  EXPECT_EQ(client.site_drive("s").download_file_version("i", "v").error().kind(), SharePointError::Kind::Http);
  settings.graph_base_url = "http://graph.example/v1.0";
  auto plain = build_graph_client(settings, kToken).me().get_me();
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().display().find("plain http is allowed only for loopback"), std::string::npos);
  // Only http(s) is dialled, and never with credentials in the URL.
  for (const auto& [base, message] : {std::pair{"ftp://127.0.0.1/v1.0", "unsupported URL scheme"},
                                      std::pair{"http://u:p@127.0.0.1:9/v1.0", "user info is not supported"}}) {
    settings.graph_base_url = base;
    auto refused = build_graph_client(settings, kToken);
    EXPECT_EQ(refused.graph_client.endpoint, std::string(kDefaultGraphBaseUrl)) << base;
    auto sent = refused.me().get_me();
    ASSERT_FALSE(sent) << base;
    EXPECT_NE(sent.error().display().find(message), std::string::npos) << sent.error().display();
  }
  settings.graph_base_url = "";
  auto empty = build_graph_client(settings, kToken);
  EXPECT_EQ(empty.graph_client.endpoint, std::string(kDefaultGraphBaseUrl));
  EXPECT_EQ(empty.me().get_me().error().kind(), SharePointError::Kind::Http);
}

// Version downloads are redirected within the graph server, and others to the second server's
// /blob. Only the same-origin hop keeps the bearer header.
TEST(GraphTransport, AuthorizationStaysWithItsOrigin) {
  FakeServer other([](const RawRequest&) { return reply(200, "content"); });
  FakeServer graph([&](const RawRequest& r) {
    if (r.target.find("/same") != std::string::npos) return reply(200, "same");
    std::string where = r.target.find("versions") != std::string::npos ? "/same" : other.base() + "/blob";
    if (where == "/same") where = "/v1.0/same";
    return reply(302, "", {"Location: " + where});
  });
  SharePointSettings settings;
  settings.graph_base_url = graph.base() + "/v1.0";
  auto drive = build_graph_client(settings, kToken).site_drive("s");
  auto bytes = drive.download_file("i");
  ASSERT_TRUE(bytes) << bytes.error().display();
  EXPECT_EQ(*bytes, "content");
  EXPECT_FALSE(other.last().header("authorization"));
  // 127.0.0.1 on another port is another origin; the same origin keeps it.
  auto same = drive.download_file_version("i", "v");
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, "same");
  EXPECT_EQ(graph.last().header("authorization"), std::string("Bearer ") + kToken);
}

// A 307 back to itself is followed ten times, after which the client fails. A redirect to plain
// http on a non-loopback host is refused.
TEST(GraphTransport, RedirectLimits) {
  std::atomic<int> hops{0};
  std::atomic<bool> outside{false};
  FakeServer graph([&](const RawRequest&) {
    ++hops;
    return outside ? reply(302, "", {"Location: http://graph.example/x"}) : reply(307, "", {"Location: /again"});
  });
  SharePointSettings settings;
  settings.graph_base_url = graph.base();
  auto drive = build_graph_client(settings, kToken).site_drive("s");
  auto looped = drive.download_file_version("i", "v");
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().display(), "http error: error following redirect: too many redirects");
  EXPECT_EQ(hops.load(), 11);  // the request and ten redirects
  outside = true;
  auto plain = drive.download_file_version("i", "v");
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().display().find("plain http is allowed only for loopback"), std::string::npos);
}

}  // namespace
}  // namespace sharepoint
