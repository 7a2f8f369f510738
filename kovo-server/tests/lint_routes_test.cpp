// The lint state and POST "/lint/check", "/lint/youjiyougo" and
// "/lint/passive-voice" over real HTTP on loopback, with the real analyser.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <bit>
#include <tuple>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app_state.h"
#include "common/json/record.h"
#include "common/json/value.h"
#include "common/log/log.h"
#include "dravik_lint/results_json.h"
#include "eventually.h"
#include "kovo_testing/gate.h"
#include "log_capture.h"
#include "lint_state.h"
#include "mecab_dict/mecab_dict.h"
#include "routes/lint/frame.h"
#include "routes/lint/routes.h"
#include "routes/lint/youjiyougo_check.h"
#include "test_http.h"

namespace kovo_server {
namespace {

using namespace std::chrono_literals;
using dravik_lint::LintResults;
using dravik_lint_core::LintError;
using dravik_lint_core::LintItem;
using testing::TestServer;
using testing::Headers;

const Headers kJson = testing::kJsonContent;

// "<LEVEL> <message> name=value ..." for the events of the lint targets.
class EventLog {
 public:
  // Rebuilt from the capture on each call, keeping only events of the two lint targets, so events
  // of any other target never reach has() or count_prefix(). Each line is the trimmed level, the
  // message, then each field as name=value in the capture's order, e.g. "INFO lint/check started
  // lint_id=e text_count=0".
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const testing::CapturedEvent& e : capture_.events()) {
      if (e.target != kLintRouteTarget && e.target != kLintStateTarget) continue;
      std::string line = testing::trimmed_level(e.level) + " " + e.message;
      for (const auto& [name, value] : e.fields) line += " " + name + "=" + value;
      out.push_back(std::move(line));
    }
    return out;
  }
  // Dumps every captured event, not only the lint ones, so a failed expectation shows the whole
  // log.
  std::string all() const { return capture_.dump(); }
  bool has(const std::string& line) const {
    auto l = lines();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  // Every line starts with the empty prefix, so count_prefix("") counts all lint lines; tests use
  // count_prefix("") == 0 to assert that the lint targets logged nothing.
  std::size_t count_prefix(const std::string& prefix) const {
    auto l = lines();
    return std::count_if(l.begin(), l.end(), [&](const std::string& s) { return s.starts_with(prefix); });
  }
  void clear() { capture_.clear(); }
  // The innermost span around the first route event with `message`.
  std::string span_of(std::string_view message) const {
    // An absent event gives "(no such event)" rather than "", so an event that is missing does not
    // pass as one that has no span (the passive-voice test expects "").
    auto e = capture_.find(kLintRouteTarget, message);
    return e ? e->span : "(no such event)";
  }

 private:
  testing::LogCapture capture_;
};

// Throws with the text in the message, so a test that gets a non-JSON body fails with that body
// shown.
kovo::json::Value parse(const std::string& text) {
  auto parsed = kovo::json::decode<kovo::json::Value>(text);
  if (!parsed.ok()) throw std::runtime_error("not JSON: " + text);
  return std::move(parsed.value());
}

// Builds the lint state once for the whole suite: the analyser dictionary and
// every checker take a while.
class LintRoutesTest : public ::testing::Test {
 protected:
  // One AppState serves every test of the suite, so its inflight registry and its lazily built
  // lint state carry over from test to test. That is why tests check inflight->size() at their end
  // and why one test asks whether a linter was built before it ran.
  static void SetUpTestSuite() { shared_state_ = new AppState(); }
  static void TearDownTestSuite() {
    delete shared_state_;
    shared_state_ = nullptr;
  }

  // Each test gets its own server over the shared state; TearDown drops it again.
  void SetUp() override { start(*shared_state_); }
  void TearDown() override { server_.reset(); }

  // The old server is reset first, so the one it is replaced by is made only after the old one is
  // gone. The state is taken by reference and is not copied, so a test that passes its own
  // AppState keeps that object alive while the server uses it.
  void start(const AppState& state) {
    server_.reset();
    RouteGroup group;
    register_lint_check_routes(group, state);
    register_youjiyougo_routes(group, state);
    register_passive_voice_routes(group, state);
    server_ = std::make_unique<TestServer>(std::move(group));
  }

  testing::Reply post(const std::string& path, const std::string& body, const Headers& headers = kJson) {
    return server_->post(path, body, headers);
  }

  // Drives the state's ready() coroutine on a private io_context until it finishes; ready() builds
  // the state on the server's blocking pool if no build has finished yet. io.run() returns only
  // when the spawned coroutine is done, so `state` is set by then.
  std::shared_ptr<const LintState> lint_state() {
    boost::asio::io_context io;
    std::shared_ptr<const LintState> state;
    BlockingPool& pool = server_->runtime().blocking_pool();
    auto wait = [&]() -> boost::asio::awaitable<void> {
      auto ready = co_await shared_state_->lint_state.ready(pool);
      state = ready.value();
    };
    boost::asio::co_spawn(io, wait(), boost::asio::detached);
    io.run();
    return state;
  }

