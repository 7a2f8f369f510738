// The /tovil routes over real HTTP on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "kovo_testing/gate.h"
#include "stand_in_parser.h"
#include "log_capture.h"
#include "statute_lines.h"
#include "http/responses.h"
#include "routes/tovil.h"
#include "temp_folder.h"
#include "test_http.h"

namespace kovo_server {
namespace {

using testing::Headers;
using namespace std::chrono_literals;

// Builds a server holding only the tovil routes over `state`. With AppState{} there is no tovil
// store, so the routes answer as disabled.
std::unique_ptr<testing::TestServer> server_with(const AppState& state) {
  RouteGroup group;
  register_tovil_routes(group, state);
  return std::make_unique<testing::TestServer>(std::move(group));
}

// Reads a whole file as bytes and strips trailing CR and LF. real_store splices the text into a
// JSON string, where a raw line break would not be valid.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string out = s.str();
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A store over the Japanese dictionary built from data/, loaded through the
// init file as the server loads it.
std::shared_ptr<tovil_session::TovilSessionStore> real_store(const testing::TempFolder& dir) {
  // The dictionary is copied into the test's folder as JP.vxqd. The init file written below lists
  // a single jurisdiction entry with code "JP" and an empty law list.
  std::filesystem::copy_file(TOVIL_JP_DICTIONARY, dir.path() / "JP.vxqd");
  const std::string config = slurp(TOVIL_JP_CONFIG_TEXT);
  const auto path = dir.write("vxq_config.json", R"({"config":")" + config +
                                                      R"(","jititai_list":[{"jtt_cd":"JP","hourei_json_list":[]}]})");
  // initialize_tovil returns either an error string or the store. On the error string, the test is
  // marked failed with ADD_FAILURE instead of an ASSERT, because this helper returns a value. A
  // null store comes back, and the routes then answer as disabled.
  auto store = tovil_session::initialize_tovil(path.string());
  if (auto* failure = std::get_if<std::string>(&store)) {
    ADD_FAILURE() << *failure;
    return nullptr;
  }
  // The unique_ptr held in the variant is moved into the shared_ptr that the fixture keeps in
  // AppState.
  return std::move(std::get<std::unique_ptr<tovil_session::TovilSessionStore>>(store));
}

// Members are built in the order dir_, state_, server_, so the folder exists before SetUp loads
// the store. The server is destroyed first and the folder last, so the store's files outlive the
// server.
class TovilRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.tovil = real_store(dir_);
    server_ = server_with(state_);
  }
  testing::Reply post(std::string_view path, std::string body, const Headers& headers = testing::kJsonContent) {
    return server_->post(path, std::move(body), headers);
  }
  testing::Reply sync(const std::string& body) { return post("/tovil/sync", body); }

  testing::TempFolder dir_{"tovil-routes"};
  AppState state_;
  std::unique_ptr<testing::TestServer> server_;
};

// A full snapshot of two chunks, "a" and "b", each at version 1. `extra` is spliced in right after
// the revision. For example, snapshot("doc-1", 1, R"(,"knownRevision":1)") yields
// {"sessionId":"doc-1","revision":1,"knownRevision":1,"chunks":[...],...}.
std::string snapshot(const std::string& session, uint64_t revision, std::string extra = "") {
  return R"({"sessionId":")" + session + R"(","revision":)" + std::to_string(revision) + extra +
         R"(,"chunks":[{"id":"a","text":"第一条"},{"id":"b","text":"第二条"}],"chunkVersions":[1,1],"naiyoGzYmd":"5080401"})";
}

// Without a store, every body gets the same 200 JSON error, whether it is empty, malformed or
// plain text. The message names tovil/parse even on /tovil/sync.
TEST(TovilRoutesDisabled, AnswerNotEnabledWhateverTheBody) {
  testing::LogCapture log;
  auto server = server_with(AppState{});
  const std::string expected = R"({"status":"error","message":"tovil/parse called but tovil is not enabled"})";
  for (const char* path : {"/tovil/parse", "/tovil/sync"}) {
    for (const auto& [body, headers] : {std::pair<std::string, Headers>{"", testing::kJsonContent},
                                        {"{not json", testing::kJsonContent},
                                        {"x", Headers{{"Content-Type", "text/plain"}}}}) {
      const testing::Reply r = server->post(path, body, headers);
      EXPECT_EQ(r.status, 200u);
      EXPECT_EQ(r.header("Content-Type"), "application/json");
      EXPECT_EQ(r.body, expected) << path;
    }
  }
  // No body is validated when tovil is disabled, so nothing logs an invalid request.
  EXPECT_FALSE(log.has(kovo::log::Level::Error, "kovo_server::routes::tovil", "tovil/parse: invalid request"));
}

// A prepared document that knows only its paragraph count, which is all that FailingParser needs
// to hand back.
struct CountedDocument final : tovil_core::PreparedDocument {
  size_t count = 0;
  size_t paragraph_count() const override { return count; }
};

