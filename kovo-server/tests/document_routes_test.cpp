// POST "/document-session/sync", "/parse-ooxml" and "/chunk" over real HTTP
// on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document_session/session_store.h"
#include "eventually.h"
#include "kovo_testing/gate.h"
#include "common/json/reader.h"
#include "common/json/value.h"
#include "common/log/log.h"
#include "ooxml_parser/json_form.h"
#include "ooxml_parser/parse.h"
#include "routes/chunk.h"
#include "routes/document_session.h"
#include "routes/ooxml.h"
#include "log_capture.h"
#include "temp_folder.h"
#include "test_http.h"
#include "trace_layer.h"

namespace kovo_server {
namespace {

namespace fs = std::filesystem;
using testing::Headers;
// Default headers for post(); the refusal tests swap in a text/plain Content-Type to see how each
// route answers a request that is not declared as JSON.
const Headers& kJson = testing::kJsonContent;
using kovo::log::Level;
// Log targets the three route groups write under; tests filter captured events and spans by these
// exact strings.
constexpr std::string_view kSessionTarget = "kovo_server::routes::document_session";
constexpr std::string_view kOoxmlTarget = "kovo_server::routes::ooxml";
constexpr std::string_view kChunkTarget = "kovo_server::routes::chunk";

// The quotes are written backslash-escaped because every document built here is pasted inside a
// JSON string literal; unescape() turns it back into raw XML before it is compared with parser
// output.
const std::string kHead =
    "<w:document xmlns:w=\\\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\\\" "
    "xmlns:w14=\\\"http://schemas.microsoft.com/office/word/2010/wordml\\\"><w:body>";
// Closes the body and document opened by kHead, so doc() always yields a whole document.
const std::string kTail = "</w:body></w:document>";

// A paragraph as it appears inside a JSON string.
std::string p(const std::string& id, const std::string& text) {
  // The id lands in the w14:paraId attribute and the text is inserted as is, so callers pass text
  // without quotes, backslashes or XML markup.
  return "<w:p w14:paraId=\\\"" + id + "\\\"><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}
// Wraps paragraph markup in kHead and kTail; the result is still in its JSON-escaped form.
std::string doc(const std::string& inner) { return kHead + inner + kTail; }
std::string unescape(std::string json_text) {
  std::string out;
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    // A lone backslash at the very end has no following character, so the bounds check leaves it
    // in the output.
    if (json_text[i] == '\\' && i + 1 < json_text.size()) ++i;
    out.push_back(json_text[i]);
  }
  return out;
}

// Builds the expected "result" by running the same parser and serializer in-process, so a route's
// reply can be compared byte for byte with what it should embed.
std::string expected_document_json(const std::string& xml, const ooxml_parser::ParseOptions& options = {}) {
  auto parsed = ooxml_parser::parse_ooxml_package(xml, options);
  // A failed parse is reported here but still produces output; the serializer is then handed a
  // null document.
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  std::string out;
  ooxml_parser::serialize_parsed_document(parsed.document ? &*parsed.document : nullptr, out);
  return out;
}

// Each test gets a fresh session store and a fresh server carrying all three route groups, so
// sessions and log lines never leak between tests.
class DocumentRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture keeps its own handle to the store that the session routes use, so tests can
    // inspect it directly with size(), xml_of() and revision_of().
    store_ = make_document_session_store();
    RouteGroup group;
    register_document_session_routes(group, AppState{}, store_);
    register_ooxml_routes(group, AppState{});
    register_chunk_routes(group, AppState{});
    // The server takes ownership of the route group; requests go to it over loopback through
    // post().
    server_ = std::make_unique<testing::TestServer>(std::move(group));
  }
  // Stops the server at the end of each test, before the fixture's members are destroyed.
  void TearDown() override { server_.reset(); }
  testing::Reply post(const std::string& path, const std::string& body, const Headers& headers = kJson) {
    return server_->post(path, body, headers);
  }
  // The sync route answers every outcome, refusals included, with status 200 and a JSON body, so
  // this helper checks both and returns only the body.
  std::string sync(const std::string& body) {
    auto reply = post("/document-session/sync", body);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    return reply.body;
  }
  // known is pasted in as raw JSON, so tests can pass null, a number or anything else; xml must
  // already be in JSON-escaped form, as doc() returns it.
  std::string snapshot(const std::string& id, uint64_t revision, const std::string& xml,
                       const std::string& known = "null") {
    return sync(R"({"sessionId":")" + id + R"(","revision":)" + std::to_string(revision) +
                R"(,"knownRevision":)" + known + R"(,"fullXml":")" + xml + "\"}");
  }
  // list is raw JSON text too, which lets tests send null, an empty array or patches with extra or
  // missing fields.
  std::string patches(const std::string& id, uint64_t revision, const std::string& known, const std::string& list) {
    return sync(R"({"sessionId":")" + id + R"(","revision":)" + std::to_string(revision) +
                R"(,"knownRevision":)" + known + R"(,"patches":)" + list + "}");
  }

  // Declared before server_, so it is destroyed after the server and keeps capturing events for
  // the whole test.
  testing::LogCapture log_;
  std::shared_ptr<document_session::DocumentSessionStore> store_;
  std::unique_ptr<testing::TestServer> server_;
};