  static AppState* shared_state_;
  // Created with the fixture, before SetUp starts the server, so each test sees only the events of
  // its own run.
  std::unique_ptr<EventLog> log_ = std::make_unique<EventLog>();
  std::unique_ptr<TestServer> server_;
};

AppState* LintRoutesTest::shared_state_ = nullptr;

// ---------------------------------------------------------------- requests --

TEST_F(LintRoutesTest, RejectedBodiesNeverReachTheRoute) {
  struct Case {
    const char* path;
    Headers headers;
    std::string body;
    unsigned status;
    std::string prefix;
  };
  // Each request is refused by the body extractor before the handler runs: no Content-Type gives
  // 415, JSON of the wrong shape (a missing field, a number for lintId, a string for isTable)
  // gives 422, and text that is not JSON gives 400.
  const std::vector<Case> cases = {
      {"/lint/check", {}, R"({"lintId":"a","texts":[]})", 415u, "Expected request with `Content-Type: application/json`"},
      {"/lint/check", kJson, R"({"lintId":"a"})", 422u, "Failed to deserialize the JSON body into the target type: "},
      {"/lint/check", kJson, R"({"lintId":1,"texts":[]})", 422u, "Failed to deserialize the JSON body into the target type: "},
      {"/lint/check", kJson, "lintId=a", 400u, "Failed to parse the request body as JSON: "},
      {"/lint/youjiyougo", kJson, R"({"lintId":"a","texts":[],"isTable":"yes"})", 422u,
       "Failed to deserialize the JSON body into the target type: "},
      {"/lint/passive-voice", kJson, R"({"lintId":"a"})", 422u,
       "Failed to deserialize the JSON body into the target type: "},
  };
  for (const Case& c : cases) {
    auto reply = post(c.path, c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_TRUE(reply.body.starts_with(c.prefix)) << reply.body;
  }
  // A request that reached a lint route would have logged at least its "started" line.
  EXPECT_EQ(log_->count_prefix(""), 0u) << log_->all();
}

// Bodies past a quarter of a megabyte are decoded off the I/O thread: the
// answers, refusals included, are those of the same body kept small.
TEST_F(LintRoutesTest, LargeBodiesAreAnsweredAsTheirSmallForms) {
  // 300 KiB of spaces puts every body past the quarter-megabyte mark. Trailing whitespace after a
  // JSON value is still valid JSON, so the valid bodies stay valid and the broken ones stay broken
  // in the same way.
  const std::string padding(300 * 1024, ' ');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/lint/check", R"({"lintId":"big","texts":["前文","甲は○○年○月までに支払う。"]})"},
      {"/lint/check", R"({"lintId":"a"})"},
      {"/lint/check", "lintId=a"},
      {"/lint/passive-voice", R"({"lintId":"big-pv","texts":["契約は締結された。"]})"},
  };
  // Each body is posted twice, once plain and once padded, and the two answers must match in
  // status and body.
  for (const auto& [path, body] : cases) {
    auto small = post(path, body);
    auto large = post(path, body + padding);
    EXPECT_EQ(large.status, small.status) << body;
    EXPECT_EQ(large.body, small.body) << body;
  }
  Headers text_plain = {{"Content-Type", "text/plain"}};
  // The Content-Type check is still made for a large body, before any decoding.
  auto refused = post("/lint/check", R"({"lintId":"a","texts":[]})" + padding, text_plain);
  EXPECT_EQ(refused.status, 415u);
  EXPECT_TRUE(refused.body.starts_with("Expected request with `Content-Type: application/json`")) << refused.body;
}

TEST_F(LintRoutesTest, EmptyTextsSucceedWithEveryCategoryNull) {
  // With no texts nothing runs, yet the reply is a success with each of the ten categories present
  // and null, in ascending key order.
  auto reply = post("/lint/check", R"({"lintId":"e","texts":[]})");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.header("Content-Type"), "application/json");
  EXPECT_EQ(reply.body,
            R"({"status":"success","result":{"active_voice":null,"document":null,"law_name":null,"ng_word":null,)"
            R"("notation_unify":null,"oversight":null,"passive_voice":null,"reference_resolver":null,)"
            R"("unamiously":null,"youjiyougo":null}})");
  // The started and completed lines carry lint_id and text_count, and the route's span is named
  // lint_check with the id as its field.
  EXPECT_TRUE(log_->has("INFO lint/check started lint_id=e text_count=0")) << log_->all();
  EXPECT_TRUE(log_->has("INFO lint/check completed lint_id=e text_count=0")) << log_->all();
  EXPECT_EQ(log_->span_of("lint/check started"), "lint_check{lint_id=e}");
  // The request's id is removed from the registry once it is answered.
  EXPECT_EQ(shared_state_->inflight->size(), 0u);
}

TEST_F(LintRoutesTest, NgWordFindingsComeBackUnderTheirCategory) {
  // The second text holds "○" placeholders; blocks count from 0, so its findings are in block 1.
  auto reply = post("/lint/check", R"({"lintId":"ng","texts":["前文","甲は○○年○月までに支払う。"]})");
  ASSERT_EQ(reply.status, 200u);
  kovo::json::Value body = parse(reply.body);
  ASSERT_EQ(body["status"].as_string(), "success") << reply.body;
  kovo::json::Value& result = body["result"];
  kovo::json::Value& lints = result["ng_word"]["lints"];
  ASSERT_TRUE(lints.is_array()) << reply.body;
  ASSERT_FALSE(lints.as_array().empty());
  for (kovo::json::Value item : lints.as_array()) {
    EXPECT_EQ(item["span"]["block"].as_unsigned(), 1u) << reply.body;
    EXPECT_NE(item["word"].as_string().find("○"), std::string::npos) << reply.body;
  }
  // The categories this route never runs stay null.
  for (const char* key : {"youjiyougo", "passive_voice", "active_voice", "law_name", "notation_unify", "document"}) {
    EXPECT_TRUE(result[key].is_null()) << key;
  }
  // Keys of every object in ascending byte order.
  const std::string first = reply.body.substr(reply.body.find("\"result\""));
  EXPECT_LT(first.find("\"active_voice\""), first.find("\"ng_word\""));
  EXPECT_LT(first.find("\"level\""), first.find("\"message\""));
  EXPECT_LT(first.find("\"block\""), first.find("\"end\""));
  EXPECT_LT(first.find("\"end\""), first.find("\"start\""));

  // The same texts again: answered from the facade's last-call memo, alike.
  auto again = post("/lint/check", R"({"lintId":"ng","texts":["前文","甲は○○年○月までに支払う。"]})");
  // Equal bodies show that the memoised answer is serialised the same way as a fresh run.
  EXPECT_EQ(again.body, reply.body);
}