// Every paragraph pass fails, as a broken internal invariant would.
class FailingParser final : public tovil_core::DocumentParser {
 public:
  // One default entry is emitted per paragraph, so preparation succeeds and the store goes on to a
  // paragraph pass, which then throws.
  tovil_core::Preparation prepare(const tovil_core::DocumentOptions&, std::vector<tovil_core::ParagraphContent> p,
                                  const std::vector<tovil_core::ParagraphReuse>&, bool) const override {
    auto doc = std::make_unique<CountedDocument>();
    doc->count = p.size();
    tovil_core::Preparation out;
    for (size_t i = 0; i < doc->paragraph_count(); ++i) out.entries.emplace_back(i, tovil_core::PreparationEntry{});
    out.document = std::move(doc);
    return out;
  }
  std::vector<tovil_core::ParagraphContent> parse_whole(std::unique_ptr<tovil_core::PreparedDocument>) const override {
    throw std::runtime_error("paragraph pass failed");
  }
  std::vector<tovil_core::ParagraphContent> parse_selected(
      const tovil_core::PreparedDocument&, const std::vector<std::pair<size_t, size_t>>&) const override {
    throw std::runtime_error("paragraph pass failed");
  }
};

// An exception inside a sync comes back as HTTP 200 with "task panicked: " followed by the
// exception's text. The store keeps no session for that request: the count is 0 afterwards. The
// route logs the failure at Error.
TEST(TovilRoutesFailure, ASyncThatThrowsAnswersTaskPanickedAndDropsItsSession) {
  testing::LogCapture log;
  AppState state;
  state.tovil = std::make_shared<tovil_session::TovilSessionStore>(
      std::make_shared<const tovil_session::TovilParser>(tovil_core::new_jurisdiction_table()),
      std::make_shared<const FailingParser>());
  auto server = server_with(state);
  // A chunk may be given as an [id, text] pair instead of an object; the invalid-request cases
  // show pairs of the wrong length being refused.
  const testing::Reply r = server->post("/tovil/sync", R"({"sessionId":"x","revision":1,"chunks":[["a","一"]]})");
  EXPECT_EQ(r.status, 200u);
  EXPECT_TRUE(r.body.starts_with(R"({"status":"error","message":"task panicked: )")) << r.body;
  EXPECT_NE(r.body.find("paragraph pass failed"), std::string::npos) << r.body;
  EXPECT_EQ(state.tovil->session_count(), 0u);
  EXPECT_TRUE(log.has(kovo::log::Level::Error, "kovo_server::routes::tovil", "tovil/sync task panicked"));
}

// Over a stand-in parser that holds every document with a paragraph "wait"
// until its gate opens or its client leaves.
class TovilRoutesGated : public ::testing::Test {
 protected:
  // A store with the real TovilParser for references and the gated parser for documents. A chunk
  // whose text is "wait" blocks inside gated_ until `open` is set or the request is stopped.
  void SetUp() override {
    state_.tovil = std::make_shared<tovil_session::TovilSessionStore>(
        std::make_shared<const tovil_session::TovilParser>(tovil_core::new_jurisdiction_table()), gated_);
    server_ = server_with(state_);
  }
  // The gate is opened so no parse is left held while the server is torn down after a failed
  // assertion.
  void TearDown() override { gated_->open = true; }
  testing::Reply sync(const std::string& body) { return server_->post("/tovil/sync", body); }

  std::shared_ptr<tovil_test::StandInParser> gated_ = std::make_shared<tovil_test::StandInParser>();
  AppState state_;
  std::unique_ptr<testing::TestServer> server_;
};

// A held parse for one session must not block a sync of another session.
TEST_F(TovilRoutesGated, ASyncIsNotHeldUpByAnotherSessionsParse) {
  testing::PendingRequest slow(server_->port(), "/tovil/sync",
                               R"({"sessionId":"slow","revision":1,"chunks":[{"id":"a","text":"wait"}]})");
  // The second request is sent only once the parser reports that the first one is held.
  ASSERT_TRUE(testing::eventually([&] { return gated_->waiting.load(); }, 20s));
  const testing::Reply fast = sync(R"({"sessionId":"fast","revision":1,"chunks":[{"id":"a","text":"一"}]})");
  EXPECT_TRUE(fast.body.starts_with(R"({"status":"success")")) << fast.body;
  // The other session was still in its parse when this one was answered.
  EXPECT_FALSE(gated_->ended.load());
  // Opening the gate lets the held parse finish, and its client still gets a success.
  gated_->open = true;
  auto reply = slow.reply();
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->body.starts_with(R"({"status":"success")")) << reply->body;
}

// A session whose sync is abandoned mid-parse keeps its previous revision. The next patch builds
// on that revision.
TEST_F(TovilRoutesGated, ASyncWhoseClientLeavesStopsAndKeepsItsSession) {
  const testing::Reply first =
      sync(R"({"sessionId":"s","revision":1,"chunks":[{"id":"a","text":"一"}],"chunkVersions":[1]})");
  ASSERT_TRUE(first.body.starts_with(R"({"status":"success")")) << first.body;
  {
    // Revision 2 over the known revision 1 is held at the gate. When the block ends, the
    // PendingRequest is destroyed: it hangs up and waits for its background read.
    testing::PendingRequest leaving(
        server_->port(), "/tovil/sync",
        R"({"sessionId":"s","revision":2,"knownRevision":1,"chunks":[{"id":"a","text":"wait"}],"chunkVersions":[2]})");
    ASSERT_TRUE(testing::eventually([&] { return gated_->waiting.load(); }, 20s));
    leaving.hang_up();
  }
  // `saw_stop` shows that the parser was told to stop once the client left.
  EXPECT_TRUE(testing::eventually([&] { return gated_->saw_stop.load(); }, 20s));
  // The session is free again and still at revision 1 with its source: a
  // patch on top of it applies.
  const testing::Reply patch = sync(
      R"({"sessionId":"s","revision":2,"knownRevision":1,"patch":{"chunkCount":1,"changes":[{"index":0,"id":"a","text":"二","version":2}]}})");
  // "reset":false shows that the patch was applied over the kept revision 1 rather than the
  // session being rebuilt.
  EXPECT_TRUE(patch.body.starts_with(R"({"status":"success","revision":2,"reset":false)")) << patch.body;
}

