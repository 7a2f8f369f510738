// The notation-unify, prh and law-name routes over real HTTP on loopback,
// with the real analyser, the real rule files of the shared data and the
// law-name index built from the Japanese law list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_state.h"
#include "background_init.h"
#include "common/json/reader.h"
#include "common/json/value.h"
#include "eventually.h"
#include "lint_state.h"
#include "log_capture.h"
#include "temp_folder.h"
#include "prh_lint/rules.h"
#include "routes/lint/routes.h"
#include "test_http.h"

namespace kovo_server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Headers;
using testing::LogCapture;
using testing::PendingRequest;
using testing::Reply;
using testing::TempFolder;
using testing::TestServer;
// Log targets used to pick out events: route events are logged under kRoutes, and lint-state build
// and initialisation events under kLintState.
constexpr std::string_view kRoutes = "kovo_server::routes::lint";
constexpr std::string_view kLintState = "kovo_server::lint_state";

// A non-empty KOVO_TESTDATA_DIR wins; otherwise the testdata folder under the build-time
// KOVO_LINT_RULES_SOURCE_DIR is used, which is where the published prh rule collection is looked
// up.
fs::path testdata_dir() {
  if (const char* dir = std::getenv("KOVO_TESTDATA_DIR"); dir != nullptr && *dir != '\0') return dir;
  return fs::path(KOVO_LINT_RULES_SOURCE_DIR) / "testdata";
}