TEST_F(LintRoutesTest, AnIdWhoseFlagIsSetIsAnsweredCancelledWithoutWork) {
  // The id is registered and cancelled before the request arrives, so the route finds the flag
  // already set when it registers under "dup".
  CancelToken held = shared_state_->inflight->register_request("dup");
  shared_state_->inflight->cancel_request("dup");
  auto reply = post("/lint/check", R"({"lintId":"dup","texts":["甲は乙に支払う。"]})");
  EXPECT_EQ(reply.body, R"({"status":"cancelled"})");
  EXPECT_TRUE(log_->has("INFO lint/check pre-cancelled before start lint_id=dup")) << log_->all();
  EXPECT_EQ(log_->count_prefix("INFO lint/check completed"), 0u);
  // The registry is empty again although `held` is still alive, so the answered request releases
  // the id itself.
  EXPECT_EQ(shared_state_->inflight->size(), 0u);
  // A completed request frees the id: the next one gets a new, unset flag.
  auto next = post("/lint/check", R"({"lintId":"dup","texts":[]})");
  EXPECT_TRUE(next.body.starts_with(R"({"status":"success")")) << next.body;
}

// Builds a /lint/check body with `count` texts. Each text carries its own numbers (i, and i % 97),
// so no two texts are equal, and at these counts a check runs long enough to be cancelled while
// under way.
std::string many_texts_body(const std::string& id, int count) {
  std::string body = R"({"lintId":")" + id + R"(","texts":[)";
  for (int i = 0; i < count; ++i) {
    if (i) body += ",";
    body += "\"第" + std::to_string(i) + "条　甲は、本契約に基づき乙に対して負担する一切の債務を、" +
            std::to_string(i % 97) + "年以内に弁済しなければならない。「委託業務」とは、別紙" + std::to_string(i) +
            "に定める業務をいう。\"";
  }
  return body + "]}";
}

TEST_F(LintRoutesTest, AClientThatGoesAwayCancelsTheCheck) {
  const std::string body = many_texts_body("gone", 20000);
  {
    // PendingRequest sends the body and returns without waiting for the answer; hang_up() closes
    // its connection.
    testing::PendingRequest check(server_->port(), "/lint/check", body);
    ASSERT_TRUE(testing::eventually([&] { return log_->count_prefix("INFO lint/check started lint_id=gone") == 1; }, 20s))
        << log_->all();
    // Registered under its id: the check is handed to the blocking pool in
    // the same step.
    ASSERT_TRUE(testing::eventually([&] { return shared_state_->inflight->size() == 1; }, 20s));
    check.hang_up();
  }
  // A request whose client has left logs this cleanup warning, and only this one.
  EXPECT_TRUE(testing::eventually(
      [&] { return log_->has("WARN lint cancelled and cleaned up (client likely disconnected) lint_id=gone"); }, 20s))
      << log_->all();
  EXPECT_TRUE(testing::eventually([&] { return shared_state_->inflight->size() == 0; }, 5s));
  // The check stops at its next cancellation point and releases the facade:
  // a following request gets through.
  auto next = post("/lint/check", R"({"lintId":"after","texts":["甲は乙に支払う。"]})");
  EXPECT_TRUE(next.body.starts_with(R"({"status":"success")")) << next.body;
  // Neither "completed" nor "cancelled mid-flight" is logged for it: "mid-flight" belongs to a
  // request whose client is still waiting, as the next test shows.
  EXPECT_EQ(log_->count_prefix("INFO lint/check completed lint_id=gone"), 0u) << log_->all();
  EXPECT_EQ(log_->count_prefix("INFO lint/check cancelled mid-flight lint_id=gone"), 0u) << log_->all();
}

// Two requests under one id share its flag: when the client of the running one
// goes away, the one waiting for the facade is cancelled too.
TEST_F(LintRoutesTest, RequestsUnderOneIdAreCancelledTogether) {
  // A fresh server over the built state: each check then runs on a pool
  // thread of its own, and the pool's busy threads say both are under way.
  // (Its thread count alone does not: the bodies' decoding used threads too.)
  lint_state();
  start(*shared_state_);
  // 20001 texts, so this body differs from the 20000-text bodies of the other tests.
  const std::string body = many_texts_body("twin", 20001);
  testing::PendingRequest first(server_->port(), "/lint/check", body);
  ASSERT_TRUE(testing::eventually([&] { return log_->count_prefix("INFO lint/check started lint_id=twin") == 1; }, 20s))
      << log_->all();
  testing::PendingRequest second(server_->port(), "/lint/check", body);
  ASSERT_TRUE(testing::eventually([&] { return log_->count_prefix("INFO lint/check started lint_id=twin") == 2; }, 20s))
      << log_->all();
  const BlockingPool& pool = server_->runtime().blocking_pool();
  // Busy threads are total minus idle, so a difference of 2 means both checks are running on pool
  // threads.
  ASSERT_TRUE(testing::eventually([&] { return pool.thread_count() == pool.idle_thread_count() + 2; }, 20s));
  first.hang_up();
  // The second client is still connected, so it gets an answer; that answer is "cancelled" because
  // the two requests share the flag of "twin".
  std::optional<testing::Reply> reply = second.reply(std::chrono::seconds(30));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, R"({"status":"cancelled"})");
  EXPECT_TRUE(testing::eventually(
      [&] { return log_->has("WARN lint cancelled and cleaned up (client likely disconnected) lint_id=twin"); }, 20s))
      << log_->all();
  // Only the second request logs "cancelled mid-flight"; the first, whose client left, logs the
  // cleanup warning instead.
  EXPECT_EQ(log_->count_prefix("INFO lint/check cancelled mid-flight lint_id=twin"), 1u) << log_->all();
  EXPECT_EQ(log_->count_prefix("INFO lint/check completed lint_id=twin"), 0u) << log_->all();
  EXPECT_TRUE(testing::eventually([&] { return shared_state_->inflight->size() == 0; }, 5s));
}