// Every malformed request is answered with 200 and a JSON error starting "invalid request: ". None
// of them carry full_snapshot_required.
TEST_F(TovilRoutes, InvalidRequests) {
  testing::LogCapture log;
  struct Case {
    std::string path;
    std::string body;
    Headers headers;
    std::string message_prefix;
  };
  // The cases cover a wrong Content-Type, a missing field, a duplicate field, truncated JSON, and
  // a negative revision. They also cover chunks that mix pair and object forms until the object at
  // index 2 lacks its text, a pair of one element, and a patch change without text or version.
  const Case cases[] = {
      {"/tovil/parse", R"({"parseText":"x"})", {{"Content-Type", "text/plain"}},
       "invalid request: Expected request with `Content-Type: application/json`"},
      {"/tovil/parse", R"({"jkgStyle":"vertical"})", testing::kJsonContent,
       "invalid request: Failed to deserialize the JSON body into the target type: missing field `parseText`"},
      {"/tovil/parse", R"({"parseText":"a","parseText":"b"})", testing::kJsonContent,
       "invalid request: Failed to deserialize the JSON body into the target type: duplicate field `parseText`"},
      {"/tovil/parse", R"({"parseText":)", testing::kJsonContent, "invalid request: Failed to parse the request body as JSON"},
      {"/tovil/sync", R"({"revision":1,"chunks":[]})", testing::kJsonContent,
       "invalid request: Failed to deserialize the JSON body into the target type: missing field `sessionId`"},
      {"/tovil/sync", R"({"sessionId":"s","revision":-1,"chunks":[]})", testing::kJsonContent,
       "invalid request: Failed to deserialize the JSON body into the target type: revision: "},
      {"/tovil/sync", R"({"sessionId":"s","revision":1,"chunks":[["a","x"],["b","y"],{"id":"c"}]})",
       testing::kJsonContent, "invalid request: Failed to deserialize the JSON body into the target type: chunks[2]"},
      {"/tovil/sync", R"({"sessionId":"s","revision":1,"chunks":[["a"]]})", testing::kJsonContent,
       "invalid request: Failed to deserialize the JSON body into the target type: chunks[0]: invalid length 1, "
       "expected struct ChunkInput with 2 elements"},
      {"/tovil/sync", R"({"sessionId":"s","revision":1,"patch":{"chunkCount":1,"changes":[{"index":0,"id":"a"}]}})",
       testing::kJsonContent,
       "invalid request: Failed to deserialize the JSON body into the target type: patch.changes[0]"},
  };
  for (const Case& c : cases) {
    const testing::Reply r = post(c.path, c.body, c.headers);
    EXPECT_EQ(r.status, 200u);
    EXPECT_TRUE(r.body.starts_with(R"({"status":"error","message":")" + c.message_prefix)) << c.body << "\n" << r.body;
    EXPECT_EQ(r.body.find("full_snapshot_required"), std::string::npos);
  }
  // A parse refusal is logged at Error. A sync refusal happens before "tovil/sync started" is ever
  // logged.
  EXPECT_TRUE(log.has(kovo::log::Level::Error, "kovo_server::routes::tovil", "tovil/parse: invalid request"));
  EXPECT_FALSE(log.has(kovo::log::Level::Info, "kovo_server::routes::tovil", "tovil/sync started"));
}

// A body of exactly the limit is read; one byte more is refused, by both
// routes, in their own error form and before anything is parsed.
TEST_F(TovilRoutes, BodiesAboveTheLimitAreRefusedInTheRoutesOwnForm) {
  // 3145728 is 3 × 1024 × 1024 bytes.
  const std::string refused = R"({"status":"error","message":"invalid request: request body exceeds 3145728 bytes"})";
  struct Case {
    std::string path;
    std::string head;
    std::string tail;
    std::string accepted_prefix;
  };
  const Case cases[] = {
      {"/tovil/parse", R"({"parseText":")", R"("})", R"({"status":"success","result":[{"paragraphs":[)"},
      {"/tovil/sync", R"({"sessionId":"big","revision":1,"chunks":[{"id":"a","text":")", R"("}]})",
       R"({"status":"success","revision":1,)"},
  };
  for (const Case& c : cases) {
    // The fill makes the whole body exactly kMaxTovilBodyBytes long. For parse, the head
    // `{"parseText":"` is 14 bytes and the tail `"}` is 2, so the fill is the limit minus 16.
    const size_t fill = kMaxTovilBodyBytes - c.head.size() - c.tail.size();
    const testing::Reply at_limit = post(c.path, c.head + std::string(fill, 'a') + c.tail);
    EXPECT_TRUE(at_limit.body.starts_with(c.accepted_prefix)) << c.path << ": " << at_limit.body.substr(0, 200);
    // One byte more than the limit is refused in the route's own JSON form, still with status 200.
    const testing::Reply over = post(c.path, c.head + std::string(fill + 1, 'a') + c.tail);
    EXPECT_EQ(over.status, 200u);
    EXPECT_EQ(over.body, refused) << c.path;
  }
}

// A length declared over the limit gets the same answer before a byte of the
// body is sent, and the connection is closed after it.
TEST_F(TovilRoutes, ADeclaredLengthOverTheLimitIsAnsweredBeforeTheBody) {
  // Only the headers are sent, declaring 1073741824 bytes (2^30), so the reply can only come from
  // checking the declared length.
  const std::string refused = R"({"status":"error","message":"invalid request: request body exceeds 3145728 bytes"})";
  for (const char* path : {"/tovil/parse", "/tovil/sync"}) {
    SCOPED_TRACE(path);
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::address_v4::loopback(), server_->port()});
    boost::asio::write(socket, boost::asio::buffer(std::string("POST ") + path +
                                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                                   "Content-Length: 1073741824\r\n\r\n"));
    // The reply is read in the background, so if no answer comes within 20 seconds the socket can
    // be shut down and the test fails instead of hanging.
    auto answer = std::async(std::launch::async, [&] {
      boost::beast::flat_buffer buffer;
      http::response<http::string_body> reply;
      boost::system::error_code ec;
      http::read(socket, buffer, reply, ec);
      return std::make_pair(ec, reply);
    });
    if (answer.wait_for(20s) != std::future_status::ready) socket.shutdown(boost::asio::socket_base::shutdown_both);
    const auto [ec, reply] = answer.get();
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(reply.body(), refused);
    // The refused reply is not keep-alive: the server closes the connection rather than read a
    // gigabyte it will not use.
    EXPECT_FALSE(reply.keep_alive());
  }
}

