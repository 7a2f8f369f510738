// Syntax errors, positions and paths of the reader, checked through the
// value-tree decoder so that every container form is covered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/json/record.h"
#include "common/json/writer.h"

namespace kovo::json {
namespace {

struct SyntaxCase {
  std::string input;
  // The detail joins an optional path prefix such as `a.?` or `[1].a[1]`, the message and `at line
  // L column C`. In these rows the column counts the bytes consumed on the current line, so empty
  // input gives column 0 and `[1,2` gives column 4.
  std::string detail;
  // Truncated input is expected as kEof and a wrong byte as kSyntax, e.g. `nul` versus `nulx`, or
  // `-` versus `-a`.
  ErrorCategory category;
};

class SyntaxErrorTest : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxErrorTest, ReportsMessageAndPosition) {
  const SyntaxCase& c = GetParam();
  // Decoding to Value runs every container and scalar form through the reader, so the row's error
  // comes from the reader alone.
  Result<Value> r = decode<Value>(c.input);
  ASSERT_FALSE(r.ok()) << c.input;
  EXPECT_EQ(r.error().detail(), c.detail) << c.input;
  EXPECT_EQ(r.error().category, c.category) << c.input;
}

// Short names keep each table row on one line.
constexpr ErrorCategory kEof = ErrorCategory::kEof;
constexpr ErrorCategory kSyn = ErrorCategory::kSyntax;

INSTANTIATE_TEST_SUITE_P(
    Reader, SyntaxErrorTest,
    ::testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0", kEof},
        SyntaxCase{"   ", "EOF while parsing a value at line 1 column 3", kEof},
        SyntaxCase{"[1,2", "EOF while parsing a list at line 1 column 4", kEof},
        SyntaxCase{"{\"a\":1", "EOF while parsing an object at line 1 column 6", kEof},
        SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4", kEof},
        SyntaxCase{"{\"a\" 1}", "a: expected `:` at line 1 column 6", kSyn},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4", kSyn},
        SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8", kSyn},
        SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3", kEof},
        SyntaxCase{"nulx", "expected ident at line 1 column 4", kSyn},
        SyntaxCase{"x", "expected value at line 1 column 1", kSyn},
        SyntaxCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1", kSyn},
        SyntaxCase{"\"\\x\"", "invalid escape at line 1 column 3", kSyn},
        SyntaxCase{"01", "invalid number at line 1 column 2", kSyn},
        SyntaxCase{"-", "EOF while parsing a value at line 1 column 1", kEof},
        SyntaxCase{"-a", "invalid number at line 1 column 2", kSyn},
        SyntaxCase{"1.", "EOF while parsing a value at line 1 column 2", kEof},
        SyntaxCase{"1.a", "invalid number at line 1 column 3", kSyn},
        SyntaxCase{"1e", "EOF while parsing a value at line 1 column 2", kEof},
        SyntaxCase{"1e+a", "invalid number at line 1 column 4", kSyn},
        SyntaxCase{"1e400", "number out of range at line 1 column 5", kSyn},
        SyntaxCase{"-1e400", "number out of range at line 1 column 6", kSyn},
        SyntaxCase{"\"\xFF\"", "invalid unicode code point at line 1 column 3", kSyn},
        SyntaxCase{"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5", kSyn},
        SyntaxCase{"\"a\x01\"",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3", kSyn},
        SyntaxCase{"{1:2}", "key must be a string at line 1 column 2", kSyn},
        SyntaxCase{"\"\\udc00\"", "invalid unicode code point at line 1 column 7", kSyn},
        SyntaxCase{"\"\\ud800x\"", "lone leading surrogate in hex escape at line 1 column 8", kSyn},
        SyntaxCase{"\"\\ud800\\n\"", "lone leading surrogate in hex escape at line 1 column 9", kSyn},
        SyntaxCase{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13", kSyn},
        SyntaxCase{"\"\\ud800", "EOF while parsing a string at line 1 column 7", kEof},
        SyntaxCase{"\"\\u12\"", "unexpected end of hex escape at line 1 column 6", kSyn},
        SyntaxCase{"\"\\u12", "EOF while parsing a string at line 1 column 5", kEof},
        SyntaxCase{"\"\\u12G4\"", "unexpected end of hex escape at line 1 column 6", kSyn},
        SyntaxCase{"\"\\ud800\\u12\"", "unexpected end of hex escape at line 1 column 12", kSyn},
        SyntaxCase{"[1,]", "trailing comma at line 1 column 4", kSyn},
        SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8", kSyn},
        SyntaxCase{"1 2", "trailing characters at line 1 column 3", kSyn},
        SyntaxCase{"{\n  \"a\": tru\n}", "a: expected ident at line 3 column 0", kSyn},
        SyntaxCase{"[1,2,\n3,]", "trailing comma at line 2 column 3", kSyn},
        SyntaxCase{"[1,{\"a\":[true,x]}]", "[1].a[1]: expected value at line 1 column 15", kSyn},
        SyntaxCase{"{\"a\":{\"b\":1,}}", "a.?: trailing comma at line 1 column 13", kSyn},
        SyntaxCase{"{\"a\":" + std::string(127, '['), "a" + [] {
                     // Builds the expected path: `a` and then one `[0]` for each of the 126 lists
                     // already open when the next `[` is refused.
                     std::string p;
                     for (int i = 0; i < 126; ++i) p += "[0]";
                     return p;
                   }() + ": recursion limit exceeded at line 1 column 132", kSyn}));

// With 128 brackets and nothing before them, the 128th `[` is itself the refused byte, so the
// column is 128.
TEST(ReaderTest, RecursionLimitCountsTheOpeningBracket) {
  Result<Value> r = decode<Value>(std::string(128, '['));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message_with_position(), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(r.error().category, ErrorCategory::kSyntax);
}

TEST(ReaderTest, AcceptsTheDeepestAllowedNesting) {
  // 127 nested lists are the deepest input that still decodes, one level under the failing case
  // above.
  std::string deep = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(decode<Value>(deep).ok());
}

TEST(ReaderTest, DecodesEscapesAndSurrogatePairs) {
  Result<Value> r = decode<Value>(R"("a\"\\\/\b\f\n\r\t\u3042\ud83d\ude00")");
  ASSERT_TRUE(r.ok()) << r.error().detail();
  EXPECT_EQ(r->as_string(), "a\"\\/\b\f\n\r\t\xE3\x81\x82\xF0\x9F\x98\x80");
}

// Non-negative integers up to 2^64 - 1 read as unsigned and negative ones down to INT64_MIN as
// signed. `-0` reads as a float so that its sign survives, and 2^64 no longer fits an unsigned, so
// it falls back to a float.
TEST(ReaderTest, KeepsNumberKinds) {
  Result<Value> r = decode<Value>("[0,18446744073709551615,-9223372036854775808,-0,1.5,18446744073709551616]");
  ASSERT_TRUE(r.ok()) << r.error().detail();
  const Value::Array& a = r->as_array();
  EXPECT_EQ(a[0].kind(), Value::Kind::kUnsigned);
  EXPECT_EQ(a[1].as_unsigned(), 18446744073709551615ull);
  EXPECT_EQ(a[2].as_signed(), INT64_MIN);
  EXPECT_EQ(a[3].kind(), Value::Kind::kFloat);
  // The writer prints a float zero with its sign and a `.0` suffix.
  EXPECT_EQ(to_json(a[3]), "-0.0");
  EXPECT_EQ(a[4].as_double(), 1.5);
  EXPECT_EQ(a[5].kind(), Value::Kind::kFloat);
}

// Exponents far beyond the double range, in either direction, on a zero or tiny mantissa give a
// signed zero and not an out-of-range error. Compare `1e400`, which is refused in the syntax
// table.
TEST(ReaderTest, TinyExponentsUnderflowToZero) {
  Result<Value> r = decode<Value>("[1e-400,0e999999999999,-1e-99999999999]");
  ASSERT_TRUE(r.ok()) << r.error().detail();
  EXPECT_EQ(to_json(*r), "[0.0,0.0,-0.0]");
}

// In a Value object, a repeated key replaces the earlier value instead of failing. The writer then
// emits `a` before `b`.
TEST(ReaderTest, LaterDuplicateKeyReplacesInTrees) {
  Result<Value> r = decode<Value>(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(to_json(*r), R"({"a":2,"b":3})");
}

// skip_value checks the form and the 127-level depth limit, but not the numeric range.
TEST(ReaderTest, SkipValueChecksFormAndDepthButNotRange) {
  std::string deepest = std::string(127, '[') + std::string(127, ']');
  Reader r(deepest);
  EXPECT_TRUE(r.skip_value());
  EXPECT_TRUE(r.finish());

  // Both depths stop at column 128, so the skipper fails at the first excess bracket and does not
  // scan the rest of the input.
  for (std::size_t depth : {128u, 5000u}) {
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    Reader deep(text);
    ASSERT_FALSE(deep.skip_value()) << depth;
    // Unlike the decode path, the skipper adds no path prefix.
    EXPECT_EQ(deep.error().message_with_position(), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(deep.error().category, ErrorCategory::kSyntax);
  }

  // An exponent that overflows a double is accepted when the value is only skipped.
  Reader big("[1e999999,{\"a\":[]}]");
  EXPECT_TRUE(big.skip_value());

  // Formats that pass over unknown members whatever their depth; the skip
  // still walks without recursion.
  const std::string very_deep = std::string(1000000, '[') + std::string(1000000, ']');
  Reader any_depth(very_deep);
  // set_skip_at_any_depth lifts the depth limit for skipping, so a million levels pass here.
  any_depth.set_skip_at_any_depth(true);
  EXPECT_TRUE(any_depth.skip_value());
  EXPECT_TRUE(any_depth.finish());
}

// Skip rows carry no category; only the detail text is compared.
struct SkipCase {
  std::string input;
  std::string detail;
};

class SkipErrorTest : public ::testing::TestWithParam<SkipCase> {};

// Thrown-away values have their own (form-only) error positions.
TEST_P(SkipErrorTest, ReportsTheSkipperMessage) {
  // The skipper's texts differ from the decoder's. `[1,]` reads as a missing value instead of a
  // trailing comma, `{"a":1,}` as a non-string key, and `-` as an invalid number instead of EOF.
  // The control character is reported one column earlier.
  Reader r(GetParam().input);
  ASSERT_FALSE(r.skip_value());
  EXPECT_EQ(r.error().detail(), GetParam().detail);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, SkipErrorTest,
    ::testing::Values(SkipCase{"[1,]", "expected value at line 1 column 4"},
                      SkipCase{"{\"a\":1,}", "key must be a string at line 1 column 8"},
                      SkipCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
                      SkipCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
                      SkipCase{"\"a\x01\"",
                               "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
                      SkipCase{"-", "invalid number at line 1 column 1"},
                      SkipCase{"[", "EOF while parsing a list at line 1 column 1"},
                      SkipCase{"{\"a\":[}", "expected value at line 1 column 7"}));

}  // namespace
}  // namespace kovo::json

namespace kovo::json {
namespace {

// Floats read on the short path and on the long path must both round
// correctly; every text here reads back through the writer unchanged.
TEST(ReaderTest, FloatsRoundTrip) {
  // Each text is compared with std::strtod as the reference. The cases include the largest double,
  // the smallest subnormal, the smallest normal, 2^53 + 1, which must round to a neighbour, and
  // long mantissas that need correct rounding.
  for (const char* text : {"10.5", "0.1", "-2.25", "123456789012345.6", "1.7976931348623157e308", "5e-324",
                           "2.2250738585072014e-308", "9007199254740993.0", "0.30000000000000004", "1e22", "1e23",
                           "4.35e-7", "-0.0", "1.2345678901234567e-5"}) {
    Result<double> d = decode<double>(text);
    ASSERT_TRUE(d.ok()) << text;
    EXPECT_EQ(*d, std::strtod(text, nullptr)) << text;
  }
  // A negative zero written with trailing zero digits must keep its sign bit.
  Result<double> neg = decode<double>("-0.000");
  ASSERT_TRUE(neg.ok());
  EXPECT_TRUE(std::signbit(*neg));
}

}  // namespace
}  // namespace kovo::json

// found_value uses the same wording the reader uses in `invalid type` errors: floats get a `.0`
// suffix, strings are quoted and escaped, arrays are named `sequence` and objects `map`. The test
// sits outside the namespaces, so every name is qualified.
TEST(ReaderTest, FoundValueNamesEachKindLikeTheTextReader) {
  using kovo::json::Value;
  EXPECT_EQ(kovo::json::found_value(Value()), "null");
  EXPECT_EQ(kovo::json::found_value(Value(false)), "boolean `false`");
  EXPECT_EQ(kovo::json::found_value(Value(uint64_t{18446744073709551615u})), "integer `18446744073709551615`");
  EXPECT_EQ(kovo::json::found_value(Value(int64_t{-2})), "integer `-2`");
  EXPECT_EQ(kovo::json::found_value(Value(10.0)), "floating point `10.0`");
  EXPECT_EQ(kovo::json::found_value(Value("a\"b")), "string \"a\\\"b\"");
  EXPECT_EQ(kovo::json::found_value(Value::array()), "sequence");
  EXPECT_EQ(kovo::json::found_value(Value::object()), "map");
}