// Checks of different clients no longer queue behind one facade: a small
// check is answered while a large one still runs, with the answer it gets alone.
TEST_F(LintRoutesTest, ASmallCheckIsAnsweredWhileALargeOneRuns) {
  const std::string small = R"({"lintId":"small","texts":["甲は乙に対し、本件業務を委託する。"]})";
  // The answer the small check gets when nothing else runs, to be compared with its answer under
  // load.
  const std::string alone = post("/lint/check", small).body;
  ASSERT_TRUE(alone.starts_with(R"({"status":"success")")) << alone;
  // With fewer than two facades the small check would wait behind the large one, so the test
  // cannot run.
  if (lint_state()->dravik_linter->capacity() < 2) GTEST_SKIP() << "one logical processor: one facade";

  testing::PendingRequest large(server_->port(), "/lint/check", many_texts_body("large", 20000));
  ASSERT_TRUE(testing::eventually([&] { return log_->count_prefix("INFO lint/check started lint_id=large") == 1; }, 20s))
      << log_->all();
  // The answer must match the solo answer and arrive while the large check has not yet completed;
  // the line after this checks that.
  EXPECT_EQ(post("/lint/check", small).body, alone);
  EXPECT_EQ(log_->count_prefix("INFO lint/check completed lint_id=large"), 0u)
      << "the large check ended before the small one was answered, so nothing overlapped";
  // Hanging up cancels the large check, so it does not keep a pool thread busy after the test
  // ends.
  large.hang_up();
  EXPECT_TRUE(testing::eventually([&] { return shared_state_->inflight->size() == 0; }, 20s));
}

// The same inside one long line: the word split of the line itself gives up
// once the shared flag is set, and the check answers "cancelled".
TEST_F(LintRoutesTest, ACheckOfOneLongLineIsCancelledWithItsTwin) {
  std::string line;
  // One text of 20000 sentences, so any cancellation has to come from inside the word split of
  // that single line.
  for (int i = 0; i < 20000; ++i) line += "甲は、本契約に基づき乙に対して負担する一切の債務を弁済する。";
  const std::string body = R"({"lintId":"longline","texts":[")" + line + R"("]})";
  testing::PendingRequest first(server_->port(), "/lint/check", body);
  testing::PendingRequest second(server_->port(), "/lint/check", body);
  ASSERT_TRUE(testing::eventually(
      [&] { return log_->count_prefix("INFO lint/check started lint_id=longline") == 2; }, 20s))
      << log_->all();
  first.hang_up();
  // A longer limit than in the test before, since the split of one long line has to reach a point
  // where it checks the flag.
  std::optional<testing::Reply> reply = second.reply(std::chrono::seconds(60));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->body, R"({"status":"cancelled"})");
  EXPECT_EQ(log_->count_prefix("INFO lint/check cancelled mid-flight lint_id=longline"), 1u) << log_->all();
  EXPECT_TRUE(testing::eventually([&] { return shared_state_->inflight->size() == 0; }, 20s));
}