// JSON text of a string (for building bodies).
std::string quoted(const std::string& text) {
  // Only the quote and the backslash are escaped (a"b becomes "a\"b"), so callers pass texts and
  // paths without control characters.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// A failed read or trailing text after the value only records a non-fatal failure showing the
// text, and the value read so far is still returned, so the caller's own checks report what
// differs.
kovo::json::Value parse(const std::string& text) {
  kovo::json::Reader reader(text);
  kovo::json::Value value;
  EXPECT_TRUE(reader.read_value(value) && reader.finish()) << text;
  return value;
}

// The value at `path` of objects, or null.
const kovo::json::Value& at(const kovo::json::Value& v, std::initializer_list<std::string_view> path) {
  // The shared static null is returned by reference, so a missing key at any step yields a value
  // that stays valid and that text_of turns into an empty string.
  static const kovo::json::Value kNull;
  const kovo::json::Value* here = &v;
  for (std::string_view key : path) {
    here = here->find(key);
    if (here == nullptr) return kNull;
  }
  return *here;
}

// Any non-string, including the null from at, becomes "", so a missing field compares equal to an
// empty one.
std::string text_of(const kovo::json::Value& v) { return v.is_string() ? std::string(v.as_string()) : std::string(); }

// One server with the routes of this file over its own AppState (its own
// lint state, built by the first request).
class RoutesServer {
 public:
  // The default builder is build_lint_state; the holder keeps it, and the state is made when a
  // request first needs it.
  RoutesServer() : RoutesServer(LintStateHolder(build_lint_state)) {}
  // Over a lint state made by another builder.
  explicit RoutesServer(LintStateHolder lint_state) {
    // The holder is put into app_ before any route group is registered against app_, so the
    // registered routes work over this lint state rather than an empty one.
    app_.lint_state = std::move(lint_state);
    RouteGroup group;
    register_notation_unify_routes(group, app_);
    register_prh_routes(group, app_);
    register_law_name_routes(group, app_);
    // The route group is moved into the server, which owns it from here on.
    server_ = std::make_unique<TestServer>(std::move(group), 4);
  }
  // The server is torn down first, so no request still being handled can reach app_ after it is
  // gone.
  ~RoutesServer() { server_.reset(); }

  // Defaults to the JSON content-type headers; passing an empty header set sends a body with no
  // type, which the routes refuse with 415.
  Reply post(std::string_view path, const std::string& body, const Headers& headers = testing::kJsonContent) {
    return server_->post(path, body, headers);
  }
  AppState& app() { return app_; }
  TestServer& server() { return *server_; }

 private:
  // Declared before server_, so app_ is built first and destroyed last.
  AppState app_;
  std::unique_ptr<TestServer> server_;
};

// The routes share one server (one lint state, built once) where a test does
// not need a state of its own.
class LintRulesRoutes : public ::testing::Test {
 protected:
  // One server for every test of the fixture: its lint state, registered notation rules and
  // installed prh rules carry over from one test to the next.
  static void SetUpTestSuite() { shared_ = new RoutesServer(); }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  static RoutesServer& shared() { return *shared_; }

  // A fresh capture for each test, so events logged by earlier tests on the shared server are not
  // seen.
  LogCapture log_;
  testing::QuietLines quiet_;

 private:
  static RoutesServer* shared_;
};
RoutesServer* LintRulesRoutes::shared_ = nullptr;

// ------------------------------------------------------------ notation ---

std::string check_body(const std::string& lint_id, const std::string& expected_json, const std::string& texts_json) {
  // expected_json is raw JSON (a quoted id, null or a number) or empty to leave the field out;
  // check_body("n1", "", "[]") gives {"lintId":"n1","texts":[]}.
  return R"({"lintId":)" + quoted(lint_id) + (expected_json.empty() ? "" : R"(,"expectedServerSessionId":)" + expected_json) +
         R"(,"texts":)" + texts_json + "}";
}

// A lowercase, hyphenated version-4 UUID: the version digit is 4 and the variant digit is one of
// 8, 9, a or b.
const std::regex kSessionId("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST_F(LintRulesRoutes, NotationRulesRegistrationSessionAndStaleRules) {
  RoutesServer& s = shared();
  // Before any registration: no rules, and the session id of this process.
  Reply before = s.post("/lint/notation-unify", check_body("n1", "", R"(["確認して下さい。"])"));
  ASSERT_EQ(before.status, 200u) << before.body;
  const kovo::json::Value first = parse(before.body);
  ASSERT_EQ(text_of(at(first, {"status"})), "success") << before.body;
  const std::string session = text_of(at(first, {"result", "notation_unify", "serverSessionId"}));
  EXPECT_TRUE(std::regex_match(session, kSessionId)) << session;
  // The whole body is compared: with no rules registered the match list is empty.
  EXPECT_EQ(before.body, R"({"status":"success","result":{"notation_unify":{"matches":[],"serverSessionId":")" +
                             session + R"("}}})");
  auto started = log_.find(kRoutes, "lint/notation-unify started");
  ASSERT_TRUE(started) << log_.dump();
  // An absent expected id is logged as None; a sent one is logged as Some(id), as the stale case
  // further down shows.
  EXPECT_EQ(started->field("expected_server_session_id"), "None");
  EXPECT_EQ(started->span, "notation_unify_check{lint_id=n1}");

  // Ids A, B and A again, and a rule without id or message.
  Reply registered = s.post("/lint/notation-unify/rules", R"({"rules":[
      {"id":"A","from":"下さい","to":"ください","message":"ひらがなで書く"},
      {"id":"B","from":"出来る","to":"できる","message":"ひらがなで書く"},
      {"id":"A","from":"致します","to":"いたします","message":"補助動詞"},
      {"from":"及び","to":"および"}]})");
  // Four rules are sent, but the reply lists A and B only once each, in first-seen order, and the
  // rule without an id adds nothing to the list; the started event counts the four rules sent, the
  // completed event counts the two listed ids.
  EXPECT_EQ(registered.status, 200u);
  EXPECT_EQ(registered.header("Content-Type"), "application/json");
  EXPECT_EQ(registered.body,
            R"({"status":"success","serverSessionId":")" + session + R"(","registeredRuleIds":["A","B"]})");
  EXPECT_TRUE(log_.has("INFO kovo_server::routes::lint lint/notation-unify/rules started rule_count=4")) << log_.dump();
  EXPECT_TRUE(log_.has("INFO kovo_server::routes::lint lint/notation-unify/rules completed rule_count=2")) << log_.dump();
  EXPECT_TRUE(log_.find(kRoutes, "lint/notation-unify/rules started")->span.starts_with("notation_unify_register"));

  // The same texts as before: the registration dropped the facade's memo.
  const std::string texts = R"(["確認して下さい。","甲及び乙は協議の上で出来る限り努める。"])";
  log_.clear();
  Reply checked = s.post("/lint/notation-unify", check_body("n2", quoted(session), texts));
  // Matches come ordered by block and then by start, and spans count characters, not bytes: in
  // 確認して下さい。 the match 下さい covers characters 4 to 7, and in block 1 及び (1 to 3) precedes 出来る (10
  // to 13); the rule sent without an id reports id null and message "".
  EXPECT_EQ(checked.body,
            R"({"status":"success","result":{"notation_unify":{"matches":[)"
            R"({"from":"下さい","id":"A","message":"ひらがなで書く","span":{"block":0,"end":7,"start":4},"to":"ください"},)"
            R"({"from":"及び","id":null,"message":"","span":{"block":1,"end":3,"start":1},"to":"および"},)"
            R"({"from":"出来る","id":"B","message":"ひらがなで書く","span":{"block":1,"end":13,"start":10},"to":"できる"}],)"
            R"("serverSessionId":")" + session + R"("}}})");
  auto completed = log_.find(kRoutes, "lint/notation-unify completed");
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->text(), "INFO kovo_server::routes::lint lint/notation-unify completed lint_id=n2 text_count=2 matches=3");

  // The same session in the other forms the reader accepts.
  std::string upper_simple;
  // The same id as 32 uppercase hex digits with the hyphens removed.
  for (char c : session) {
    if (c != '-') upper_simple.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  for (const std::string& form : {upper_simple, "{" + session + "}", "urn:uuid:" + session}) {
    Reply same = s.post("/lint/notation-unify", check_body("n3", quoted(form), texts));
    EXPECT_EQ(text_of(at(parse(same.body), {"status"})), "success") << form << " " << same.body;
  }

  // Another session (a client of an earlier server process): nothing runs.
  log_.clear();
  // The session is 36 characters; keeping the first 35 and replacing the last with a different
  // digit ('0' becomes '1', anything else becomes '0') gives a well-formed id that cannot equal
  // the current one.
  const std::string other = session.substr(0, 35) + (session.back() == '0' ? "1" : "0");
  Reply stale = s.post("/lint/notation-unify", check_body("n4", quoted(other), texts));
  EXPECT_EQ(stale.status, 200u);
  // A mismatch answers 200 with status stale_rules and the current session id, and no linting is
  // done, so no completed event appears.
  EXPECT_EQ(stale.body, R"({"status":"stale_rules","result":{"currentServerSessionId":")" + session + R"("}})");
  EXPECT_TRUE(log_.has("INFO kovo_server::routes::lint lint/notation-unify stale_rules (session mismatch) lint_id=n4 "
                       "current_server_session_id=" + session))
      << log_.dump();
  EXPECT_FALSE(log_.has(kovo::log::Level::Info, kRoutes, "lint/notation-unify completed"));
  EXPECT_EQ(log_.find(kRoutes, "lint/notation-unify started")->field("expected_server_session_id"),
            "Some(" + other + ")");

  // null is the same as no id at all.
  Reply with_null = s.post("/lint/notation-unify", check_body("n5", "null", R"([])"));
  EXPECT_EQ(with_null.body, R"({"status":"success","result":{"notation_unify":{"matches":[],"serverSessionId":")" +
                                session + R"("}}})");

  // A rule whose "from" is empty cannot be built: the rules before stay.
  log_.clear();
  // An empty "from" makes the automaton build fail: the reply is an error with a non-empty message
  // and no serverSessionId, and the route's error event carries the same message.
  Reply broken = s.post("/lint/notation-unify/rules", R"({"rules":[{"id":"Z","from":"","to":"x"}]})");
  const kovo::json::Value refused = parse(broken.body);
  EXPECT_EQ(text_of(at(refused, {"status"})), "error");
  EXPECT_FALSE(text_of(at(refused, {"message"})).empty()) << broken.body;
  EXPECT_EQ(refused.find("serverSessionId"), nullptr);
  auto failed = log_.find(kRoutes, "lint/notation-unify/rules failed");
  ASSERT_TRUE(failed) << log_.dump();
  EXPECT_EQ(failed->level, kovo::log::Level::Error);
  EXPECT_EQ(failed->field("error"), text_of(at(refused, {"message"})));
  EXPECT_TRUE(log_.has(kovo::log::Level::Error, "notation_unify", "Failed to build DAAC for notation_unify"))
      << log_.dump();
  // The check after the failed registration still finds 下さい, so the failed build replaced nothing.
  Reply still = s.post("/lint/notation-unify", check_body("n6", quoted(session), R"(["確認して下さい。"])"));
  EXPECT_NE(still.body.find(R"("from":"下さい")"), std::string::npos) << still.body;

  // An empty registration leaves a linter without rules.
  Reply emptied = s.post("/lint/notation-unify/rules", "{}");
  EXPECT_EQ(emptied.body, R"({"status":"success","serverSessionId":")" + session + R"(","registeredRuleIds":[]})");
  Reply none = s.post("/lint/notation-unify", check_body("n7", quoted(session), R"(["確認して下さい。"])"));
  EXPECT_NE(none.body.find(R"("matches":[])"), std::string::npos) << none.body;
}