// An unknown member ("extra") and a null jkgStyle are accepted.
TEST_F(TovilRoutes, ParseReplyHasStatusAndOneResult) {
  testing::LogCapture log;
  const testing::Reply r = post("/tovil/parse", R"({"parseText":"第一条\n第二条","extra":1,"jkgStyle":null})");
  EXPECT_EQ(r.status, 200u);
  EXPECT_TRUE(r.body.starts_with(R"({"status":"success","result":[{"paragraphs":[{"Text":{"poskey":)")) << r.body;
  EXPECT_TRUE(r.body.ends_with("}]}]}")) << r.body;
  EXPECT_EQ(r.body.find("\"message\""), std::string::npos);
  auto started = log.find("kovo_server::routes::tovil", "tovil/parse started");
  ASSERT_TRUE(started.has_value());
  // text_len is counted in UTF-8 bytes. After JSON decoding, "第一条\n第二条" is six kanji of 3 bytes
  // each plus one newline byte, 18 + 1 = 19.
  EXPECT_EQ(started->field("text_len"), "19");
  const testing::Reply empty = post("/tovil/parse", R"({"parseText":""})");
  // Empty text still gives one result, with an empty paragraph list.
  EXPECT_EQ(empty.body, R"({"status":"success","result":[{"paragraphs":[]}]})");
}

// A sync that has neither chunks nor patch, has both as null, or has both present is refused. A
// patch that also carries chunkVersions gets its own message. None of these ask for a full
// snapshot.
TEST_F(TovilRoutes, ExactlyOneOfChunksOrPatch) {
  const std::string exactly_one =
      R"({"status":"error","full_snapshot_required":false,"message":"tovil sync request must contain exactly one of chunks or patch"})";
  EXPECT_EQ(sync(R"({"sessionId":"s","revision":1})").body, exactly_one);
  EXPECT_EQ(sync(R"({"sessionId":"s","revision":1,"chunks":null,"patch":null})").body, exactly_one);
  EXPECT_EQ(sync(R"({"sessionId":"s","revision":1,"chunks":[],"chunkVersions":[],"patch":{"chunkCount":0,"changes":[]}})")
                .body,
            exactly_one);
  EXPECT_EQ(sync(R"({"sessionId":"s","revision":1,"chunkVersions":[],"patch":{"chunkCount":0,"changes":[]}})").body,
            R"({"status":"error","full_snapshot_required":false,"message":"sparse request must not contain chunk_versions"})");
}

TEST_F(TovilRoutes, SessionIdRulesAndMissingState) {
  // A session id of 128 characters is accepted; 129 characters, an empty id and one with an
  // underscore are refused.
  EXPECT_TRUE(sync(snapshot(std::string(128, 'a'), 1)).body.starts_with(R"({"status":"success")"));
  for (const std::string& bad : {std::string(129, 'a'), std::string(), std::string("a_b")}) {
    EXPECT_EQ(sync(snapshot(bad, 1)).body,
              R"({"status":"error","full_snapshot_required":false,"message":"invalid tovil session id"})");
  }
  const std::string patch = R"({"sessionId":"p","revision":2,"knownRevision":1,"patch":{"chunkCount":2,"changes":[]}})";
  // A patch to a session that was never created asks for a full snapshot.
  EXPECT_EQ(sync(patch).body,
            R"({"status":"error","full_snapshot_required":true,"message":"tovil session is missing; full snapshot required"})");
  // This snapshot uses pair chunks and no chunkVersions. The patch that follows still asks for a
  // full snapshot, this time because the source cache is missing.
  ASSERT_TRUE(sync(R"({"sessionId":"p","revision":1,"chunks":[["a","x"],["b","y"]],"naiyoGzYmd":"5080401"})")
                  .body.starts_with(R"({"status":"success")"));
  EXPECT_EQ(
      sync(R"({"sessionId":"p","revision":2,"knownRevision":1,"patch":{"chunkCount":2,"changes":[]},"naiyoGzYmd":"5080401"})")
          .body,
      R"({"status":"error","full_snapshot_required":true,"message":"tovil source cache is missing; full snapshot required"})");
}

