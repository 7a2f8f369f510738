// Body acceptance (content type, 400/415/422 texts) and the reply envelope.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json/body.h"

namespace kovo::json::test {

// A two-field request type; the missing-field case below shows that fields declared with plain
// field<>() are required.
struct CheckRequest {
  std::string lint_id;
  std::vector<std::string> texts;
};
const Record<CheckRequest>& json_record(Tag<CheckRequest>) {
  static const Record<CheckRequest> r("LintCheckRequest", {
      field<&CheckRequest::lint_id>("lintId"),
      field<&CheckRequest::texts>("texts"),
  });
  return r;
}

struct ContentTypeCase {
  std::optional<std::string> header;
  bool json;
};

class ContentTypeTest : public ::testing::TestWithParam<ContentTypeCase> {};

TEST_P(ContentTypeTest, Classifies) {
  const auto& c = GetParam();
  std::optional<std::string_view> h;
  if (c.header) h = *c.header;
  EXPECT_EQ(is_json_content_type(h), c.json) << (c.header ? *c.header : "<none>");
}

// The cases show that the type and subtype match without regard to case, that a "+json" suffix
// counts, that a parameter needs a value, that a trailing tab is allowed, and that a newline or
// non-ASCII byte is rejected.
INSTANTIATE_TEST_SUITE_P(
    Body, ContentTypeTest,
    ::testing::Values(ContentTypeCase{"application/json", true},
                      ContentTypeCase{"application/json; charset=utf-8", true},
                      ContentTypeCase{"Application/JSON;charset=\"utf-8\"", true},
                      ContentTypeCase{"application/vnd.api+json", true},
                      ContentTypeCase{"application/problem+JSON; q=1", true},
                      ContentTypeCase{"application/json\t", true},
                      ContentTypeCase{"text/json", false}, ContentTypeCase{"application/xml", false},
                      ContentTypeCase{"application/jsonx", false}, ContentTypeCase{"application/json+xml", false},
                      ContentTypeCase{"application", false}, ContentTypeCase{"application/", false},
                      ContentTypeCase{"application/json; charset", false},
                      ContentTypeCase{"application/json\xC3\xA9", false},
                      ContentTypeCase{"application/json\n", false}, ContentTypeCase{"", false},
                      ContentTypeCase{std::nullopt, false}));

// If r holds a decoded value, this records a test failure and returns an empty Rejection, so the
// caller's checks still run.
template <class T>
const Rejection& rejection(const BodyResult<T>& r) {
  static const Rejection none{};
  const Rejection* rej = std::get_if<Rejection>(&r);
  EXPECT_NE(rej, nullptr);
  return rej ? *rej : none;
}

TEST(BodyTest, AcceptsJsonWithCharsetOrSuffix) {
  for (const char* ct : {"application/json; charset=utf-8", "application/merge-patch+json"}) {
    auto r = accept_json_body<CheckRequest>(ct, R"({"lintId":"a","texts":["x"]})");
    ASSERT_TRUE(std::holds_alternative<CheckRequest>(r)) << ct;
    EXPECT_EQ(std::get<CheckRequest>(r).texts.size(), 1u);
  }
}

// The content type is checked before the body, so even valid JSON is refused.
TEST(BodyTest, WrongOrMissingContentTypeIs415EvenForValidJson) {
  for (std::optional<std::string_view> ct : {std::optional<std::string_view>("text/json"),
                                             std::optional<std::string_view>()}) {
    auto r = accept_json_body<CheckRequest>(ct, R"({"lintId":"a","texts":[]})");
    EXPECT_EQ(rejection(r).status, 415);
    EXPECT_EQ(rejection(r).body, "Expected request with `Content-Type: application/json`");
  }
}

struct BodyCase {
  std::string body;
  int status;
  std::string text;
};

class BodyRejectionTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyRejectionTest, StatusAndText) {
  auto r = accept_json_body<CheckRequest>("application/json", GetParam().body);
  EXPECT_EQ(rejection(r).status, GetParam().status);
  EXPECT_EQ(rejection(r).body, GetParam().text);
}