// Exact error body of the sync route; the comparisons are plain string equality, so the key order
// here must match the route's. full=true marks errors after which the client must send a full
// snapshot.
std::string error_json(bool full, const std::string& message) {
  return std::string(R"({"status":"error","fullSnapshotRequired":)") + (full ? "true" : "false") +
         R"(,"message":")" + message + "\"}";
}

// ------------------------------------------------------------ sessions --

TEST_F(DocumentRoutesTest, SnapshotReplyCarriesTheParsedDocument) {
  const std::string xml = doc(p("0000000A", "a"));
  // The reply echoes the request's revision; a first snapshot for a session that did not exist
  // reports reset as false.
  EXPECT_EQ(snapshot("s1", 3, xml),
            R"({"status":"success","revision":3,"reset":false,"result":)" + expected_document_json(unescape(xml)) + "}");
  EXPECT_TRUE(log_.has(Level::Info, kSessionTarget, "document-session/sync started"));
  EXPECT_TRUE(log_.has(Level::Info, kSessionTarget, "document-session/sync completed"));
}

TEST_F(DocumentRoutesTest, SessionIdLimits) {
  const std::string xml = doc(p("1", "a"));
  // 128 characters is the longest id accepted.
  EXPECT_NE(snapshot(std::string(128, 'a'), 1, xml).find(R"("status":"success")"), std::string::npos);
  // One character too many, empty, underscore, space and a multibyte non-ASCII id are each refused
  // without asking for a full snapshot.
  for (const std::string& id : {std::string(129, 'a'), std::string(""), std::string("a_b"), std::string("a b"),
                                std::string("\xE3\x81\x82")}) {
    EXPECT_EQ(snapshot(id, 1, xml), error_json(false, "invalid document session id")) << id;
  }
}

TEST_F(DocumentRoutesTest, SnapshotAndPatchesAreExclusive) {
  const std::string xml = doc(p("1", "a"));
  // fullXml together with a non-empty patch list is refused.
  EXPECT_EQ(sync(R"({"sessionId":"s","revision":1,"fullXml":")" + xml +
                 R"(","patches":[{"op":"delete","paraId":"1"}]})"),
            error_json(false, "full_xml and patches are mutually exclusive"));
  // An empty patch list beside fullXml does not count as patches, so this snapshot is accepted.
  EXPECT_NE(sync(R"({"sessionId":"s","revision":1,"fullXml":")" + xml + R"(","patches":[]})")
                .find(R"("status":"success")"),
            std::string::npos);
  // Only the accepted snapshot created a session; the refused request stored nothing.
  EXPECT_EQ(store_->size(), 1u);
}

TEST_F(DocumentRoutesTest, PatchSyncErrors) {
  // A patch for an id with no session asks for a full snapshot.
  EXPECT_EQ(patches("nobody", 2, "1", R"([{"op":"delete","paraId":"1"}])"),
            error_json(true, "document session not found"));
  snapshot("s", 1, doc(p("1", "a") + p("2", "b")));
  // Once the session exists at revision 1, a patch request must name that revision: knownRevision
  // null is a mismatch.
  EXPECT_EQ(patches("s", 2, "null", R"([{"op":"delete","paraId":"1"}])"), error_json(true, "revision mismatch"));
  // Leaving knownRevision out is treated the same as null.
  EXPECT_EQ(sync(R"({"sessionId":"s","revision":2,"patches":[{"op":"delete","paraId":"1"}]})"),
            error_json(true, "revision mismatch"));
  // Known revision 5 against stored revision 1 is a mismatch, even with nothing to apply.
  EXPECT_EQ(patches("s", 2, "5", R"([])"), error_json(true, "revision mismatch"));
  // Patches null with no fullXml means the request carries nothing; the session itself is fine, so
  // no full snapshot is asked for.
  EXPECT_EQ(patches("s", 2, "1", R"(null)"), error_json(false, "patches or full_xml is required"));
  // A replace fragment holding two paragraphs fails the patch and asks for a full snapshot.
  EXPECT_EQ(patches("s", 2, "1", R"([{"op":"replace","paraId":"2","xml":"<w:p/><w:p/>"}])"),
            error_json(true, "patch failed: patch fragment must contain exactly one <w:p> element"));
  // That failure dropped the session, so even an empty, correctly versioned patch now finds
  // nothing.
  EXPECT_EQ(patches("s", 2, "1", R"([])"), error_json(true, "document session not found"));
}

TEST_F(DocumentRoutesTest, FailedPatchDropsTheSession) {
  snapshot("s", 1, doc(p("1", "a")));
  // The first delete is valid and the second names an unknown paraId; the whole request fails with
  // the failing paraId in the message.
  EXPECT_EQ(patches("s", 2, "1", R"([{"op":"delete","paraId":"1"},{"op":"delete","paraId":"AB12"}])"),
            error_json(true, "patch failed: paragraph not found: paraId=AB12"));
  // This warning comes from the store's own "document_session" target, not from the route's
  // target.
  EXPECT_TRUE(log_.has(Level::Warn, "document_session", "document session patch failed; invalidating session"));
  // The session is gone after the failure, so the client must start over with a snapshot.
  EXPECT_EQ(patches("s", 2, "1", R"([{"op":"delete","paraId":"1"}])"),
            error_json(true, "document session not found"));
}

