/*
 * Tests how an HTTP error reply becomes a BoxError, how each error kind renders through to_string,
 * and how parse_retry_after reads a delay in seconds from headers. The ErrorTest fixture installs
 * a fresh Events recorder before each test and removes it afterwards. Tests can therefore count
 * the log events that api_error_from_response emits: none for a readable body, exactly one for an
 * unreadable one. Each call passes the reply status, an optional retry delay and the raw body. The
 * tests then compare the api member's fields with both the body and the rendered text.
 */
#include "box_client/error.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/log/log.h"

namespace {

using kovo::box::api_error_from_response;
using kovo::box::BoxError;
using kovo::box::BoxErrorKind;
using kovo::box::parse_retry_after;

// Records the events of the central check.
class Events : public kovo::log::EventObserver {
 public:
  // An owned copy of one event. on_event converts the message and each field to std::string so
  // that the record stays valid after the EventView it came from is gone.
  struct Seen {
    std::string message;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  void on_event(const kovo::log::EventView& e) override {
    // The lock serialises appends to seen if events arrive on several threads. The tests read seen
    // without it, and only after the call under test has returned.
    std::lock_guard lock(mu);
    Seen s{std::string(e.message), {}};
    for (const auto& f : e.fields) s.fields.emplace_back(std::string(f.name), std::string(f.value));
    seen.push_back(std::move(s));
  }
  std::mutex mu;
  std::vector<Seen> seen;
};

class ErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new recorder for every test means seen always starts empty, so events never leak from one
    // test into another's counts.
    events = std::make_shared<Events>();
    kovo::log::set_event_observer(events);
  }
  // Clearing the observer stops later events from reaching this test's recorder.
  void TearDown() override { kovo::log::set_event_observer(nullptr); }
  std::shared_ptr<Events> events;
};

// A well-formed error body fills code and message from the JSON. request_id is not a named member,
// so it is kept in error.extra. to_string wraps the present code and message as Some("...").
TEST_F(ErrorTest, ReadableBodyFillsCodeMessageAndExtra) {
  BoxError e = api_error_from_response(
      404, std::nullopt,
      R"({"type":"error","status":404,"code":"not_found","message":"Not Found","request_id":"abc"})");
  ASSERT_EQ(e.kind, BoxErrorKind::kApi);
  EXPECT_EQ(e.api->status, 404);
  EXPECT_EQ(e.api->code, "not_found");
  EXPECT_EQ(e.api->message, "Not Found");
  EXPECT_EQ(e.api->error.extra.at("request_id"), kovo::json::Value("abc"));
  EXPECT_EQ(e.to_string(), R"(api error: status=404, code=Some("not_found"), message=Some("Not Found"))");
  EXPECT_TRUE(events->seen.empty());
}

// When the body cannot be read as an error object, code stays absent and message becomes the whole
// raw body. error gets type "error" and the reply status, and exactly one event is logged.
TEST_F(ErrorTest, UnreadableBodiesGetTheSubstituteAndOneEvent) {
  BoxError e = api_error_from_response(502, std::nullopt, "<html>\"bad\"</html>");
  EXPECT_EQ(e.api->status, 502);
  EXPECT_FALSE(e.api->code);
  EXPECT_EQ(e.api->message, "<html>\"bad\"</html>");
  EXPECT_EQ(e.api->error.type, "error");
  EXPECT_EQ(e.api->error.status, 502);
  EXPECT_EQ(e.to_string(), R"(api error: status=502, code=None, message=Some("<html>\"bad\"</html>"))");
  ASSERT_EQ(events->seen.size(), 1u);
  EXPECT_EQ(events->seen[0].message, "failed to parse box api error response");

  // An empty body takes the same fallback, so the message renders as Some("") rather than None.
  BoxError empty = api_error_from_response(401, std::nullopt, "");
  EXPECT_EQ(empty.to_string(), R"(api error: status=401, code=None, message=Some(""))");

  // Each of these bodies is rejected: a repeated key, trailing text after the object, a status
  // given as a string, an object of a different shape, and a status of 70000. All fall back to the
  // raw body as message, with no code.
  for (const char* body : {R"({"type":"error","type":"x"})", R"({"type":"error"} x)", R"({"status":"404"})",
                           R"({"error":"invalid_grant"})", R"({"type":"error","status":70000})"}) {
    BoxError u = api_error_from_response(400, std::nullopt, body);
    EXPECT_FALSE(u.api->code) << body;
    EXPECT_EQ(u.api->message, body);
  }
}