TEST_F(LintRoutesTest, APoisonedCheckerIsTakenOverWithAWarning) {
  std::shared_ptr<const LintState> state = lint_state();
  try {
    // Takes facade 0 and throws while still holding it. The guard is destroyed during unwinding,
    // and the next assertion shows that this leaves copy 0's mutex marked poisoned.
    auto facade = state->dravik_linter->acquire(CancelToken());
    ASSERT_TRUE(facade.has_value());
    ASSERT_EQ(facade->index(), 0u);
    throw std::runtime_error("check broke half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(state->dravik_linter->copy(0)->mutex().poisoned());
  auto reply = post("/lint/check", R"({"lintId":"p","texts":["甲は乙に支払う。"]})");
  // The next check takes over the poisoned mutex, logs one warning and clears the mark, so the
  // later post at 578 logs no second warning.
  EXPECT_TRUE(reply.body.starts_with(R"({"status":"success")")) << reply.body;
  EXPECT_EQ(log_->count_prefix("WARN dravik linter mutex was poisoned; recovering"), 1u) << log_->all();
  EXPECT_FALSE(state->dravik_linter->copy(0)->mutex().poisoned());
  post("/lint/check", R"({"lintId":"p","texts":["甲は乙に支払う。"]})");
  EXPECT_EQ(log_->count_prefix("WARN dravik linter mutex was poisoned"), 1u);
}

// ----------------------------------------------------------- build failure --

std::atomic<int> failing_builds{0};

LintState build_failing_once() {
  // fetch_add returns the count before the increment, so only the first call throws; every later
  // call builds normally. The counter is global, so the test below expects 2 after exactly two
  // builds.
  if (failing_builds.fetch_add(1) == 0) throw std::runtime_error("Failed to create linter: injected");
  return build_lint_state();
}

TEST_F(LintRoutesTest, AFailedBuildIsAnErrorAndTheNextRequestBuildsAgain) {
  AppState state;
  // The holder builds through build_failing_once instead of the usual builder, so the first
  // request sees the build fail.
  state.lint_state = LintStateHolder(build_failing_once);
  start(state);
  auto first = post("/lint/check", R"({"lintId":"b1","texts":[]})");
  kovo::json::Value body = parse(first.body);
  EXPECT_EQ(body["status"].as_string(), "error");
  const std::string message = body["message"].as_string();
  // The build's exception comes back as a "task panicked: " error that carries the exception's
  // message.
  EXPECT_TRUE(message.starts_with("task panicked: ")) << message;
  EXPECT_NE(message.find("Failed to create linter: injected"), std::string::npos) << message;
  EXPECT_EQ(log_->count_prefix("ERROR lint/check task panicked lint_id=b1 error="), 1u) << log_->all();
  // The failure happens before the check starts, so no "started" line and no registration are left
  // behind.
  EXPECT_EQ(log_->count_prefix("INFO lint/check started"), 0u);
  EXPECT_EQ(state.inflight->size(), 0u);

  // Cleared so that lines() holds only the events of the retry.
  log_->clear();
  auto second = post("/lint/check", R"({"lintId":"b2","texts":[]})");
  EXPECT_TRUE(second.body.starts_with(R"({"status":"success")")) << second.body;
  EXPECT_EQ(failing_builds.load(), 2);
  // The retry logs the whole build again, in order.
  const std::vector<std::string> steps = {
      "INFO building base MeCab tokenizer...",         "INFO initializing dravik linter...",
      "INFO initializing youjiyougo (JBN) linter...",  "INFO initializing youjiyougo (KEIHYO) linter...",
      "INFO initializing notation-unify linter...",    "INFO notation-unify server session initialized",
      "INFO linters initialized",                      "INFO lint/check started lint_id=b2 text_count=0"};
  // Lines are scanned in the order they were logged, and a line goes into `seen` for each step it
  // starts with. Equality with `steps` therefore means each step was seen once and in this order,
  // with the check starting last.
  std::vector<std::string> seen;
  for (const std::string& line : log_->lines()) {
    for (const std::string& step : steps) {
      if (line.starts_with(step)) seen.push_back(step);
    }
  }
  EXPECT_EQ(seen, steps) << log_->all();
}

// The state build waits here until the test opens the gate.
kovo::testing::Gate build_gate;

LintState build_behind_gate() {
  // Blocks the build thread until the test opens the gate, and records the arrival that
  // wait_arrived() waits for.
  build_gate.pass();
  return build_lint_state();
}

TEST_F(LintRoutesTest, AClientThatLeavesWhileTheStateIsBuiltLeavesNoTrace) {
  // The gate is closed before the state exists, so the first build that starts blocks in
  // build_behind_gate.
  build_gate.close();
  AppState state;
  state.lint_state = LintStateHolder(build_behind_gate);
  start(state);
  {
    testing::PendingRequest early(server_->port(), "/lint/check", R"({"lintId":"early","texts":[]})");
    // The request's wait for the state is what starts the build.
    ASSERT_TRUE(build_gate.wait_arrived(1));
    early.hang_up();
    // The client has hung up, so no reply can come.
    EXPECT_FALSE(early.reply(std::chrono::seconds(10)).has_value());
  }
  // The pause is the behaviour: nothing may be logged or registered after
  // the client left, however long the state takes.
  std::this_thread::sleep_for(100ms);
  // The lint targets logged nothing and nothing was registered for the request whose client left.
  EXPECT_EQ(log_->count_prefix(""), 0u) << log_->all();
  EXPECT_EQ(state.inflight->size(), 0u);
  // Opening the gate lets the blocked build finish; the next request then uses that state.
  build_gate.open();
  // Nothing of the abandoned wait is left behind: the next request is served.
  auto reply = post("/lint/check", R"({"lintId":"later","texts":[]})");
  EXPECT_TRUE(reply.body.starts_with(R"({"status":"success")")) << reply.body;
  // No cleanup warning either, since the abandoned request never registered an id.
  EXPECT_EQ(log_->count_prefix("WARN"), 0u) << log_->all();
}

// ------------------------------------------------------------- lint state --

TEST_F(LintRoutesTest, SessionIdIsAVersion4UuidInHyphenatedForm) {
  std::shared_ptr<const LintState> state = lint_state();
  const Uuid id = lock_notation_unify_state(*state)->server_session_id;
  // For a version 4 UUID the high four bits of byte 6 are 4, and the top two bits of byte 8 are
  // binary 10.
  EXPECT_EQ(id[6] >> 4, 4);
  EXPECT_EQ(id[8] >> 6, 2);
  const std::string text = format_uuid(id);
  EXPECT_TRUE(std::regex_match(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << text;
  // Fixed bytes show the format: lowercase hex, with hyphens after bytes 4, 6, 8 and 10.
  EXPECT_EQ(format_uuid(Uuid{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}),
            "01234567-89ab-cdef-0011-223344556677");
}

TEST(LintStateBuild, EachBuildDrawsItsOwnSession) {
  LintState first = build_lint_state();
  LintState second = build_lint_state();
  // Each build draws its own session id.
  EXPECT_NE(first.notation_unify_state->lock_or_recover()->server_session_id,
            second.notation_unify_state->lock_or_recover()->server_session_id);
  // The PRH linter, the passive-voice linter and the law-name slot start empty and are filled only
  // later.
  EXPECT_FALSE(lock_prh_linter(first)->has_value());
  EXPECT_EQ(first.passive_voice_slot->current(), nullptr);
  EXPECT_FALSE(first.law_name_slot->is_set());
}

TEST(LintStateBuild, TwoFirstPassiveVoiceChecksShareOneBuild) {
  testing::LogCapture log;
  LintState state = build_lint_state();
  std::shared_ptr<Guarded<LintFacade>> got[2];
  // Both threads make the first call at the same moment. They must get the same shared_ptr, and
  // the build's init line must appear only once.
  std::thread other([&] { got[0] = passive_voice_linter(state); });
  got[1] = passive_voice_linter(state);
  other.join();
  EXPECT_EQ(got[0], got[1]);
  const std::vector<testing::CapturedEvent> events = log.events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const testing::CapturedEvent& e) {
                            return e.message == "initializing passive-voice (debug) linter...";
                          }),
            1);
}

// The lanes as written out step by step, for one full word and a tail.
TEST(TextKey, LanesFollowTheWordsOfTheText) {
  // Ten bytes make one full 8-byte word ("abcdefgh" read little-endian) and a 2-byte tail that is
  // padded with zeros to a full word. Each lane XORs in a word, rotates the result and multiplies
  // it.
  const std::string text = "abcdefgh\x01\x02";
  std::uint64_t a = 0xcbf29ce484222325ULL, b = 0x84222325cbf29ce4ULL;
  for (std::uint64_t w : {0x6867666564636261ULL, 0x0201ULL}) {
    a = std::rotl(a ^ w, 5) * 0x517cc1b727220a95ULL;
    b = std::rotl(b ^ w, 29) * 0x2545f4914f6cdd1dULL;
  }
  // The expected key lists lane b first and lane a second, with the byte length last.
  EXPECT_EQ(text_key(text), (TextKey{b, a, 10}));
  // With no words both lanes keep their start values and the length is 0.
  EXPECT_EQ(text_key(""), (TextKey{0x84222325cbf29ce4ULL, 0xcbf29ce484222325ULL, 0}));
}

TEST(TextKey, ZeroPaddingIsTellApartOnlyByTheLength) {
  // The zero padding of the tail makes both texts the same final word, so both lanes are equal and
  // only the length keeps the keys apart.
  const TextKey two = text_key(std::string("\xe3\x81", 2));
  const TextKey three = text_key(std::string("\xe3\x81\0", 3));
  EXPECT_EQ(two.a, three.a);
  EXPECT_EQ(two.b, three.b);
  EXPECT_NE(two, three);
  // The lanes depend on where each byte sits, so swapped bytes give a different key.
  EXPECT_NE(text_key("ab"), text_key("ba"));
}

// ------------------------------------------------------- youjiyougo store --

class YoujiyougoStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The tokenizer is built once for the suite, and each store() call builds its store over its
    // dictionary.
    base_ = new std::unique_ptr<vescor::MecabTokenizer>(share_tokenizer(build_dictionary()));
  }
  static void TearDownTestSuite() {
    delete base_;
    base_ = nullptr;
  }
  static vescor::SharedDictionary build_dictionary() {
    auto loaded = mecab_dict::load_mecab_tokenizer();
    // A dictionary that fails to load stops the suite with the loader's failure text.
    if (!loaded.ok()) throw std::runtime_error(loaded.failure);
    return loaded.tokenizer->dictionary();
  }
  YoujiyougoStore store(YoujiyougoVariant variant = YoujiyougoVariant::Jbn) {
    return build_youjiyougo_store((*base_)->dictionary(), variant);
  }
  // A result no run could give: seen again only when the cache answered.
  static LintResults marker() {
    LintResults r;
    LintItem item;
    item.name = "cache-marker";
    r.youjiyougo = std::vector<LintItem>{item};
    return r;
  }
  static bool is_marker(const LintResults& r) {
    return r.youjiyougo && r.youjiyougo->size() == 1 && r.youjiyougo->front().name == "cache-marker";
  }

  static std::unique_ptr<vescor::MecabTokenizer>* base_;
  // Default-constructed and never cancelled in these tests.
  CancelToken open_;
};