TEST_F(DocumentRoutesTest, PatchesApplyInOrder) {
  snapshot("s", 1, doc(p("1", "a") + p("2", "b")));
  // Applied in list order: an insertAfter with no anchorParaId puts paragraph 3 first, the replace
  // rewrites paragraph 2, paragraph 4 is inserted after 1 (the unknown "extra" key is ignored),
  // and the last delete removes 4 again.
  const std::string reply = patches(
      "s", 2, "1",
      R"([{"xml":")" + p("3", "c") + R"(","op":"insertAfter"},{"op":"replace","paraId":"2","xml":")" +
          p("2", "B") + R"("},{"op":"insertAfter","anchorParaId":"1","xml":")" + p("4", "d") +
          R"(","extra":1},{"op":"delete","paraId":"4"}])");
  // So the body ends as 3, 1 and the rewritten 2, and the reply carries revision 2.
  const std::string expected_xml = unescape(doc(p("3", "c") + p("1", "a") + p("2", "B")));
  EXPECT_EQ(reply, R"({"status":"success","revision":2,"reset":false,"result":)" +
                       expected_document_json(expected_xml) + "}");
  // The store keeps the raw, unescaped XML that the patches produced.
  EXPECT_EQ(store_->xml_of("s"), expected_xml);
}

// reset reports whether a snapshot replaced an existing session whose revision differs from
// knownRevision.
TEST_F(DocumentRoutesTest, ResetFlag) {
  const std::string xml = doc(p("1", "a"));
  // No session yet, so knownRevision 4 matches nothing and reset stays false.
  EXPECT_NE(snapshot("s", 1, xml, "4").find(R"("reset":false)"), std::string::npos);
  // Stored revision 1, knownRevision null: the session is replaced, so reset is true.
  EXPECT_NE(snapshot("s", 2, xml).find(R"("reset":true)"), std::string::npos);
  // Stored revision 2, knownRevision 9: mismatch, reset true.
  EXPECT_NE(snapshot("s", 3, xml, "9").find(R"("reset":true)"), std::string::npos);
  // Stored revision 3 equals knownRevision 3, so the snapshot continues the session and reset is
  // false.
  EXPECT_NE(snapshot("s", 4, xml, "3").find(R"("reset":false)"), std::string::npos);
}

TEST_F(DocumentRoutesTest, BadSnapshotKeepsTheSession) {
  snapshot("s", 1, doc(p("1", "a")));
  // An unparsable snapshot is refused with the parser's message appended, and no full snapshot is
  // asked for.
  const std::string reply = snapshot("s", 2, "<w:document>", "1");
  EXPECT_EQ(reply.rfind(R"({"status":"error","fullSnapshotRequired":false,"message":"full snapshot parse failed: XML parse error: )", 0), 0u) << reply;
  // The session still holds revision 1 with paragraph 1, since a patch based on revision 1 that
  // deletes it succeeds.
  EXPECT_NE(patches("s", 2, "1", R"([{"op":"delete","paraId":"1"}])").find(R"("status":"success")"),
            std::string::npos);
}

TEST_F(DocumentRoutesTest, UnreadableBodiesAreInvalidRequests) {
  // rfind(prefix, 0) == 0 below is a starts-with check; each refusal carries this prefix followed
  // by the JSON reader's own message.
  const std::string prefix = R"({"status":"error","fullSnapshotRequired":false,"message":"invalid request: )";
  struct Case {
    std::string body;
    std::string message_part;
  } cases[] = {
      {R"({"revision":1})", "Failed to deserialize the JSON body into the target type: "},
      {R"({"sessionId":"s","revision":-1})", "Failed to deserialize the JSON body into the target type: "},
      {R"({"sessionId":"s","revision":1.5})", "Failed to deserialize the JSON body into the target type: "},
      {R"({"sessionId":"s","sessionId":"t","revision":1})", "duplicate field `sessionId`"},
      {R"({"sessionId":"s","revision":1,"knownRevision":1,"patches":[{"op":"bogus"}]})",
       "unknown variant `bogus`, expected one of `replace`, `insertAfter`, `delete`"},
      {R"({"sessionId":"s","revision":1,"knownRevision":1,"patches":[{"paraId":"1"}]})", "missing field `op`"},
      {R"({"sessionId":"s","revision":1,"patches":{}})", "a sequence"},
      {"{", "Failed to parse the request body as JSON"},
  };
  // Cases are, in order: a missing sessionId, a negative or fractional revision, a repeated key,
  // an unknown op, a patch without op, patches as an object, and a truncated body.
  for (const Case& c : cases) {
    const std::string reply = sync(c.body);
    EXPECT_EQ(reply.rfind(prefix, 0), 0u) << c.body << " -> " << reply;
    EXPECT_NE(reply.find(c.message_part), std::string::npos) << c.body << " -> " << reply;
  }
  // Refused bodies never reach the point where "started" is logged; only the error below is.
  EXPECT_FALSE(log_.has(Level::Info, kSessionTarget, "document-session/sync started"));
  EXPECT_TRUE(log_.has(Level::Error, kSessionTarget, "document-session/sync: invalid request"));

  // A wrong Content-Type is also answered with 200 and the reason in the body, unlike /parse-ooxml
  // and /chunk, which answer 415.
  auto reply = post("/document-session/sync", R"({"sessionId":"s","revision":1})", {{"Content-Type", "text/plain"}});
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, error_json(false, "invalid request: Expected request with `Content-Type: application/json`"));
}