// Syntax errors give 400; well-formed JSON that does not fit the record gives 422. Paths such as
// "texts[1]" are built from an index pushed inside a key.
INSTANTIATE_TEST_SUITE_P(
    Body, BodyRejectionTest,
    ::testing::Values(
        BodyCase{"", 400, "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"},
        BodyCase{R"({"lintId":"a","texts":["x",5]})", 422,
                 "Failed to deserialize the JSON body into the target type: texts[1]: invalid type: integer `5`, "
                 "expected a string at line 1 column 28"},
        BodyCase{R"({"lintId":"abcd"})", 422,
                 "Failed to deserialize the JSON body into the target type: missing field `texts` at line 1 column "
                 "17"},
        BodyCase{R"({"lintId":"a","texts":[],"lintId":"b"})", 422,
                 "Failed to deserialize the JSON body into the target type: duplicate field `lintId` at line 1 "
                 "column 33"},
        BodyCase{R"({"lintId":null,"texts":[]})", 422,
                 "Failed to deserialize the JSON body into the target type: lintId: invalid type: null, expected a "
                 "string at line 1 column 14"},
        BodyCase{R"({"lintId":"a","texts":[],"x":{"y":tru}})", 400,
                 "Failed to parse the request body as JSON: x: expected ident at line 1 column 38"},
        BodyCase{R"(["a",["x"],"extra"])", 400,
                 "Failed to parse the request body as JSON: trailing characters at line 1 column 12"},
        BodyCase{R"({"lintId":"a","texts":[]}{})", 400,
                 "Failed to parse the request body as JSON: trailing characters at line 1 column 26"}));

TEST(BodyTest, TooDeepIs400) {
  // The message puts the limit at the 128th '[' of the 200.
  auto r = accept_json_body<Value>("application/json", std::string(200, '['));
  EXPECT_EQ(rejection(r).status, 400);
  EXPECT_TRUE(rejection(r).body.ends_with(": recursion limit exceeded at line 1 column 128")) << rejection(r).body;
}

TEST(BodyTest, TooDeepInsideAnUnknownKeyIs400) {
  // The unknown member sits one level down, so its 127th bracket is the 128th.
  for (std::size_t depth : {127u, 5'000'000u}) {
    // The deep case checks that skipping an unknown value stops at the same nesting limit.
    auto r = accept_json_body<CheckRequest>(
        "application/json", R"({"lintId":"a","texts":[],"other":)" + std::string(depth, '[') + std::string(depth, ']') + "}");
    ASSERT_FALSE(std::holds_alternative<CheckRequest>(r)) << depth;
    EXPECT_EQ(rejection(r).status, 400);
    EXPECT_NE(rejection(r).body.find("recursion limit exceeded"), std::string::npos) << rejection(r).body;
  }
  // 126 brackets under the object are 127 levels in total, which is still accepted.
  auto ok = accept_json_body<CheckRequest>(
      "application/json", R"({"lintId":"a","texts":[],"other":)" + std::string(126, '[') + std::string(126, ']') + "}");
  EXPECT_TRUE(std::holds_alternative<CheckRequest>(ok));
}

TEST(BodyTest, UnknownKeyIsIgnored) {
  auto r = accept_json_body<CheckRequest>("application/json", R"({"lintId":"a","texts":[],"other":[1,{"k":2}]})");
  ASSERT_TRUE(std::holds_alternative<CheckRequest>(r));
}

TEST(BodyTest, BufferFailure) {
  Rejection r = body_read_failed("connection reset");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "Failed to buffer the request body: connection reset");
}

TEST(EnvelopeTest, ErrorWithMessageOnly) {
  ApiResponse resp{"error", std::nullopt, "Prh linter not initialized. Call /prh/initialize first."};
  EXPECT_EQ(write_api_response(resp),
            R"({"status":"error","message":"Prh linter not initialized. Call /prh/initialize first."})");
  EXPECT_EQ(kEnvelopeStatus, 200);
  EXPECT_EQ(kJsonContentType, "application/json");
}

TEST(EnvelopeTest, ResultTreeAndExplicitNull) {
  Value tree = Value::object();
  tree.set("text", "a");
  tree.set("document", nullptr);
  EXPECT_EQ(write_api_response(ApiResponse{"success", tree, std::nullopt}),
            R"({"status":"success","result":{"document":null,"text":"a"}})");
  // A result holding a null Value is written as "result":null, while nullopt leaves the member
  // out.
  EXPECT_EQ(write_api_response(ApiResponse{"success", Value(), std::nullopt}), R"({"status":"success","result":null})");
  EXPECT_EQ(write_api_response(ApiResponse{"success", std::nullopt, std::nullopt}), R"({"status":"success"})");
}

TEST(EnvelopeTest, RecordResult) {
  // The expected text shows that non-ASCII passes through, a newline becomes \n, a quote becomes
  // \", and '/' stays as it is.
  ApiResponseOf<CheckRequest> resp{"success", CheckRequest{"id", {"改行\n", "\"q\"/"}}, std::nullopt};
  EXPECT_EQ(write_api_response(resp),
            "{\"status\":\"success\",\"result\":{\"lintId\":\"id\",\"texts\":[\"改行\\n\",\"\\\"q\\\"/\"]}}");
}

}  // namespace kovo::json::test