TEST_F(LintRulesRoutes, NotationBodiesThatDoNotDecodeAreRefusedBeforeAnyEvent) {
  RoutesServer& s = shared();
  struct Case {
    std::string path;
    std::string body;
    unsigned status;
    std::string contains;
  };
  // Each case names the status and a piece of the error text: the malformed ids are a non-hex
  // digit, a group one digit short, an unclosed brace, the urn prefix on the unhyphenated form, an
  // extra group, a misplaced hyphen, an empty string and a number; then come a two-element array,
  // a missing texts key, a rule without "to", null rules, a null message and a body that is not
  // JSON.
  const std::vector<Case> cases = {
      {"/lint/notation-unify", check_body("x", R"("not-a-uuid")", "[]"), 422, "UUID parsing failed: "},
      {"/lint/notation-unify", check_body("x", R"("0123456789abcdef0123456789abcdeg")", "[]"), 422,
       "UUID parsing failed: "},
      {"/lint/notation-unify", check_body("x", R"("01234567-89ab-cdef-0123-456789abcde")", "[]"), 422,
       "UUID parsing failed: "},
      {"/lint/notation-unify", check_body("x", R"("{01234567-89ab-cdef-0123-456789abcdef")", "[]"), 422,
       "UUID parsing failed: "},
      {"/lint/notation-unify", check_body("x", R"("urn:uuid:0123456789abcdef0123456789abcdef")", "[]"), 422,
       "UUID parsing failed: "},
      {"/lint/notation-unify", check_body("x", R"("01234567-89ab-cdef-0123-456789abcdef-0")", "[]"), 422,
       "UUID parsing failed: "},
      {"/lint/notation-unify", check_body("x", R"("01234567-89ab-cdef-01234-56789abcdef")", "[]"), 422,
       "UUID parsing failed: "},
      {"/lint/notation-unify", check_body("x", R"("")", "[]"), 422, "UUID parsing failed: "},
      {"/lint/notation-unify", check_body("x", "5", "[]"), 422, "a formatted UUID string"},
      {"/lint/notation-unify", R"(["x",null])", 422, ""},
      {"/lint/notation-unify", R"({"lintId":"x"})", 422, "texts"},
      {"/lint/notation-unify/rules", R"({"rules":[{"id":"A","from":"下さい"}]})", 422, "to"},
      {"/lint/notation-unify/rules", R"({"rules":null})", 422, "a sequence"},
      {"/lint/notation-unify/rules", R"({"rules":[{"from":"a","to":"b","message":null}]})", 422, ""},
      {"/lint/notation-unify/rules", "not json", 400, ""},
  };
  for (const Case& c : cases) {
    Reply reply = s.post(c.path, c.body);
    EXPECT_EQ(reply.status, c.status) << c.body << " -> " << reply.body;
    // For an empty expected fragment find returns 0, so such a case checks only the status.
    EXPECT_NE(reply.body.find(c.contains), std::string::npos) << c.body << " -> " << reply.body;
  }
  // No headers at all, so no JSON content type is sent.
  Reply untyped = s.post("/lint/notation-unify", check_body("x", "", "[]"), {});
  EXPECT_EQ(untyped.status, 415u);
  // Refused bodies never reach the handler, so not one route event was logged for any of them.
  EXPECT_TRUE(log_.events(kRoutes).empty()) << log_.dump();
  // The array form keeps the session's place: null there, and a message
  // left off at the end of a rule.
  Reply array_check = s.post("/lint/notation-unify", R"(["x",null,[]])");
  EXPECT_EQ(text_of(at(parse(array_check.body), {"status"})), "success") << array_check.body;
}

// ----------------------------------------------------------------- prh ---

std::string prh_check_body(const std::string& id_json, const std::string& texts_json) {
  // id_json is raw JSON, so callers can send null, "" or a string with blanks.
  return R"({"lintId":)" + id_json + R"(,"texts":)" + texts_json + "}";
}

// A server of its own, so no prh rules are installed when the test begins.
TEST(PrhRoutes, BeforeInitialisationAndFailedInitialisationsKeepWhatWasInstalled) {
  LogCapture log;
  testing::QuietLines quiet;
  RoutesServer s;
  TempFolder dir("prh-routes");
  // Checks the exact error body; it is run again after each failed initialisation to show that the
  // failure installed nothing.
  auto not_initialized = [&] {
    return s.post("/prh/check", prh_check_body(R"("p0")", R"(["なほるど"])")).body ==
           R"({"status":"error","message":"Prh linter not initialized. Call /prh/initialize first."})";
  };
  EXPECT_TRUE(not_initialized());
  EXPECT_TRUE(log.has("ERROR kovo_server::routes::lint prh/check failed lint_id=p0 "
                      "error=Prh linter not initialized. Call /prh/initialize first."))
      << log.dump();

  const fs::path missing = dir.path() / "missing.json";
  // The file begins with a byte-order mark before otherwise valid JSON; the cases expect a parse
  // error for it, not a read error.
  const fs::path bom = dir.write("bom.json", "\xEF\xBB\xBF{\"rules\":[]}");
  const fs::path yaml = dir.write("rules.yml", "rules:\n  - expected: なるほど\n    pattern: なほるど\n");
  // A lone \xE9 byte is not valid UTF-8, so the read fails before any parsing.
  const fs::path latin1 = dir.write("latin1.json", "{\"rules\":[{\"expected\":\"\xE9\"}]}");
  // The expression /(/ has an unbalanced group, so the rules parse as JSON but cannot be compiled.
  const fs::path bad_regex = dir.write("regex.json", R"({"rules":[{"expected":"a","pattern":"/(/"}]})");
  // Sparse: larger than the cap without taking the space.
  const fs::path huge = dir.write("huge.json", "");
  // resize_file extends the empty file with a hole, so its size is one byte over the cap while
  // next to no disk space is used.
  fs::resize_file(huge, prh_lint::kMaxRuleFileBytes + 1);
  const fs::path fifo = dir.path() / "fifo.json";
  // A named pipe created with owner-only access; opening it to read would block until a writer
  // appears.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string message_start;
  };
  // Each case gives the start of the expected message; an empty start accepts any message, and the
  // loop checks separately that it is not empty.
  const std::vector<Case> cases = {
      {missing.string(), "Failed to read file: No such file or directory"},
      {dir.path().string(), "Failed to read file: Is a directory"},
      // A FIFO is refused unread, so nothing waits for a writer.
      {fifo.string(), "Failed to read file: not a regular file"},
      {latin1.string(), "Failed to read file: stream did not contain valid UTF-8"},
      {huge.string(), "Failed to read file: file is larger than 67108864 bytes"},
      {bom.string(), "Failed to parse rules from " + bom.string()},
      {yaml.string(), "Failed to parse rules from " + yaml.string()},
      {bad_regex.string(), ""},
  };
  for (const Case& c : cases) {
    log.clear();
    // Failures still answer 200, with status error, a message and no result key.
    Reply reply = s.post("/prh/initialize", R"({"path":)" + quoted(c.path) + "}");
    const kovo::json::Value body = parse(reply.body);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(text_of(at(body, {"status"})), "error") << c.path << " " << reply.body;
    EXPECT_TRUE(text_of(at(body, {"message"})).starts_with(c.message_start)) << c.path << " " << reply.body;
    EXPECT_FALSE(text_of(at(body, {"message"})).empty());
    EXPECT_EQ(body.find("result"), nullptr);
    auto failed = log.find(kRoutes, "prh/initialize failed");
    ASSERT_TRUE(failed) << log.dump();
    EXPECT_EQ(failed->field("error"), text_of(at(body, {"message"})));
    // The started event with the path as sent comes before the failure event, and the failure
    // event's error field repeats the reply's message.
    EXPECT_TRUE(log.has("INFO kovo_server::routes::lint prh/initialize started path=" + c.path)) << log.dump();
    EXPECT_TRUE(not_initialized()) << c.path;
  }

  // A relative path is taken from the server's current folder and reported
  // as sent.
  const std::string relative = fs::relative(bom, fs::current_path()).string();
  ASSERT_FALSE(fs::path(relative).is_absolute());
  EXPECT_EQ(s.post("/prh/initialize", R"({"path":)" + quoted(relative) + "}").body,
            R"({"status":"error","message":"Failed to parse rules from )" + relative + R"("})");

  // A good file, then a bad one: the good rules stay installed.
  const fs::path good = dir.write("good.json", R"({"meta":{"x":1},"rules":[{"expected":"なるほど","pattern":"なほるど"},)"
                                               R"({"expected":"および","pattern":"及び","prh":"ひらがなで"}]})");
  EXPECT_EQ(s.post("/prh/initialize", R"({"path":)" + quoted(good.string()) + "}").body, R"({"status":"success"})");
  // This initialisation fails after the good one, and the check that follows still finds both good
  // rules.
  Reply bad_again = s.post("/prh/initialize", R"({"path":)" + quoted(bom.string()) + "}");
  EXPECT_EQ(text_of(at(parse(bad_again.body), {"status"})), "error");
  EXPECT_EQ(s.post("/prh/check", prh_check_body(R"("p1")", R"(["なほるど","甲及び乙"])")).body,
            R"({"status":"success","result":{"lints":[{"level":"Warning","message":null,"name":"PrhLint",)"
            R"("span":{"block":0,"end":4,"start":0},"word":"なほるど"},{"level":"Warning","message":"ひらがなで",)"
            R"("name":"PrhLint","span":{"block":1,"end":3,"start":1},"word":"及び"}]}})");

  // A client that goes away does not stop its initialisation.
  const fs::path later = dir.write("later.json", R"({"rules":[{"expected":"を","pattern":"をを"}]})");
  {
    log.clear();
    // The request is left open until its started event is logged, then the client hangs up before
    // the reply.
    PendingRequest dropped(s.server().port(), "/prh/initialize", R"({"path":)" + quoted(later.string()) + "}");
    ASSERT_TRUE(testing::eventually([&] { return log.has(kovo::log::Level::Info, kRoutes, "prh/initialize started"); },
                                    30s));
    dropped.hang_up();
  }
  EXPECT_TRUE(testing::eventually(
      [&] { return log.has("INFO kovo_server::lint_state prh linter initialized from " + later.string()); }, 30s))
      << log.dump();
  // なほるど is no longer reported, so the later file has replaced good.json's rules; をを is found at
  // characters 5 to 7 of なほるど、ををかし.
  EXPECT_EQ(s.post("/prh/check", prh_check_body(R"("p2")", R"(["なほるど、ををかし"])")).body,
            R"({"status":"success","result":{"lints":[{"level":"Warning","message":null,"name":"PrhLint",)"
            R"("span":{"block":0,"end":7,"start":5},"word":"をを"}]}})");
}

// Rule files as published: "patterns" as one text, and code points written
// \uXXXX or \UXXXXXXXX in the expressions.
TEST(PrhRoutes, PublishedRuleFileForms) {
  LogCapture log;
  testing::QuietLines quiet;
  RoutesServer s;
  TempFolder dir("prh-published");
  const fs::path file = dir.write("published.json", R"({"rules":[{"expected":"甲乙","patterns":"/甲\\u3000乙/"},)"
                                                    R"({"expected":"丁","patterns":["/丙\\U00004E01/"]}]})");
  EXPECT_EQ(s.post("/prh/initialize", R"({"path":)" + quoted(file.string()) + "}").body, R"({"status":"success"})");
  EXPECT_EQ(s.post("/prh/check", prh_check_body(R"("u1")", R"(["甲　乙と丙丁"])")).body,
            R"({"status":"success","result":{"lints":[)"
            R"({"level":"Warning","message":null,"name":"PrhLint","span":{"block":0,"end":3,"start":0},"word":"甲　乙"},)"
            R"({"level":"Warning","message":null,"name":"PrhLint","span":{"block":0,"end":6,"start":4},"word":"丙丁"}]}})");
}

TEST(PrhRoutes, RealRuleFilesAndGeneratedIds) {
  LogCapture log;
  testing::QuietLines quiet;
  RoutesServer s;
  const fs::path rules = testdata_dir() / "prh-rules" / "prh-rules-collection";
  const fs::path typo = rules / "languages" / "ja" / "typo.json";
  // Stops at once, naming the path, when the rule collection is not in the test data.
  ASSERT_TRUE(fs::is_regular_file(typo)) << typo;

  Reply init = s.post("/prh/initialize", R"({"path":)" + quoted(typo.string()) + "}");
  EXPECT_EQ(init.body, R"({"status":"success"})");
  EXPECT_TRUE(log.has("INFO kovo_server::lint_state prh linter initialized from " + typo.string())) << log.dump();
  EXPECT_TRUE(log.has("INFO kovo_server::routes::lint prh/initialize completed")) << log.dump();

  // でで is found at 7 to 9 of なほるど、そこでで、言う。, and the English-only block gives nothing.
  Reply checked = s.post("/prh/check", prh_check_body(R"("t1")", R"(["なほるど、そこでで、言う。","English only."])"));
  EXPECT_EQ(checked.body,
            R"({"status":"success","result":{"lints":[)"
            R"({"level":"Warning","message":null,"name":"PrhLint","span":{"block":0,"end":4,"start":0},"word":"なほるど"},)"
            R"({"level":"Warning","message":null,"name":"PrhLint","span":{"block":0,"end":9,"start":7},"word":"でで"}]}})");
  Reply english = s.post("/prh/check", prh_check_body(R"("t2")", R"(["Only English text here."])"));
  EXPECT_EQ(english.body, R"({"status":"success","result":{"lints":[]}})");
  Reply empty = s.post("/prh/check", prh_check_body(R"("t3")", "[]"));
  EXPECT_EQ(empty.body, R"({"status":"success","result":{"lints":[]}})");
  // An empty text list succeeds with no lints and logs text_count=0.
  EXPECT_TRUE(log.has("INFO kovo_server::routes::lint prh/check completed lint_id=t3 text_count=0")) << log.dump();

  // The large collection file replaces the first: its rules only from now on.
  const fs::path press = rules / "media" / "WEB+DB_PRESS.json";
  EXPECT_EQ(s.post("/prh/initialize", R"({"path":)" + quoted(press.string()) + "}").body, R"({"status":"success"})");
  // A null lint id is accepted here; the generated ids are checked further down.
  Reply replaced = s.post("/prh/check", prh_check_body("null", R"(["なほるど。日付けを関連づけする。"])"));
  const kovo::json::Value lints = at(parse(replaced.body), {"result", "lints"});
  ASSERT_TRUE(lints.is_array()) << replaced.body;
  std::vector<std::string> words;
  for (const kovo::json::Value& lint : lints.as_array()) words.push_back(text_of(at(lint, {"word"})));
  // The words are sorted because only the set found is asserted, not its order; なほるど is not among
  // them, so the typo rules are gone.
  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, (std::vector<std::string>{"日付け", "関連づけ"})) << replaced.body;

  // Ids that are absent, null, empty or blank are numbered; others are kept
  // as sent, blanks and all.
  log.clear();
  // The ids sent are null, an empty string and blanks only (a space, an ideographic space and a
  // tab); the absent id follows, then " a ", which must be kept with its spaces.
  for (const std::string& id : {std::string("null"), std::string(R"("")"), std::string(R"(" \u3000\t")")}) {
    s.post("/prh/check", prh_check_body(id, "[]"));
  }
  s.post("/prh/check", R"({"texts":[]})");
  s.post("/prh/check", prh_check_body(R"(" a ")", "[]"));
  std::vector<std::string> ids;
  for (const auto& e : log.events(kRoutes)) {
    if (e.message == "prh/check started") ids.push_back(e.field("lint_id").value_or(""));
  }
  ASSERT_EQ(ids.size(), 5u) << log.dump();
  const std::regex generated("server-prh-([0-9]+)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(ids[0], m, generated)) << ids[0];
  const unsigned long first = std::stoul(m[1].str());
  // The requests run one after another, so the four ids without a usable value get consecutive
  // numbers starting from the first.
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(ids[i], "server-prh-" + std::to_string(first + i));
  EXPECT_EQ(ids[4], " a ");
  auto span = log.find(kRoutes, "prh/check started");
  // The started event's span names the generated id, not the one the client sent.
  EXPECT_EQ(span->span, "prh_check{lint_id=" + ids[0] + "}");
}

// Counts calls to build_failing_once; only the call that finds the count at zero throws, so
// resetting it makes the next build fail.
std::atomic<int> failing_builds{0};

LintState build_failing_once() {
  if (failing_builds.fetch_add(1) == 0) throw std::runtime_error("Failed to create linter: injected");
  return build_lint_state();
}

// The number from the last prh/check started event when its lint id has the server-prh-N form;
// nullopt when there is no such event or the id came from the client.
std::optional<unsigned long> generated_number(const LogCapture& log) {
  auto started = log.find(kRoutes, "prh/check started");
  std::smatch m;
  const std::string id = started ? started->field("lint_id").value_or("") : "";
  if (!std::regex_match(id, m, std::regex("server-prh-([0-9]+)"))) return std::nullopt;
  return std::stoul(m[1].str());
}

// A request that finds the lint state's build failed never got as far as
// choosing its id: it draws no number, and the next request gets the next one.
TEST_F(LintRulesRoutes, ARequestWithoutLintStateDrawsNoGeneratedId) {
  // The request without an id on the shared server draws one number, kept as the base to compare
  // with below.
  shared().post("/prh/check", R"({"texts":[]})");
  const std::optional<unsigned long> before = generated_number(log_);
  ASSERT_TRUE(before) << log_.dump();

  // A second server whose lint state comes from the builder that can be made to fail.
  RoutesServer failing{LintStateHolder(build_failing_once)};
  for (const std::string& body : {std::string(R"({"texts":[]})"), prh_check_body(R"("kept")", "[]")}) {
    failing_builds = 0;  // this request's build fails
    log_.clear();
    const kovo::json::Value reply = parse(failing.post("/prh/check", body).body);
    EXPECT_EQ(text_of(at(reply, {"status"})), "error");
    // The builder's exception comes back as an error whose message starts with "task panicked: ";
    // the failure event carries the client's id, or an empty one when none was sent, and no
    // started event is logged.
    EXPECT_TRUE(text_of(at(reply, {"message"})).starts_with("task panicked: ")) << text_of(at(reply, {"message"}));
    auto panicked = log_.find(kRoutes, "prh/check task panicked");
    ASSERT_TRUE(panicked) << log_.dump();
    const std::string id = body.find("kept") == std::string::npos ? "" : "kept";
    EXPECT_EQ(panicked->field("lint_id"), id);
    EXPECT_EQ(panicked->span, "prh_check{lint_id=" + id + "}");
    EXPECT_FALSE(log_.find(kRoutes, "prh/check started")) << log_.dump();
  }
  // The next request builds again, this time with success, and is numbered
  // right after the request on the other server.
  log_.clear();
  // failing_builds is now 1, so this build succeeds; its number being one past the shared server's
  // shows that the numbering is shared by both servers and that the failed requests took none.
  failing.post("/prh/check", R"({"lintId":null,"texts":[]})");
  EXPECT_EQ(generated_number(log_), *before + 1) << log_.dump();
  // Neither failed request left an entry in the in-flight table.
  EXPECT_EQ(failing.app().inflight->size(), 0u);
}

// ------------------------------------------------------------ law name ---

const std::string kMisspelt = "本契約は個人情報の保穫に関する法律に従う。";
// Every other linter is null; the span 4 to 17 covers the thirteen characters of the misspelt law
// name, which starts after 本契約は.
const std::string kLawNameResult =
    R"({"active_voice":null,"document":null,"law_name":{"suggestions":[{"message":"個人情報の保穫に関する法律: )"
    R"(法令名「個人情報の保護に関する法律」の誤記の可能性があります。","original":"個人情報の保穫に関する法律",)"
    R"("span":{"block":0,"end":17,"start":4},"suggestion":"個人情報の保護に関する法律"}]},"ng_word":null,)"
    R"("notation_unify":null,"oversight":null,"passive_voice":null,"reference_resolver":null,"unamiously":null,)"
    R"("youjiyougo":null})";