// The first snapshot parses both chunks. Repeating it with knownRevision 1 is a cache hit: nothing
// changes and both chunks are reused. A patch to chunk "b" at index 1 reparses only that chunk and
// reuses the other, without reparsing the whole document.
TEST_F(TovilRoutes, SuccessMemberOrderAndCacheHit) {
  const testing::Reply first = sync(snapshot("doc-1", 1));
  EXPECT_TRUE(first.body.starts_with(R"({"status":"success","revision":1,"reset":false,"changed":[{"id":"a","paragraphs":[)"))
      << first.body;
  EXPECT_TRUE(first.body.ends_with(
      R"(],"removed":[],"cache_hit":false,"stats":{"input_chunks":2,"reused_input_chunks":0,"reparsed_chunks":2,)"
      R"("reused_output_chunks":0,"reparsed_document":true,"context_changed":false}})"))
      << first.body;
  const testing::Reply hit = sync(snapshot("doc-1", 1, R"(,"knownRevision":1)"));
  EXPECT_EQ(hit.body,
            R"({"status":"success","revision":1,"reset":false,"changed":[],"removed":[],"cache_hit":true,"stats":)"
            R"({"input_chunks":2,"reused_input_chunks":2,"reparsed_chunks":0,"reused_output_chunks":2,)"
            R"("reparsed_document":false,"context_changed":false}})");
  const testing::Reply patched = sync(
      R"({"sessionId":"doc-1","revision":2,"knownRevision":1,"naiyoGzYmd":"5080401",)"
      R"("patch":{"chunkCount":2,"changes":[{"index":1,"id":"b","text":"第二条の二","version":2}]}})");
  EXPECT_TRUE(patched.body.starts_with(R"({"status":"success","revision":2,"reset":false,"changed":[{"id":"b",)"))
      << patched.body;
  EXPECT_NE(patched.body.find(R"("reparsed_chunks":1,"reused_output_chunks":1,"reparsed_document":false)"),
            std::string::npos)
      << patched.body;
}

TEST_F(TovilRoutes, EvictionOverHttp) {
  testing::LogCapture log;
  // 33 sessions, s0 to s32, are synced while the store holds 32. The least recently used one, s0,
  // is evicted and logged.
  for (int i = 0; i <= 32; ++i) ASSERT_TRUE(sync(snapshot("s" + std::to_string(i), 1)).body.starts_with(R"({"status":"success")"));
  auto evicted = log.find("tovil_session", "evicted least recently used tovil session");
  ASSERT_TRUE(evicted.has_value());
  EXPECT_EQ(evicted->field("session_id"), "s0");
  EXPECT_EQ(state_.tovil->session_count(), 32u);
}

// The links of one paragraph of a reply, read back as JSON values.
const kovo::json::Value& at(const kovo::json::Value& v, std::string_view key) {
  // Missing keys yield a shared null value, so chained lookups through absent members give null
  // instead of failing at each step.
  static const kovo::json::Value kNull;
  const kovo::json::Value* found = v.find(key);
  return found != nullptr ? *found : kNull;
}

std::vector<kovo::json::Value> links_of(const kovo::json::Value& paragraph) {
  return at(at(paragraph, "Text"), "link_info_list").as_array();
}

// A body that does not decode is recorded as a failure and read as an empty value, so the lookups
// that follow find nothing rather than crash.
kovo::json::Value parsed(const std::string& body) {
  auto v = kovo::json::decode<kovo::json::Value>(body);
  EXPECT_TRUE(v.ok()) << body;
  return v.ok() ? *v : kovo::json::Value();
}

// The dictionary built from data/japanese-law-list gives the Civil Code
// (明治二十九年法律第八十九号) this code.
constexpr std::string_view kCivilCode = "H129101630089";

// offset 0 and length 21 count characters, not bytes. 民法 (2) + （ (1) + 明治二十九年法律第八十九号 (13) + ） (1)
// + 第九十条 (4) = 21, where UTF-8 bytes would be 63.
TEST_F(TovilRoutes, CivilCodeArticleNinetyIsLinked) {
  const testing::Reply r = post("/tovil/parse", R"({"parseText":"民法（明治二十九年法律第八十九号）第九十条の規定により無効とする。"})");
  const kovo::json::Value reply = parsed(r.body);
  const auto links = links_of(at(at(reply, "result").as_array()[0], "paragraphs").as_array()[0]);
  ASSERT_FALSE(links.empty()) << r.body;
  EXPECT_EQ(at(links[0], "hou_cd").as_string(), kCivilCode);
  EXPECT_EQ(at(links[0], "offset").as_unsigned(), 0u);
  EXPECT_EQ(at(links[0], "length").as_unsigned(), 21u);
  EXPECT_NE(at(links[0], "poskey_from").as_string().find(":2:90.0.0.0-"), std::string::npos) << r.body;
}