TEST_F(DocumentRoutesTest, ArrayFormOfTheRequest) {
  // Positional form: sessionId, revision, knownRevision, fullXml, patches.
  EXPECT_NE(sync(R"(["s",7,null,")" + doc(p("1", "a")) + R"(",null])").find(R"("revision":7)"), std::string::npos);
  // Trailing optional fields may be left off.
  EXPECT_NE(sync(R"(["t",1,null,")" + doc(p("1", "a")) + R"("])").find(R"("revision":1)"), std::string::npos);
  const std::string xml = doc(p("1", "a"));
  // The parse route accepts the positional form too, with xml first.
  auto reply = post("/parse-ooxml", R"([")" + xml + R"("])");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, R"({"status":"success","result":)" + expected_document_json(unescape(xml)) + "}");
  // The required leading fields still are (the sync route answers its
  // refusals in the body).
  auto short_sync = post("/document-session/sync", R"(["s"])");
  EXPECT_EQ(short_sync.status, 200u);
  EXPECT_NE(short_sync.body.find("invalid request: "), std::string::npos) << short_sync.body;
  EXPECT_NE(short_sync.body.find("invalid length 1"), std::string::npos) << short_sync.body;
}

// A fault inside the reader while the store is locked: that one session is
// dropped, the reply is the task-failure form, and other sessions carry on.
TEST(DocumentSessionFault, DropsOnlyTheFaultingSession) {
  // The reader passed to the store throws on any text containing BOOM and otherwise parses
  // normally; it runs for patched XML as well as for snapshots.
  auto store = std::make_shared<document_session::DocumentSessionStore>(
      [](std::string_view text) {
        if (text.find("BOOM") != std::string_view::npos) throw std::runtime_error("reader fault");
        return ooxml_parser::parse_ooxml_package(text, {});
      },
      nullptr);
  RouteGroup group;
  register_document_session_routes(group, AppState{}, store);
  testing::TestServer server(std::move(group));
  auto post = [&](const std::string& body) { return server.post("/document-session/sync", body).body; };
  // Sessions a and b both start at revision 1 with one paragraph.
  for (const char* id : {"a", "b"}) {
    post(std::string(R"({"sessionId":")") + id + R"(","revision":1,"fullXml":")" + doc(p("1", "x")) + "\"}");
  }
  // The replacement paragraph holds BOOM, so the reader throws while session a is being patched;
  // the reply uses the task-failure message and does not ask for a full snapshot.
  EXPECT_EQ(post(R"({"sessionId":"a","revision":2,"knownRevision":1,"patches":[{"op":"replace","paraId":"1","xml":")" +
                 p("1", "BOOM") + R"("}]})"),
            error_json(false, "task panicked: reader fault"));
  // Session a was dropped by the fault.
  EXPECT_EQ(post(R"({"sessionId":"a","revision":2,"knownRevision":1,"patches":[{"op":"delete","paraId":"1"}]})"),
            error_json(true, "document session not found"));
  // Session b is untouched and still accepts a patch based on revision 1.
  EXPECT_NE(post(R"({"sessionId":"b","revision":2,"knownRevision":1,"patches":[{"op":"delete","paraId":"1"}]})")
                .find(R"("status":"success")"),
            std::string::npos);
}