// The id is always sent as a JSON string, so an empty id goes out as "".
std::string law_body(const std::string& id, const std::string& texts_json) {
  return R"({"lintId":)" + quoted(id) + R"(,"texts":)" + texts_json + "}";
}

// Counts events with exactly this message, not lines that merely contain it.
std::size_t count_of(const LogCapture& log, std::string_view target, std::string_view message) {
  std::size_t n = 0;
  for (const auto& e : log.events(target)) n += e.message == message ? 1 : 0;
  return n;
}

TEST(LawNameRoute, WithoutWarmUpConcurrentRequestsShareOneBuild) {
  LogCapture log;
  testing::QuietLines quiet;
  RoutesServer s;
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < 2; ++i) {
    // Both requests are sent at once on their own threads before anything has been built; the
    // lambdas hold s by reference, and every future is joined below while s still exists.
    replies.push_back(std::async(std::launch::async, [&s, i] {
      return s.post("/lint/law-name", law_body("law-" + std::to_string(i), R"([")" + kMisspelt + R"("])"));
    }));
  }
  for (auto& reply : replies) {
    Reply r = reply.get();
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"status":"success","result":)" + kLawNameResult + "}");
  }
  // The two requests shared one law-name build, and both completed.
  EXPECT_EQ(count_of(log, kLintState, "initializing law-name linter..."), 1u) << log.dump();
  EXPECT_EQ(count_of(log, kRoutes, "lint/law-name completed"), 2u) << log.dump();
  for (const auto& e : log.events(kRoutes)) {
    if (e.message == "lint/law-name started") {
      EXPECT_EQ(e.span, "law_name_check{lint_id=" + *e.field("lint_id") + "}");
    }
  }

  // The started event comes before the build; a later request builds nothing.
  const auto all = log.lines();
  // Positions in the captured lines: the request's started event comes before the build log, so
  // the build runs inside the request, not before it.
  const auto started = std::find_if(all.begin(), all.end(), [](const std::string& l) { return l.find("lint/law-name started") != std::string::npos; });
  const auto built = std::find(all.begin(), all.end(), "INFO kovo_server::lint_state initializing law-name linter...");
  EXPECT_LT(started, built) << log.dump();
  // A correctly spelt law name gives law_name null, and the empty id is logged as lint_id= with
  // nothing after it.
  Reply later = s.post("/lint/law-name", law_body("", R"(["甲は個人情報の保護に関する法律を遵守する。"])"));
  EXPECT_EQ(later.body,
            R"({"status":"success","result":{"active_voice":null,"document":null,"law_name":null,"ng_word":null,)"
            R"("notation_unify":null,"oversight":null,"passive_voice":null,"reference_resolver":null,"unamiously":null,)"
            R"("youjiyougo":null}})");
  EXPECT_TRUE(log.has("INFO kovo_server::routes::lint lint/law-name completed lint_id= text_count=1")) << log.dump();
  EXPECT_EQ(count_of(log, kLintState, "initializing law-name linter..."), 1u);
  // No warm-up ran on this server, so its completion is never logged.
  EXPECT_FALSE(log.has(kovo::log::Level::Info, kLintState, "law-name linter warm-up completed"));

  Reply empty = s.post("/lint/law-name", law_body("e", "[]"));
  EXPECT_EQ(text_of(at(parse(empty.body), {"status"})), "success");
  // A one-element array does not fit the two positional fields of the request, so it is refused
  // with 422.
  Reply wrong = s.post("/lint/law-name", R"(["a"])");
  EXPECT_EQ(wrong.status, 422u);
  EXPECT_NE(wrong.body.find("struct LawNameCheckRequest with 2 elements"), std::string::npos) << wrong.body;
}