// Every provision of a chain, and a same-law phrase, name the cited law.
TEST_F(TovilRoutes, ChainAndSameLawAreLinkedToTheCitedLaw) {
  struct Case {
    const char* text;
    std::vector<std::string> keys;  // article part of each link's start key
  };
  const Case cases[] = {
      {"民法第三条及び第五条", {":2:3.0.0.0-", ":2:5.0.0.0-"}},
      {"民法第三条の規定は、同法第五条", {":2:3.0.0.0-", ":2:5.0.0.0-"}},
  };
  for (const Case& c : cases) {
    std::string body = R"({"parseText":)";
    // Writer appends the text as an escaped JSON string, so any quote or backslash in it stays
    // valid.
    kovo::json::Writer(body).string(c.text);
    body += R"(,"naiyoGzYmd":"5080401"})";
    const kovo::json::Value reply = parsed(post("/tovil/parse", body).body);
    const auto links = links_of(at(at(reply, "result").as_array()[0], "paragraphs").as_array()[0]);
    ASSERT_EQ(links.size(), c.keys.size()) << c.text;
    for (size_t i = 0; i < links.size(); ++i) {
      EXPECT_EQ(at(links[i], "hou_cd").as_string(), kCivilCode) << c.text;
      EXPECT_NE(at(links[i], "poskey_from").as_string().find(c.keys[i]), std::string::npos) << c.text;
    }
  }
}

// The statute's lines as a user would paste them.
std::vector<std::string> statute_sentences(const std::string& relative) {
  // The statute file is read from testdata under the source tree and turned into text lines. Empty
  // lines are dropped.
  const std::string xml =
      tovil_test::read_file(std::filesystem::path(PROJECT_SOURCE_DIR) / "testdata" / "statutes" / relative);
  std::vector<std::string> out;
  std::istringstream lines(tovil_test::statute_lines(xml));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// Civil Code citations in the statutes of testdata, each line parsed alone.
TEST_F(TovilRoutes, CivilCodeCitationsOfRealStatutes) {
  struct Case {
    const char* statute;
    const char* needle;
    const char* key;  // article and paragraph part of the cited provision's key
  };
  const Case cases[] = {
      {"chosakuken-ho/345AC0000000048.xml", "民法（明治二十九年法律第八十九号）第九百五十九条", ":2:959.0.0.0-0.0-"},
      {"hasan-ho/416AC0000000075.xml", "民法（明治二十九年法律第八十九号）第四百二十三条第一項", ":2:423.0.0.0-1.0-"},
  };
  for (const Case& c : cases) {
    std::string line;
    // The last line containing the needle is the one parsed.
    for (const std::string& l : statute_sentences(c.statute))
      if (l.find(c.needle) != std::string::npos) line = l;
    ASSERT_FALSE(line.empty()) << c.statute;
    std::string body = R"({"parseText":)";
    kovo::json::Writer(body).string(line);
    body += R"(,"naiyoGzYmd":"5080401"})";
    const kovo::json::Value reply = parsed(post("/tovil/parse", body).body);
    bool found = false;
    // The case passes if any link on the line names the Civil Code at the expected provision.
    for (const kovo::json::Value& l : links_of(at(at(reply, "result").as_array()[0], "paragraphs").as_array()[0]))
      found = found || (at(l, "hou_cd").as_string() == kCivilCode &&
                        at(l, "poskey_from").as_string().find(c.key) != std::string::npos);
    EXPECT_TRUE(found) << c.statute << ": " << line;
  }
}

// Builds a chunk array with ids c0, c1, and so on, escaping each text. For example, {"x","y"}
// gives [{"id":"c0","text":"x"},{"id":"c1","text":"y"}].
std::string chunk_json(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ",";
    out += R"({"id":"c)" + std::to_string(i) + R"(","text":)";
    kovo::json::Writer w(out);
    w.string(texts[i]);
    out += "}";
  }
  return out + "]";
}

// Five chunks of the Bankruptcy Act around its Civil Code citation; chunk 3
// is a plain line that the patch changes.
TEST_F(TovilRoutes, RealStatuteChunksSyncAndOneChangedChunkIsReparsedAlone) {
  // The search for the citation starts at index 1 so that sentences[cite - 1] exists. The assert
  // then leaves room for the lines after it.
  const std::vector<std::string> sentences = statute_sentences("hasan-ho/416AC0000000075.xml");
  size_t cite = 1;
  while (cite < sentences.size() && sentences[cite].find("民法（明治二十九年法律第八十九号）第四百二十三条第一項") == std::string::npos) ++cite;
  ASSERT_LT(cite + 4, sentences.size());
  // The five chunks are: the line before the citation, the citing line, the next two lines joined
  // as one chunk, a plain line citing article 90, and one more line.
  std::vector<std::string> texts = {sentences[cite - 1], sentences[cite], sentences[cite + 1] + "\n" + sentences[cite + 2],
                                    "この規定は、民法第九十条に定める場合に適用する。", sentences[cite + 3]};
  const std::string request = R"({"sessionId":"hasan","revision":1,"naiyoGzYmd":"5080401","chunkVersions":[1,1,1,1,1],)"
                              R"("chunks":)" + chunk_json(texts) + "}";
  const kovo::json::Value first = parsed(sync(request).body);
  ASSERT_EQ(at(first, "status").as_string(), "success");
  ASSERT_EQ(at(first, "changed").as_array().size(), 5u);
  // Chunk 1 holds the citation, and its first link points at article 423, paragraph 1 of the Civil
  // Code.
  const auto cited = links_of(at(at(first, "changed").as_array()[1], "paragraphs").as_array()[0]);
  ASSERT_FALSE(cited.empty());
  EXPECT_EQ(at(cited[0], "hou_cd").as_string(), kCivilCode);
  EXPECT_NE(at(cited[0], "poskey_from").as_string().find(":2:423.0.0.0-1.0-"), std::string::npos);
  const auto plain = links_of(at(at(first, "changed").as_array()[3], "paragraphs").as_array()[0]);
  ASSERT_FALSE(plain.empty());
  EXPECT_NE(at(plain[0], "poskey_from").as_string().find(":2:90.0.0.0-"), std::string::npos);

  // The same versioned snapshot again is answered from the cache.
  const kovo::json::Value again =
      parsed(sync(R"({"sessionId":"hasan","revision":1,"knownRevision":1,"naiyoGzYmd":"5080401","chunkVersions":[1,1,1,1,1],)"
                  R"("chunks":)" + chunk_json(texts) + "}").body);
  EXPECT_TRUE(at(again, "cache_hit").as_bool());
  EXPECT_TRUE(at(again, "changed").as_array().empty());

  // The patch changes only chunk 3, from article 90 to article 91, at version 2. One chunk is
  // reparsed, four are reused, and the document is not reparsed.
  const kovo::json::Value patched = parsed(sync(
      R"({"sessionId":"hasan","revision":2,"knownRevision":1,"naiyoGzYmd":"5080401","patch":{"chunkCount":5,"changes":[)"
      R"({"index":3,"id":"c3","text":"この規定は、民法第九十一条に定める場合に適用する。","version":2}]}})").body);
  ASSERT_EQ(at(patched, "status").as_string(), "success");
  EXPECT_EQ(at(at(patched, "stats"), "reparsed_chunks").as_unsigned(), 1u);
  EXPECT_EQ(at(at(patched, "stats"), "reused_output_chunks").as_unsigned(), 4u);
  EXPECT_FALSE(at(at(patched, "stats"), "reparsed_document").as_bool());
  ASSERT_EQ(at(patched, "changed").as_array().size(), 1u);
  EXPECT_EQ(at(at(patched, "changed").as_array()[0], "id").as_string(), "c3");
  const auto changed = links_of(at(at(patched, "changed").as_array()[0], "paragraphs").as_array()[0]);
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(at(changed[0], "hou_cd").as_string(), kCivilCode);
  EXPECT_NE(at(changed[0], "poskey_from").as_string().find(":2:91.0.0.0-"), std::string::npos);
}