// An add-in that goes away while its sync runs: the handler gives up at once,
// but the sync runs to its end and its changes stand; nothing is reported as
// failed.
TEST(DocumentSessionDisconnect, TheSyncRunsToItsEndAndItsChangesStand) {
  // Holds the parse of the sync until the test lets it go.
  auto gate = std::make_shared<kovo::testing::Gate>();
  // Closed first, so the reader below is held in pass() until the test opens the gate.
  gate->close();
  auto store = std::make_shared<document_session::DocumentSessionStore>(
      [gate](std::string_view text) {
        // Each parse stops here before running; arrived() counts how many have reached it.
        gate->pass();
        return ooxml_parser::parse_ooxml_package(text, {});
      },
      nullptr);
  testing::LogCapture log;
  RouteGroup group;
  register_document_session_routes(group, AppState{}, store);
  testing::TestServer server(std::move(group));
  // Declared after the server, so it is destroyed first and opens the gate even when an ASSERT
  // returns early; otherwise the server's shutdown would wait for the held parse.
  struct ReleaseAtEnd {  // before the server stops, which waits for the parse
    std::shared_ptr<kovo::testing::Gate> gate;
    ~ReleaseAtEnd() { gate->open(); }
  } release_at_end{gate};

  const std::string xml = doc(p("1", "a"));
  {
    testing::PendingRequest sync(server.port(), "/document-session/sync",
                                 R"({"sessionId":"s","revision":1,"fullXml":")" + xml + "\"}");
    // Waits until the sync's parse is held at the gate, so the handler is known to be mid-sync.
    ASSERT_TRUE(gate->wait_arrived(1));
    // The client closes its connection while the parse is still held.
    sync.hang_up();
    // No reply ever arrives on the closed connection.
    EXPECT_FALSE(sync.reply(std::chrono::seconds(10)).has_value());
  }
  // The handler has returned (its span has ended) while the parse still waits.
  ASSERT_TRUE(testing::eventually([&] { return log.spans("document_session_sync").size() == 1; })) << log.dump();
  // Still exactly one arrival: the parse has not run yet.
  EXPECT_EQ(gate->arrived(), 1);
  gate->open();
  // Once released, the sync finishes on its own and the store reaches revision 1.
  EXPECT_TRUE(testing::eventually([&] { return store->revision_of("s") == std::optional<uint64_t>(1); }));
  EXPECT_EQ(store->xml_of("s"), unescape(xml));
  // Only the started line is logged: with the handler gone, neither a completed nor a failed event
  // appears. full_xml_len counts the unescaped XML, and an absent knownRevision is written as
  // none.
  EXPECT_EQ(log.lines(kSessionTarget),
            std::vector<std::string>{"INFO kovo_server::routes::document_session document-session/sync started "
                                     "session_id=s revision=1 known_revision=none full_xml_len=" +
                                     std::to_string(unescape(xml).size()) + " patch_count=0"});
  // The session goes on from the revision the lost reply would have confirmed.
  const auto next = server.post("/document-session/sync",
                                R"({"sessionId":"s","revision":2,"knownRevision":1,"patches":[{"op":"replace",)"
                                R"("paraId":"1","xml":")" + p("1", "b") + "\"}]}");
  // A patch based on revision 1 succeeds, with reset false.
  EXPECT_NE(next.body.find(R"("status":"success","revision":2,"reset":false)"), std::string::npos) << next.body;
}

// --------------------------------------------------------------- parse --

TEST_F(DocumentRoutesTest, ParseWithoutADocument) {
  // An empty object, both fields null, and only an unknown key all count as having no document;
  // unknown keys are ignored.
  for (const std::string body : {"{}", R"({"xml":null,"file_path":null})", R"({"other":1})"}) {
    const auto reply = post("/parse-ooxml", body);
    EXPECT_EQ(reply.status, 200u);
    // The parse route reports this failure inside a 200 reply.
    EXPECT_EQ(reply.body, R"({"status":"error","message":"XML parse error: xml or file_path is required"})") << body;
  }
  // Without "xml" the events have no xml_len.
  EXPECT_TRUE(log_.has(
      "INFO kovo_server::routes::ooxml parse-ooxml started from_file=false include_comments=false "
      "include_revisions=false"))
      << log_.dump();
  EXPECT_TRUE(log_.has(
      "ERROR kovo_server::routes::ooxml parse-ooxml failed error=XML parse error: xml or file_path is required"))
      << log_.dump();
}

// include_comments reaches the parser; the expected JSON is built with the same option so the two
// agree.
TEST_F(DocumentRoutesTest, ParseInlineXml) {
  const std::string xml = doc(p("1", "a"));
  auto reply = post("/parse-ooxml", R"({"xml":")" + xml + R"(","include_comments":true})");
  EXPECT_EQ(reply.status, 200u);
  ooxml_parser::ParseOptions options;
  options.include_comments = true;
  EXPECT_EQ(reply.body, R"({"status":"success","result":)" + expected_document_json(unescape(xml), options) + "}");

  // An unclosed document gets the parser's message after a fixed prefix.
  reply = post("/parse-ooxml", R"({"xml":"<w:document><w:body>"})");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body.rfind(R"({"status":"error","message":"XML parse error: )", 0), 0u) << reply.body;
}

// The numbering each paragraph of a parsed document was read with:
// "<type> <number>", or "-" for none.
std::vector<std::string> detections(const std::string& reply_body) {
  // Decodes the reply and lists, for each entry of result.paragraphs, its numbering_detection as
  // "<type> <number>", or "-" when it is absent or null.
  std::vector<std::string> out;
  auto reply = kovo::json::decode<kovo::json::Value>(reply_body);
  EXPECT_TRUE(reply.ok());
  // On a body that is not JSON, or has no paragraph array, the list comes back empty, so the
  // caller's comparison fails with a visible difference.
  if (!reply.ok()) return out;
  const kovo::json::Value* result = reply->find("result");
  const kovo::json::Value* paragraphs = result ? result->find("paragraphs") : nullptr;
  if (!paragraphs || !paragraphs->is_array()) return out;
  for (const kovo::json::Value& p : paragraphs->as_array()) {
    const kovo::json::Value* d = p.find("numbering_detection");
    if (!d || d->is_null()) {
      out.push_back("-");
      continue;
    }
    // Relies on both numbering_type and number being present whenever a detection is given; the
    // number is shown in its JSON form.
    out.push_back(d->find("numbering_type")->as_string() + " " + kovo::json::to_json(*d->find("number")));
  }
  return out;
}