// The request that started the build goes away while a second one waits: the
// build it started is abandoned, and the waiting request builds again.
TEST(LawNameRoute, AnAbandonedBuildIsRedoneForTheNextCaller) {
  LogCapture log;
  testing::QuietLines quiet;
  RoutesServer s;
  // The lint state first, so that the law-name build starts at once.
  ASSERT_EQ(s.post("/lint/notation-unify", check_body("warm", "", "[]")).status, 200u);
  const std::string texts = R"([")" + kMisspelt + R"("])";
  PendingRequest gone(s.server().port(), "/lint/law-name", law_body("gone", texts));
  ASSERT_TRUE(testing::eventually(
      [&] { return log.has(kovo::log::Level::Info, kLintState, "initializing law-name linter..."); }, 30s))
      << log.dump();
  // The second request starts only after the first one has begun the build, so it waits on that
  // build.
  PendingRequest stay(s.server().port(), "/lint/law-name", law_body("stay", texts));
  ASSERT_TRUE(testing::eventually([&] { return count_of(log, kRoutes, "lint/law-name started") == 2; }, 30s))
      << log.dump();
  gone.hang_up();
  const std::optional<Reply> first = gone.reply();
  // If the first client still got an answer, the build had finished before the hang-up and the
  // abandoned case cannot be observed.
  if (first.has_value()) GTEST_SKIP() << "the build ended before the first client went away";
  const std::optional<Reply> second = stay.reply();
  ASSERT_TRUE(second.has_value()) << log.dump();
  EXPECT_EQ(second->body, R"({"status":"success","result":)" + kLawNameResult + "}");
  // Two build starts: the first was dropped with its client, and the waiting request started a new
  // one.
  EXPECT_EQ(count_of(log, kLintState, "initializing law-name linter..."), 2u) << log.dump();
  EXPECT_TRUE(testing::eventually([&] {
    return log.has("WARN kovo_server::routes::lint lint cancelled and cleaned up (client likely disconnected) "
                   "lint_id=gone");
  }, 10s)) << log.dump();
  EXPECT_EQ(count_of(log, kRoutes, "lint/law-name completed"), 1u) << log.dump();
  // Once the cancelled request is cleaned up, the in-flight table is empty again.
  EXPECT_TRUE(testing::eventually([&] { return s.app().inflight->size() == 0; }, 10s));
}