std::unique_ptr<vescor::MecabTokenizer>* YoujiyougoStoreTest::base_ = nullptr;

TEST_F(YoujiyougoStoreTest, SameTextsAreAnsweredFromTheCacheOthersRunAgain) {
  YoujiyougoStore s = store();
  const std::vector<std::string> texts = {"、これは文です。", "契約を締結する。"};
  // The leading "、" of the first text gives a youjiyougo finding in block 0, and the store fills
  // no other category.
  auto first = run_youjiyougo_store(s, texts, open_);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first.value().youjiyougo.has_value());
  EXPECT_EQ(first.value().youjiyougo->front().span.block, 0u);
  EXPECT_FALSE(first.value().ng_word || first.value().passive_voice || first.value().notation_unify);
  ASSERT_TRUE(s.cache.has_value());
  s.cache->results = marker();
  EXPECT_TRUE(is_marker(run_youjiyougo_store(s, texts, open_).value()));

  const std::vector<std::vector<std::string>> changed = {
      {"、これは文です。", "契約を締結した。"},            // one character
      {"契約を締結する。", "、これは文です。"},            // order
      {"、これは文です。", "契約を締結する。", ""},        // one more text
  };
  // A changed character, a changed order and one more (empty) text each miss the cache, so the
  // store runs again.
  for (const auto& other : changed) {
    s.cache->results = marker();
    auto run = run_youjiyougo_store(s, other, open_);
    ASSERT_TRUE(run.ok());
    EXPECT_FALSE(is_marker(run.value())) << other.size();
  }
}

TEST_F(YoujiyougoStoreTest, EmptyTextsAreCachedAsZeroKeys) {
  YoujiyougoStore s = store();
  // No texts give no findings, and the cache still stores an entry with an empty key list, so the
  // next empty run is answered from it.
  auto first = run_youjiyougo_store(s, {}, open_);
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first.value().youjiyougo.has_value());
  ASSERT_TRUE(s.cache.has_value());
  EXPECT_TRUE(s.cache->keys.empty());
  s.cache->results = marker();
  EXPECT_TRUE(is_marker(run_youjiyougo_store(s, {}, open_).value()));
}

TEST_F(YoujiyougoStoreTest, TextsWithoutFindingsLeaveTheCategoryAbsent) {
  YoujiyougoStore s = store();
  auto run = run_youjiyougo_store(s, {"甲は乙に支払う。"}, open_);
  ASSERT_TRUE(run.ok());
  EXPECT_FALSE(run.value().youjiyougo.has_value());
}

TEST_F(YoujiyougoStoreTest, ASetFlagCancelsBeforeAnythingRunsAndKeepsTheCache) {
  YoujiyougoStore s = store();
  ASSERT_TRUE(run_youjiyougo_store(s, {"、これは文です。"}, open_).ok());
  s.cache->results = marker();
  CancelToken set;
  set.cancel();
  // A set flag makes the run fail as Cancelled before anything runs, and the cache still holds the
  // earlier texts and the marker.
  auto run = run_youjiyougo_store(s, {"別の文。"}, set);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().kind(), LintError::Kind::Cancelled);
  ASSERT_EQ(s.cache->keys.size(), 1u);
  EXPECT_EQ(s.cache->texts.front(), "、これは文です。");
  EXPECT_TRUE(is_marker(run_youjiyougo_store(s, {"、これは文です。"}, open_).value()));
}