TEST_F(DocumentRoutesTest, ParseReadsLeadingNumbersOnlyWhereTheyEnd) {
  // A leading number counts only when a full-width space follows it, as in paragraphs 1 to 4 and
  // 10; where it runs straight on into more text, as in paragraphs 5 to 9, none is reported.
  const std::string xml = doc(p("1", "一　甲") + p("2", "九　乙") + p("3", "十　丙") + p("4", "十一　丁") +
                              p("5", "十分に注意する。") + p("6", "2026年1月15日に締結する。") +
                              p("7", "1000円を支払う。") + p("8", "第五条の規定により通知する。") +
                              p("9", "第5条に定める期間") + p("10", "第六条　（目的）"));
  auto reply = post("/parse-ooxml", R"({"xml":")" + xml + R"("})");
  ASSERT_EQ(reply.status, 200u);
  EXPECT_EQ(detections(reply.body),
            (std::vector<std::string>{"JapaneseKanjiNumber 1", "JapaneseKanjiNumber 9", "JapaneseKanjiNumber 10",
                                      "JapaneseKanjiNumber 11", "-", "-", "-", "-", "-", "JouKanji 6"}))
      << reply.body;
}

// Unlike the sync route, the parse route answers a body the JSON reader refuses with an HTTP error
// status.
TEST_F(DocumentRoutesTest, ParseRejectsBodiesThatDoNotFit) {
  struct Case {
    std::string body;
    Headers headers;
    unsigned status;
    std::string text_part;
  } cases[] = {
      {"{}", {{"Content-Type", "text/plain"}}, 415u, "Expected request with `Content-Type: application/json`"},
      {"{", kJson, 400u, "Failed to parse the request body as JSON"},
      {R"({"xml":"a","xml":"b"})", kJson, 422u, "duplicate field `xml`"},
      {R"({"include_comments":"yes"})", kJson, 422u, "Failed to deserialize the JSON body into the target type: "},
      {R"({"xml":"a","x":)" + std::string(200, '[') + std::string(200, ']') + "}", kJson, 400u,
       "recursion limit exceeded"},
  };
  for (const Case& c : cases) {
    const auto reply = post("/parse-ooxml", c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_NE(reply.body.find(c.text_part), std::string::npos) << reply.body;
  }
}

// A .docx with the given entries, stored without compression.
void write_stored_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  // Standard reflected CRC-32 with polynomial 0xEDB88320, which ZIP requires for each entry.
  auto crc32 = [](const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
      crc ^= c;
      // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
      // is XORed in only on a set bit, without a branch.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  };
  std::string out, central;
  // ZIP fields are little-endian; u32 writes the low half first.
  auto u16 = [](std::string& s, uint32_t v) { s.push_back(char(v & 0xFF)), s.push_back(char((v >> 8) & 0xFF)); };
  auto u32 = [&](std::string& s, uint32_t v) { u16(s, v & 0xFFFF), u16(s, v >> 16); };
  for (const auto& [name, data] : entries) {
    // The local header's offset is kept for the central directory; sizes and offsets are 32-bit,
    // so this suits only small test archives.
    const uint32_t offset = out.size(), crc = crc32(data), size = data.size();
    // Local header: signature, version needed 20, no flags, method 0 (stored) and a zero time and
    // date.
    u32(out, 0x04034b50), u16(out, 20), u16(out, 0), u16(out, 0), u16(out, 0), u16(out, 0);
    // Stored data is not compressed, so the compressed and uncompressed sizes are the same; there
    // is no extra field.
    u32(out, crc), u32(out, size), u32(out, size), u16(out, name.size()), u16(out, 0);
    // The name and the raw data follow the local header directly.
    out += name + data;
    // Central directory entry: signature, version made by and needed, flags, method, then time,
    // date, CRC and both sizes.
    u32(central, 0x02014b50), u16(central, 20), u16(central, 20), u16(central, 0), u16(central, 0);
    u16(central, 0), u16(central, 0), u32(central, crc), u32(central, size), u32(central, size);
    // Name length, then zero extra, comment, start disk and internal attributes.
    u16(central, name.size()), u16(central, 0), u16(central, 0), u16(central, 0), u16(central, 0);
    // Zero external attributes and the local header's offset, recorded above.
    u32(central, 0), u32(central, offset);
    central += name;
  }
  // The central directory starts right after the last entry's data.
  const uint32_t central_offset = out.size();
  out += central;
  // End record: disk numbers 0, the entry count twice, the directory's size and offset, and no
  // comment.
  u32(out, 0x06054b50), u16(out, 0), u16(out, 0), u16(out, entries.size()), u16(out, entries.size());
  u32(out, central.size()), u32(out, central_offset), u16(out, 0);
  // The temporary stream is flushed and closed at the end of this statement.
  std::ofstream(path, std::ios::binary) << out;
}

TEST_F(DocumentRoutesTest, ParseFromAFilePathWinsOverXml) {
  const testing::TempFolder folder("doc-routes");
  const fs::path& dir = folder.path();
  const fs::path docx = dir / "a.docx";
  const std::string file_xml = unescape(doc(p("2", "from file")));
  write_stored_zip(docx, {{"word/document.xml", file_xml}});

  // Both xml and file_path are sent; the reply carries paragraph 2 from the file, not the inline
  // paragraph 1.
  auto reply = post("/parse-ooxml", R"({"xml":")" + doc(p("1", "inline")) + R"(","file_path":")" + docx.string() +
                                        "\"}");
  EXPECT_EQ(reply.body, R"({"status":"success","result":)" + expected_document_json(file_xml) + "}");
  // The ignored text is still reported by its length.
  const std::string inline_len = std::to_string(unescape(doc(p("1", "inline"))).size());
  EXPECT_TRUE(log_.has("INFO kovo_server::routes::ooxml parse-ooxml started xml_len=" + inline_len +
                       " from_file=true include_comments=false include_revisions=false"))
      << log_.dump();
  EXPECT_TRUE(log_.has("INFO kovo_server::routes::ooxml parse-ooxml completed xml_len=" + inline_len +
                       " from_file=true para_count=1"))
      << log_.dump();

  // An archive without word/document.xml opens but has no document part.
  write_stored_zip(dir / "empty.docx", {{"other.xml", "<a/>"}});
  reply = post("/parse-ooxml", R"({"file_path":")" + (dir / "empty.docx").string() + "\"}");
  EXPECT_EQ(reply.body, R"({"status":"error","message":"XML parse error: word/document.xml not found"})");

  // A FIFO is refused without waiting for a writer; so is a folder.
  const fs::path fifo = dir / "pipe.docx";
  // A FIFO with no writer would block a plain open; the route must refuse it instead.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO, a folder and a missing file each give an error even with valid inline xml beside them:
  // a file_path that fails is not replaced by the inline text.
  for (const fs::path& path : {fifo, dir, dir / "missing.docx"}) {
    reply = post("/parse-ooxml", R"({"xml":")" + doc(p("1", "x")) + R"(","file_path":")" + path.string() + "\"}");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body.rfind(R"({"status":"error","message":"XML parse error: )", 0), 0u) << reply.body;
  }
}