// Two requests under one id share its cancel flag: when the first client
// goes away the second, still waiting for the linter, answers "cancelled".
TEST(LawNameRoute, TheSameIdCancelledByItsOtherClientAnswersCancelled) {
  LogCapture log;
  testing::QuietLines quiet;
  RoutesServer s;
  ASSERT_EQ(s.post("/lint/notation-unify", check_body("warm", "", "[]")).status, 200u);
  const std::string body = law_body("twin", R"([")" + kMisspelt + R"("])");
  // Both requests use the same body, so they run under the same lint id twin.
  PendingRequest gone(s.server().port(), "/lint/law-name", body);
  ASSERT_TRUE(testing::eventually(
      [&] { return log.has(kovo::log::Level::Info, kLintState, "initializing law-name linter..."); }, 30s));
  PendingRequest waiting(s.server().port(), "/lint/law-name", body);
  ASSERT_TRUE(testing::eventually([&] { return count_of(log, kRoutes, "lint/law-name started") == 2; }, 30s));
  gone.hang_up();
  // As above, an answer to the first client means the build ended too early for the cancel to be
  // seen.
  if (gone.reply().has_value()) GTEST_SKIP() << "the build ended before the first client went away";
  const std::optional<Reply> reply = waiting.reply();
  ASSERT_TRUE(reply.has_value()) << log.dump();
  // The waiting request shares the cancelled flag, so it answers with status cancelled only and
  // logs no completion.
  EXPECT_EQ(reply->body, R"({"status":"cancelled"})");
  EXPECT_TRUE(log.has("INFO kovo_server::routes::lint lint/law-name cancelled mid-flight lint_id=twin")) << log.dump();
  EXPECT_FALSE(log.has(kovo::log::Level::Info, kRoutes, "lint/law-name completed"));
  // The id is free again: a new request under it runs normally.
  EXPECT_EQ(s.post("/lint/law-name", body).body, R"({"status":"success","result":)" + kLawNameResult + "}");
}