// A 5000-byte body is kept whole in raw_body on the error. The raw_body field of the logged event
// must stay below kLoggedBodyLimit + 8, so it can exceed the limit by at most seven bytes.
TEST_F(ErrorTest, LoggedBodyIsCutButTheErrorKeepsItWhole) {
  std::string body(5000, 'x');
  BoxError e = api_error_from_response(500, std::nullopt, body);
  EXPECT_EQ(e.api->raw_body.size(), 5000u);
  ASSERT_EQ(events->seen.size(), 1u);
  for (const auto& [name, value] : events->seen[0].fields) {
    if (name == "raw_body") {
      EXPECT_LT(value.size(), kovo::box::kLoggedBodyLimit + 8);
    }
    if (name == "error") {
      // rfind with a start position of 0 can only match at index 0, so this is a prefix test.
      EXPECT_EQ(value.rfind("Error(\"", 0), 0u) << value;
    }
  }
}

// The status argument (409) goes to api->status, and the body's own status (400) goes to
// api->error.status. A "code" of null reads as absent, the body still counts as readable so no
// event is logged, and the 30 becomes retry_after_secs.
TEST_F(ErrorTest, StatusOfBodyAndOfAnswerStayApart) {
  BoxError e = api_error_from_response(409, 30, R"({"type":"error","status":400,"code":null})");
  EXPECT_EQ(e.api->status, 409);
  EXPECT_EQ(e.api->error.status, 400);
  EXPECT_FALSE(e.api->code);
  EXPECT_EQ(e.api->retry_after_secs, 30u);
  EXPECT_TRUE(events->seen.empty());
}

TEST_F(ErrorTest, DisplayEscapes) {
  BoxError e = api_error_from_response(400, std::nullopt,
                                       "{\"type\":\"error\",\"message\":\"a\\nb\\t\\\\ \\u0001 \\u00e9 日本\"}");
  EXPECT_EQ(e.to_string(), "api error: status=400, code=None, message=Some(\"a\\nb\\t\\\\ \\u{1} é 日本\")");
  EXPECT_EQ(BoxError::io("denied").to_string(), "io error: denied");
  EXPECT_EQ(BoxError::http("x").to_string(), "http error: x");
  EXPECT_EQ(BoxError::url("x").to_string(), "url parse error: x");
  EXPECT_EQ(BoxError::oauth("x").to_string(), "oauth error: x");
  // invalid_response renders only its message; the raw text given second does not appear.
  EXPECT_EQ(BoxError::invalid_response("m", "raw").to_string(), "invalid response: m");
  kovo::json::Error je;
  je.message = "EOF while parsing a value";
  je.line = 1;
  je.column = 0;
  // A JSON error renders its message followed by "at line L column C", taken from the error's line
  // and column.
  EXPECT_EQ(kovo::box::box_error_from_json(je).to_string(), "json parse error: EOF while parsing a value at line 1 column 0");
}

// parse_retry_after accepts only whole decimal seconds. Surrounding spaces and tabs are trimmed
// and a leading + is allowed. A bare sign, a negative number, a fraction, an HTTP date or an empty
// value gives nullopt.
TEST(RetryAfter, Table) {
  struct Case {
    const char* value;
    std::optional<uint64_t> seconds;
  };
  const Case cases[] = {{"120", 120},
                        {"  7 ", 7},
                        {"\t7\t", 7},
                        {"+5", 5},
                        {"-5", std::nullopt},
                        {"1.5", std::nullopt},
                        {"", std::nullopt},
                        {"+", std::nullopt},
                        {"-", std::nullopt},
                        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
                        {"18446744073709551615", UINT64_MAX},
                        {"18446744073709551616", std::nullopt},
                        {"5\x01", std::nullopt},
                        {"5\xc3\xa9", std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(parse_retry_after({{"Retry-After", c.value}}), c.seconds) << c.value;
  }
  // The header name matches in any letter case, and the first match wins, so the result is 3, not
  // 9.
  EXPECT_EQ(parse_retry_after({{"retry-after", "3"}, {"RETRY-AFTER", "9"}}), 3u);
  EXPECT_EQ(parse_retry_after({{"x-other", "3"}}), std::nullopt);
}

}  // namespace