// A text of `lines` lines, each citing the Civil Code once: a reply of
// about 1.5 KB a line.
std::string citing_lines(size_t lines) {
  // One line per paragraph, each citing the Civil Code, so a reply's size grows with `lines`.
  std::string text;
  for (size_t i = 0; i < lines; ++i) text += "民法第九十条の規定による。\n";
  std::string body = R"({"parseText":)";
  kovo::json::Writer(body).string(text);
  return body + R"(,"naiyoGzYmd":"5080401"})";
}

namespace route = tovil_route;

// What the reply builder went through, as its hooks saw it.
struct BuildLog {
  // The build-step hook bumps `steps`. The drop hook bumps `dropped`, and also `dropped_finished`
  // when the build had reached its end.
  std::atomic<int> steps{0};
  std::atomic<int> dropped{0};
  std::atomic<int> dropped_finished{0};
  // This counts held steps that got past the gate. While it is 0, the held build has not moved on.
  std::atomic<int> held_steps_gone_on{0};
  // Closed: the step numbered `hold_at` waits at the gate.
  kovo::testing::Gate gate;
  // Steps are numbered from 1, so 0 holds no step.
  int hold_at = 0;
};

class TovilReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.tovil = real_store(dir_);
    RouteGroup group;
    register_tovil_routes(group, state_);
    // /ping does not read its body and answers at once, which makes it a probe of whether the
    // connection thread is free.
    group.add(
        http::verb::post, "/ping", [](RequestContext&) -> boost::asio::awaitable<Response> {
          co_return json_response(http::status::ok, "pong");
        },
        RequestBody::kUnread);
    // One connection thread: a reply built on it would hold up every other
    // connection.
    server_ = std::make_unique<testing::TestServer>(std::move(group), 1);
    // The hooks are global to the route code, so TearDown clears them. Each hook copies the
    // shared_ptr, which keeps the BuildLog alive for as long as the hooks are set.
    route::set_reply_build_hooks({[log = log_] {
                                    // The pre-increment numbers the steps 1, 2, 3, and so on.
                                    const int step = ++log->steps;
                                    if (step == log->hold_at) {
                                      // Blocks while the gate is closed, then counts the step as
                                      // gone on.
                                      log->gate.pass();
                                      ++log->held_steps_gone_on;
                                    }
                                  },
                                  [log = log_](bool finished) {
                                    ++log->dropped;
                                    if (finished) ++log->dropped_finished;
                                  }});
  }
  // The gate is opened first so a held build can go on, then the server is stopped, and only then
  // are the hooks removed.
  void TearDown() override {
    log_->gate.open();
    server_.reset();
    route::set_reply_build_hooks({});
  }
  // Adds up the counts that the server reports, giving the total number of connections still open.
  size_t open_connections() const {
    size_t n = 0;
    for (size_t c : server_->http().open_connections()) n += c;
    return n;
  }

  testing::TempFolder dir_{"tovil-replies"};
  AppState state_;
  std::shared_ptr<BuildLog> log_ = std::make_shared<BuildLog>();
  std::unique_ptr<testing::TestServer> server_;
};