// Texts whose keys are equal but whose bytes differ are never mixed up: the
// lanes are no secret and equal keys can be made on purpose.
TEST_F(YoujiyougoStoreTest, EqualKeysAloneNeverAnswerFromTheCache) {
  YoujiyougoStore s = store();
  ASSERT_TRUE(run_youjiyougo_store(s, {"、これは文です。"}, open_).ok());
  s.cache->results = marker();
  // The cached key is made to match the new text while the cached text stays the old one. The
  // store compares the texts too, finds they differ and runs again.
  s.cache->keys = {text_key("別の文。")};
  auto run = run_youjiyougo_store(s, {"別の文。"}, open_);
  ASSERT_TRUE(run.ok());
  EXPECT_FALSE(is_marker(run.value()));
}

// ------------------------------------------------------- youjiyougo route --

std::string results_json(const LintResults& results) {
  auto json = dravik_lint::lint_results_to_json(results);
  // EXPECT rather than ASSERT, so the text is still returned and the comparison that follows shows
  // the difference.
  EXPECT_TRUE(json.ok) << json.error;
  return json.text;
}

TEST_F(LintRoutesTest, MixedTableFlagsPositionFindingsAgainstTheRequest) {
  std::shared_ptr<const LintState> state = lint_state();
  // With the flags false, true, false, a and c go to the JBN store as one two-text request and b
  // goes to the KEIHYO store on its own.
  const std::string a = "、これは文です。", b = "、表の「文です。", c = "数字は１２３です、、";
  // What each store finds on its own share, positioned by hand.
  std::vector<LintItem> expected;
  {
    auto jbn = run_youjiyougo_store(*state->youjiyougo_jbn->lock_or_recover(), {a, c}, CancelToken());
    auto keihyo = run_youjiyougo_store(*state->youjiyougo_keihyo->lock_or_recover(), {b}, CancelToken());
    ASSERT_TRUE(jbn.ok() && keihyo.ok());
    ASSERT_TRUE(jbn.value().youjiyougo) << results_json(jbn.value());
    ASSERT_TRUE(keihyo.value().youjiyougo) << results_json(keihyo.value());
    for (LintItem item : *jbn.value().youjiyougo) {
      // In the JBN run, block 0 is a and block 1 is c, which sits at index 2 of the request.
      item.span.block = item.span.block == 0 ? 0 : 2;
      expected.push_back(item);
    }
    for (LintItem item : *keihyo.value().youjiyougo) {
      item.span.block = 1;
      expected.push_back(item);
    }
    // The expected order is by block, start and end; stable_sort keeps each store's own order
    // among equal spans.
    std::stable_sort(expected.begin(), expected.end(), [](const LintItem& x, const LintItem& y) {
      return std::tie(x.span.block, x.span.start, x.span.end) < std::tie(y.span.block, y.span.start, y.span.end);
    });
  }
  LintResults want;
  want.youjiyougo = expected;
  const std::string texts = "[\"" + a + "\",\"" + b + "\",\"" + c + "\"]";
  auto reply = post("/lint/youjiyougo", R"({"lintId":"m","texts":)" + texts + R"(,"isTable":[false,true,false]})");
  EXPECT_EQ(reply.body, R"({"status":"success","result":)" + results_json(want) + "}");
  EXPECT_TRUE(log_->has("INFO lint/youjiyougo started lint_id=m text_count=3")) << log_->all();
  EXPECT_TRUE(log_->has("INFO lint/youjiyougo completed lint_id=m text_count=3")) << log_->all();
  EXPECT_EQ(log_->span_of("lint/youjiyougo completed"), "youjiyougo_check{lint_id=m}");

  // Without flags, all false, or all true: one store over the request as is.
  auto jbn_only = run_youjiyougo_store(*state->youjiyougo_jbn->lock_or_recover(), {a, b, c}, CancelToken());
  auto keihyo_only = run_youjiyougo_store(*state->youjiyougo_keihyo->lock_or_recover(), {a, b, c}, CancelToken());
  ASSERT_TRUE(jbn_only.ok() && keihyo_only.ok());
  const std::string plain = R"({"status":"success","result":)" + results_json(jbn_only.value()) + "}";
  // No flags, null flags, all-false flags and the array form ["id", texts] all give the plain JBN
  // answer over the three texts.
  EXPECT_EQ(post("/lint/youjiyougo", R"({"lintId":"n","texts":)" + texts + "}").body, plain);
  EXPECT_EQ(post("/lint/youjiyougo", R"({"lintId":"n","texts":)" + texts + R"(,"isTable":null})").body, plain);
  EXPECT_EQ(post("/lint/youjiyougo", R"({"lintId":"n","texts":)" + texts + R"(,"isTable":[false,false,false]})").body,
            plain);
  EXPECT_EQ(post("/lint/youjiyougo", R"(["n",)" + texts + "]").body, plain);
  // All-true flags give the KEIHYO answer over the three texts as they are.
  EXPECT_EQ(post("/lint/youjiyougo", R"({"lintId":"t","texts":)" + texts + R"(,"isTable":[true,true,true]})").body,
            R"({"status":"success","result":)" + results_json(keihyo_only.value()) + "}");
}