// --------------------------------------------------------------- chunk --

TEST_F(DocumentRoutesTest, ChunkReplies) {
  // Paragraph ids are hexadecimal; 0000000A and 0000000D come back as the integers 10 and 13.
  const std::string xml = doc(p("0000000A", "（目的）") + p("0000000B", "第1条") + p("0000000C", "本文") +
                              "<w:p/>" + p("0000000D", "第2条"));
  auto reply = post("/chunk", R"({"xml":")" + xml + R"(","include_comments":true})");
  EXPECT_EQ(reply.status, 200u);
  // The heading, article 1 and its body form the first chunk, and article 2 starts the second;
  // include_comments adds nothing to the chunk fields.
  EXPECT_EQ(reply.body, R"({"status":"success","chunks":[{"paraId":10},{"paraId":13}]})");

  // With include_raw_text, each chunk carries its paragraphs' text joined by newlines; the empty
  // paragraph adds the trailing newline of the first chunk.
  reply = post("/chunk", R"({"xml":")" + xml + R"(","include_raw_text":true})");
  EXPECT_EQ(reply.body,
            R"({"status":"success","chunks":[{"paraId":10,"rawText":"（目的）\n第1条\n本文\n"},)"
            R"({"paraId":13,"rawText":"第2条"}]})");

  // A document with only an empty and a whitespace-only paragraph yields no chunks.
  reply = post("/chunk", R"({"xml":")" + doc("<w:p/><w:p><w:r><w:t> </w:t></w:r></w:p>") + "\"}");
  EXPECT_EQ(reply.body, R"({"status":"success","chunks":[]})");

  // A paragraph without a paraId still forms a chunk, whose paraId is null.
  reply = post("/chunk", R"({"xml":")" + doc("<w:p><w:r><w:t>本文</w:t></w:r></w:p>") + "\"}");
  EXPECT_EQ(reply.body, R"({"status":"success","chunks":[{"paraId":null}]})");
  EXPECT_TRUE(log_.has(Level::Info, kChunkTarget, "chunk completed"));
}