TEST(LawNameRoute, WarmUpBuildsOnceAndARequestDuringItWaitsForThatBuild) {
  LogCapture log;
  testing::QuietLines quiet;
  RoutesServer s;
  // As the server starts with --enable-law-name: once the lint state is
  // ready the warm-up starts the build, without any request.
  std::function<void(std::shared_ptr<const LintState>)> warm_up = [&s](std::shared_ptr<const LintState> state) {
    warm_up_law_name_linter(std::move(state), s.server().runtime().blocking_pool(),
                            s.server().runtime().io().get_executor());
  };
  // Spawned detached on the server's io context, so the warm-up runs alongside requests and is
  // started by no request; it is given the app's lint-state holder and the callback above.
  boost::asio::co_spawn(s.server().runtime().io(),
                        law_name_warm_up_task<LintState>(s.app().lint_state, s.server().runtime().blocking_pool(),
                                                         std::move(warm_up)),
                        boost::asio::detached);
  ASSERT_TRUE(testing::eventually(
      [&] { return log.has(kovo::log::Level::Info, kLintState, "initializing law-name linter..."); }, 60s))
      << log.dump();
  // This request arrives while the warm-up build is running and gets its result from that build.
  Reply reply = s.post("/lint/law-name", law_body("w", R"([")" + kMisspelt + R"("])"));
  EXPECT_EQ(reply.body, R"({"status":"success","result":)" + kLawNameResult + "}");
  EXPECT_TRUE(testing::eventually(
      [&] { return log.has("INFO kovo_server::lint_state law-name linter warm-up completed"); }, 60s))
      << log.dump();
  // Only one build start in all: the request added no build of its own.
  EXPECT_EQ(count_of(log, kLintState, "initializing law-name linter..."), 1u) << log.dump();
}

}  // namespace
}  // namespace kovo_server