TEST_F(LintRoutesTest, FlagsOfAnotherLengthAreAnError) {
  // Three flags against two texts is an error whose message gives both lengths; the same message
  // appears in the log's error field.
  auto reply = post("/lint/youjiyougo", R"({"lintId":"l","texts":["a","b"],"isTable":[true,false,true]})");
  const std::string message = "is_table の長さ (3) が texts の長さ (2) と一致しません";
  EXPECT_EQ(reply.body, R"({"status":"error","message":")" + message + "\"}");
  EXPECT_TRUE(log_->has("ERROR lint/youjiyougo failed lint_id=l error=" + message)) << log_->all();
}

TEST_F(LintRoutesTest, EmptyTextsWithEmptyFlagsFindNothing) {
  // Empty texts with empty flags have equal lengths, so the request succeeds with nothing found.
  auto reply = post("/lint/youjiyougo", R"({"lintId":"z","texts":[],"isTable":[]})");
  kovo::json::Value body = parse(reply.body);
  EXPECT_EQ(body["status"].as_string(), "success");
  EXPECT_TRUE(body["result"]["youjiyougo"].is_null());
}

// ---------------------------------------------------- passive-voice route --

TEST_F(LintRoutesTest, PassiveVoiceBuildsItsLinterOnceAndIgnoresIds) {
  std::shared_ptr<const LintState> state = lint_state();
  // The slot may already be filled by an earlier test on the shared state, and this decides
  // whether an init line is expected below.
  const bool built_before = state->passive_voice_slot->current() != nullptr;
  auto reply = post("/lint/passive-voice",
                    R"({"lintId":"x","isTable":[true],"texts":["甲は乙に支払う。","本契約に規定される事項。"]})");
  kovo::json::Value body = parse(reply.body);
  ASSERT_EQ(body["status"].as_string(), "success") << reply.body;
  kovo::json::Value& lints = body["result"]["passive_voice"]["lints"];
  ASSERT_TRUE(lints.is_array()) << reply.body;
  for (kovo::json::Value item : lints.as_array()) EXPECT_EQ(item["span"]["block"].as_unsigned(), 1u);
  EXPECT_TRUE(body["result"]["active_voice"].is_null());
  EXPECT_TRUE(body["result"]["ng_word"].is_null());
  EXPECT_EQ(log_->count_prefix("INFO initializing passive-voice (debug) linter..."), built_before ? 0u : 1u);
  EXPECT_TRUE(log_->has("INFO lint/passive-voice started text_count=2")) << log_->all();
  EXPECT_TRUE(log_->has("INFO lint/passive-voice completed text_count=2")) << log_->all();
  EXPECT_EQ(log_->span_of("lint/passive-voice started"), "");  // no span of its own
  // This route registers no id, so the registry stays empty.
  EXPECT_EQ(shared_state_->inflight->size(), 0u);

  log_->clear();
  // A body without lintId is accepted here.
  auto none = post("/lint/passive-voice", R"({"texts":["契約を締結する。"]})");
  kovo::json::Value none_body = parse(none.body);
  EXPECT_TRUE(none_body["result"]["passive_voice"].is_null()) << none.body;
  EXPECT_TRUE(none_body["result"]["active_voice"].is_null()) << none.body;
  // The second call reuses the linter built before it.
  EXPECT_EQ(log_->count_prefix("INFO initializing passive-voice"), 0u);
}

// ---------------------------------------------------------------- outcomes --

TEST(LintOutcome, ErrorsInTheirDebugNotation) {
  struct Case {
    LintError error;
    std::string text;
  };
  // Each error is written in the form Name(fields), with strings quoted and their quotes escaped.
  const std::vector<Case> cases = {
      {LintError::language_not_found(dravik_lint_core::Language::Ja), "LanguageNotFound(Ja)"},
      {LintError::check_error("bad \"rule\""), R"(CheckError("bad \"rule\""))"},
      {LintError::json_data_error("eof"), R"(SerdeError("eof"))"},
      {LintError::tokenization_failed(dravik_shared::TokenizerError::tokenize_error("x")),
       R"(TokenizationFailed(TokenizeError("x")))"},
  };
  for (const Case& c : cases) {
    LintTaskError e = to_lint_task_error(c.error);
    EXPECT_EQ(e.kind, LintTaskError::Kind::Failed);
    EXPECT_EQ(e.text, c.text);
  }
  // Only cancellation maps to the Cancelled kind.
  EXPECT_EQ(to_lint_task_error(LintError::cancelled()).kind, LintTaskError::Kind::Cancelled);
}

TEST(LintOutcome, ResultsThatCannotBeWrittenAreAFailureNotANullSuccess) {
  LintResults results;
  LintItem item;
  // The bytes 0xff and 0xfe are not valid UTF-8, so the results cannot be written as JSON. The
  // outcome is then an error, not a success with null.
  item.word = std::string("\xff\xfe", 2);
  results.ng_word = std::vector<LintItem>{item};
  LintTaskOutcome outcome = results_outcome(std::move(results));
  ASSERT_TRUE(std::holds_alternative<LintTaskError>(outcome));
  EXPECT_EQ(std::get<LintTaskError>(outcome).text, dravik_lint::kResultsNotUtf8);
  LintRouteLabels labels{{"lint/check", "lint_check"}, std::string("u"), 1, std::nullopt};
  // The reply is the error envelope with the same message.
  Response reply = lint_outcome_reply(labels, std::move(outcome));
  EXPECT_EQ(reply.body(), R"({"status":"error","message":")" + std::string(dravik_lint::kResultsNotUtf8) + "\"}");
}

TEST(LintOutcome, PanickedTasksAreDescribedWithTheirMessage) {
  const std::string text = describe_task_failure(TaskFailure{"boom \"x\""});
  // The text names a task number, followed by the message in quotes with its quotes escaped; an
  // empty message leaves out the "with message" part.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(task [0-9]+ panicked with message "boom \\"x\\"")"))) << text;
  EXPECT_TRUE(std::regex_match(describe_task_failure(TaskFailure{""}), std::regex("task [0-9]+ panicked")));
}

}  // namespace
}  // namespace kovo_server