TEST_F(TovilReplies, OtherConnectionsAreAnsweredWhileAReplyIsBuilt) {
  // The first build step is held. wait_arrived(1) returns once that step is waiting at the gate.
  log_->hold_at = 1;
  log_->gate.close();
  testing::PendingRequest parse(server_->port(), "/tovil/parse", citing_lines(20));
  ASSERT_TRUE(log_->gate.wait_arrived(1));
  // The only connection thread is free while the reply's build waits.
  EXPECT_EQ(server_->post("/ping", "").body, "pong");
  // The ping was answered while the held step had not moved, so the build does not occupy the
  // connection thread.
  EXPECT_EQ(log_->held_steps_gone_on.load(), 0) << "the other request waited for the build";
  EXPECT_FALSE(parse.answered());
  log_->gate.open();
  const auto reply = parse.reply();
  ASSERT_TRUE(reply.has_value());
  const kovo::json::Value v = parsed(reply->body);
  EXPECT_EQ(at(at(v, "result").as_array()[0], "paragraphs").as_array().size(), 20u);
}

// Three thousand lines give a reply of several megabytes: it goes out in
// pieces (chunked), whole and well formed.
TEST_F(TovilReplies, ALongReplyIsSentInPieces) {
  // At about 1.5 KB a line, 3000 lines make a reply of roughly 4.5 MB. It is sent chunked, without
  // a Content-Length.
  const testing::Reply r = server_->post("/tovil/parse", citing_lines(3000));
  EXPECT_EQ(r.header("Transfer-Encoding"), "chunked");
  EXPECT_FALSE(r.has_header("Content-Length"));
  const kovo::json::Value v = parsed(r.body);
  ASSERT_EQ(at(v, "status").as_string(), "success") << r.body.substr(0, 200);
  const auto paragraphs = at(at(v, "result").as_array()[0], "paragraphs").as_array();
  ASSERT_EQ(paragraphs.size(), 3000u);
  for (const auto& p : paragraphs) ASSERT_EQ(at(links_of(p)[0], "hou_cd").as_string(), kCivilCode);
  // The reply was built in more than three steps. The builder is dropped exactly once, after
  // finishing.
  EXPECT_GT(log_->steps.load(), 3);
  EXPECT_TRUE(testing::eventually([&] { return log_->dropped.load() == 1; }, 20s));
  EXPECT_EQ(log_->dropped_finished.load(), 1);
}

TEST_F(TovilReplies, ALongReplyStopsBeingBuiltWhenItsClientLeaves) {
  // Step 1 passes and step 2 is held. wait_arrived(1) waits for the one arrival at the gate.
  log_->hold_at = 2;
  log_->gate.close();
  {
    testing::PendingRequest leaving(server_->port(), "/tovil/parse", citing_lines(3000));
    ASSERT_TRUE(log_->gate.wait_arrived(1));
    leaving.hang_up();
    // The server has seen the client go before the held step goes on.
    ASSERT_TRUE(testing::eventually([&] { return open_connections() == 0; }, 20s));
    log_->gate.open();
  }
  ASSERT_TRUE(testing::eventually([&] { return log_->dropped.load() == 1; }, 20s));
  EXPECT_EQ(log_->dropped_finished.load(), 0) << "the reply was built to its end for nobody";
  // The build stops at the held step: two steps ran, and the builder was dropped unfinished.
  EXPECT_EQ(log_->steps.load(), 2);
}

TEST_F(TovilReplies, ShortRepliesKeepTheirLength) {
  const testing::Reply r = server_->post("/tovil/parse", citing_lines(2));
  // A short reply keeps a Content-Length equal to its body size, on both routes.
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  EXPECT_EQ(at(at(parsed(r.body), "result").as_array()[0], "paragraphs").as_array().size(), 2u);
  const testing::Reply sync = server_->post(
      "/tovil/sync", R"({"sessionId":"s","revision":1,"chunks":[{"id":"a","text":"民法第九十条"}],"naiyoGzYmd":"5080401"})");
  EXPECT_EQ(sync.header("Content-Length"), std::to_string(sync.body.size()));
  EXPECT_TRUE(sync.body.ends_with(R"("reparsed_document":true,"context_changed":false}})")) << sync.body;
}

// A full snapshot of many chunks answers every chunk, in pieces, in the
// member order of a short reply.
TEST_F(TovilReplies, ALongSyncReplyIsWholeAndInOrder) {
  // 400 chunks of two lines each, so each changed entry has two paragraphs and the last one has id
  // c399.
  std::vector<std::string> texts(400, "民法第九十条の規定による。\n民法第九十一条の規定による。");
  const testing::Reply r = server_->post("/tovil/sync", R"({"sessionId":"long","revision":1,"naiyoGzYmd":"5080401","chunks":)" +
                                                            chunk_json(texts) + "}");
  EXPECT_EQ(r.header("Transfer-Encoding"), "chunked");
  EXPECT_TRUE(r.body.starts_with(R"({"status":"success","revision":1,"reset":false,"changed":[{"id":"c0","paragraphs":[)"))
      << r.body.substr(0, 200);
  // The long, chunked reply ends with the same members in the same order as a short one.
  EXPECT_TRUE(r.body.ends_with(R"(,"removed":[],"cache_hit":false,"stats":{"input_chunks":400,"reused_input_chunks":0,)"
                               R"("reparsed_chunks":400,"reused_output_chunks":0,"reparsed_document":true,"context_changed":false}})"))
      << r.body.substr(r.body.size() - 300);
  const auto changed = at(parsed(r.body), "changed").as_array();
  ASSERT_EQ(changed.size(), 400u);
  EXPECT_EQ(at(changed[399], "id").as_string(), "c399");
  EXPECT_EQ(at(changed[399], "paragraphs").as_array().size(), 2u);
}

}  // namespace
}  // namespace kovo_server