TEST_F(DocumentRoutesTest, ChunkErrors) {
  auto reply = post("/chunk", R"({"xml":"<w:document><w:body>"})");
  EXPECT_EQ(reply.status, 200u);
  // Chunk errors come in a 200 reply, with an empty chunk list and the parser's message behind a
  // fixed prefix.
  EXPECT_EQ(reply.body.rfind(R"({"status":"error","chunks":[],"message":"ooxml parse error: XML parse error: )", 0), 0u)
      << reply.body;
  const auto failed = log_.find(kChunkTarget, "chunk failed");
  ASSERT_TRUE(failed.has_value()) << log_.dump();
  EXPECT_EQ(failed->level, Level::Error);
  // The failed event carries exactly one field, error, holding the same message as the reply.
  ASSERT_EQ(failed->fields.size(), 1u) << failed->text();
  EXPECT_EQ(failed->fields[0].first, "error");
  EXPECT_EQ(failed->fields[0].second.rfind("ooxml parse error: XML parse error: ", 0), 0u) << failed->text();

  // A missing or null xml, a repeated key and a null include_raw_text are refused by the JSON
  // reader with 422 and a plain-text body.
  for (const std::string body : {"{}", R"({"xml":null})", R"({"xml":"a","xml":"b"})",
                                 R"({"xml":"a","include_raw_text":null})"}) {
    reply = post("/chunk", body);
    EXPECT_EQ(reply.status, 422u) << body;
    EXPECT_EQ(reply.body.rfind("Failed to deserialize the JSON body into the target type: ", 0), 0u) << reply.body;
  }
}

// --------------------------------------------------------------- spans --

// Each route logs inside one INFO span of its own target, which has ended by
// the time the reply arrives.
TEST_F(DocumentRoutesTest, EachRouteLogsInsideItsSpan) {
  const std::string xml = doc(p("1", "a"));
  const std::string xml_len = std::to_string(unescape(xml).size());
  struct Case {
    std::string path;
    std::string body;
    std::string_view target;
    std::string span;  // as it prefixes the route's lines
    std::vector<std::string> events;
  } cases[] = {
      {"/document-session/sync", R"({"sessionId":"s","revision":1,"fullXml":")" + xml + "\"}", kSessionTarget,
       "document_session_sync", {"document-session/sync started", "document-session/sync completed"}},
      // The body is read inside the span, so its refusal is logged there too.
      {"/document-session/sync", "{", kSessionTarget, "document_session_sync",
       {"document-session/sync: invalid request"}},
      {"/document-session/sync", R"({"sessionId":"gone","revision":2,"knownRevision":1,"patches":[]})",
       kSessionTarget, "document_session_sync", {"document-session/sync started", "document-session/sync failed"}},
      {"/parse-ooxml", R"({"xml":")" + xml + "\"}", kOoxmlTarget, "parse_ooxml",
       {"parse-ooxml started", "parse-ooxml completed"}},
      {"/parse-ooxml", "{}", kOoxmlTarget, "parse_ooxml", {"parse-ooxml started", "parse-ooxml failed"}},
      {"/chunk", R"({"xml":")" + xml + "\"}", kChunkTarget, "chunk{xml_len=" + xml_len + "}",
       {"chunk started", "chunk completed"}},
      {"/chunk", R"({"xml":"<w:document>"})", kChunkTarget, "chunk{xml_len=12}", {"chunk started", "chunk failed"}},
  };
  for (const Case& c : cases) {
    // Each case is checked on its own, with the log cleared first.
    log_.clear();
    const auto reply = post(c.path, c.body);
    EXPECT_EQ(reply.status, 200u) << c.body;
    // Spans are looked up by bare name, which is the text before any field list.
    const std::string name = c.span.substr(0, c.span.find('{'));
    const auto spans = log_.spans(name);
    ASSERT_EQ(spans.size(), 1u) << c.body << "\n" << log_.dump();
    EXPECT_EQ(spans[0].level, Level::Info);
    EXPECT_EQ(spans[0].target, c.target);
    std::vector<std::string> messages;
    // Every event of the route's target must carry both the span's text and its id, and the
    // messages must come in the listed order.
    for (const auto& event : log_.events(c.target)) {
      messages.push_back(event.message);
      EXPECT_EQ(event.span, c.span) << event.text();
      EXPECT_EQ(event.span_id, spans[0].span_id) << event.text();
    }
    EXPECT_EQ(messages, c.events) << c.body;
  }
}

// Behind the request trace layer, as the server mounts them, the route's span
// is a child of the request's span.
TEST(DocumentRouteSpans, NestInsideTheRequestSpan) {
  testing::LogCapture log;
  RouteGroup group;
  register_chunk_routes(group, AppState{});
  // The trace layer is added to the group after its routes and wraps them, as the server mounts
  // them.
  group.layer(trace_request_layer());
  testing::TestServer server(std::move(group));
  EXPECT_EQ(server.post("/chunk", R"({"xml":")" + doc(p("1", "a")) + "\"}").status, 200u);
  const auto request = log.spans("http.request");
  const auto chunk = log.spans("chunk");
  ASSERT_EQ(request.size(), 1u) << log.dump();
  ASSERT_EQ(chunk.size(), 1u) << log.dump();
  // The chunk span's parent is the request span.
  EXPECT_EQ(chunk[0].parent_span_id, request[0].span_id);
  const auto started = log.find(kChunkTarget, "chunk started");
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(started->span_id, chunk[0].span_id);
}

// A body that the JSON reader refuses never reaches the chunk and parse
// handlers, so their spans do not open.
TEST_F(DocumentRoutesTest, RefusedBodiesOpenNoSpan) {
  // For these two routes the JSON reader refuses the body before the handler runs: 400 for
  // unparsable text, 422 for a wrong field type and 415 for a wrong Content-Type.
  for (const std::string path : {"/chunk", "/parse-ooxml"}) {
    EXPECT_EQ(post(path, "{").status, 400u) << path;
    EXPECT_EQ(post(path, R"({"xml":1})").status, 422u) << path;
    EXPECT_EQ(post(path, "{}", {{"Content-Type", "text/plain"}}).status, 415u) << path;
  }
  // Neither route opened a span or logged an event, unlike the sync route, which logs its refusals
  // inside its span.
  EXPECT_TRUE(log_.spans("chunk").empty()) << log_.dump();
  EXPECT_TRUE(log_.spans("parse_ooxml").empty()) << log_.dump();
  EXPECT_TRUE(log_.events(kChunkTarget).empty()) << log_.dump();
  EXPECT_TRUE(log_.events(kOoxmlTarget).empty()) << log_.dump();
}

}  // namespace
}  // namespace kovo_server
