// Compact writing: text escapes, float layout, value-tree key order.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/json/record.h"
#include "common/json/writer.h"

namespace kovo::json {
namespace {

// Pairs each double with the exact text the writer must produce; "null" stands for values that
// have no JSON number form.
struct FloatCase {
  double value;
  const char* text;
};

class FloatLayoutTest : public ::testing::TestWithParam<FloatCase> {};

// Non-finite values are written as null and cannot compare equal after a round trip (NaN never
// equals itself). So only finite values are decoded back and must give the identical double.
TEST_P(FloatLayoutTest, ShortestRoundTripWithWireLayout) {
  EXPECT_EQ(format_double(GetParam().value), GetParam().text);
  if (std::isfinite(GetParam().value)) {
    Result<double> back = decode<double>(GetParam().text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, GetParam().value);
  }
}

// The cases pin the layout. Whole numbers keep ".0", and plain notation covers 1e-5 up to 1e15.
// 9e-6 and 1e16 switch to an exponent with no "+" and no padding, and -0.0 keeps its sign.
// 9007199254740993.0 is not representable and rounds to 2^53, hence the even digits.
INSTANTIATE_TEST_SUITE_P(
    Writer, FloatLayoutTest,
    ::testing::Values(FloatCase{1.0, "1.0"}, FloatCase{0.0, "0.0"}, FloatCase{-0.0, "-0.0"},
                      FloatCase{0.1, "0.1"}, FloatCase{0.3, "0.3"}, FloatCase{-2.5, "-2.5"},
                      FloatCase{123456.789, "123456.789"}, FloatCase{1e15, "1000000000000000.0"},
                      FloatCase{1e16, "1e16"}, FloatCase{2.5e16, "2.5e16"}, FloatCase{1.23e20, "1.23e20"},
                      FloatCase{1e21, "1e21"}, FloatCase{1e-4, "0.0001"}, FloatCase{1e-5, "0.00001"},
                      FloatCase{1.5e-5, "0.000015"}, FloatCase{9e-6, "9e-6"}, FloatCase{1e-7, "1e-7"},
                      FloatCase{-1.5e-7, "-1.5e-7"}, FloatCase{5e-324, "5e-324"},
                      FloatCase{1.7976931348623157e308, "1.7976931348623157e308"},
                      FloatCase{9007199254740993.0, "9007199254740992.0"},
                      FloatCase{std::numeric_limits<double>::quiet_NaN(), "null"},
                      FloatCase{std::numeric_limits<double>::infinity(), "null"},
                      FloatCase{-std::numeric_limits<double>::infinity(), "null"}));

// Floats get the shortest digits for their own precision and switch to exponents sooner than
// doubles (1e13 and 1e-7 here). Widening 0.1f to double exposes its full binary value.
TEST(WriterTest, SinglePrecisionUsesItsOwnDigits) {
  EXPECT_EQ(format_float(0.1f), "0.1");
  EXPECT_EQ(format_float(1.0f), "1.0");
  EXPECT_EQ(format_float(1e12f), "1000000000000.0");
  EXPECT_EQ(format_float(1e13f), "1e13");
  EXPECT_EQ(format_float(1e-6f), "0.000001");
  EXPECT_EQ(format_float(1e-7f), "1e-7");
  EXPECT_EQ(to_json(std::vector<float>{0.25f, -3.5f}), "[0.25,-3.5]");
  EXPECT_EQ(format_double(static_cast<double>(0.1f)), "0.10000000149011612");
}

TEST(WriterTest, EscapesOnlyWhatTheWireEscapes) {
  std::string out;
  append_escaped(out, "a\nb\"c/d\\本\b\f\r\t\x01\x1f\x7f");
  EXPECT_EQ(out, "\"a\\nb\\\"c/d\\\\本\\b\\f\\r\\t\\u0001\\u001f\x7f\"");
}

// The uint64 maximum prints every digit, and int8 elements print as numbers rather than
// characters.
TEST(WriterTest, IntegersArePlain) {
  EXPECT_EQ(to_json(Value(int64_t{-42})), "-42");
  EXPECT_EQ(to_json(Value(uint64_t{18446744073709551615ull})), "18446744073709551615");
  EXPECT_EQ(to_json(std::vector<int8_t>{-128, 0, 127}), "[-128,0,127]");
}

// The writer inserts commas and colons itself and adds no whitespace, so callers only need to
// follow the nesting order.
TEST(WriterTest, CompactNesting) {
  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.number(1.0);
  w.end_array();
  w.key("b");
  w.null();
  w.end_object();
  EXPECT_EQ(out, R"({"a":[{},[],1.0],"b":null})");
}

// Keys sort by raw bytes, not insertion order. The empty key comes first, "B" (0x42) precedes "a"
// (0x61), "a" precedes "ab", and a key starting with byte 0xC3 sorts after all ASCII keys.
TEST(ValueTest, ObjectsAreOrderedByKeyBytes) {
  Value v = Value::object();
  v.set("text", "t");
  v.set("features", Value::array());
  v.set("document", nullptr);
  EXPECT_EQ(to_json(v), R"({"document":null,"features":[],"text":"t"})");

  Value keys = Value::object();
  for (const char* k : {"ab", "\xC3\xA9", "a", "B", ""}) keys.set(k, true);
  EXPECT_EQ(to_json(keys), "{\"\":true,\"B\":true,\"a\":true,\"ab\":true,\"\xC3\xA9\":true}");
}

// A default Value becomes an object when set is called. operator[] adds a missing key, and
// push_back on that new entry turns it into an array.
TEST(ValueTest, InsertingAnExistingKeyReplacesIt) {
  Value v;
  v.set("k", 1);
  v.set("k", "two");
  v["list"].push_back(1.5);
  v["list"].push_back(Value());
  EXPECT_EQ(to_json(v), R"({"k":"two","list":[1.5,null]})");
  ASSERT_NE(v.find("k"), nullptr);
  EXPECT_EQ(v.find("k")->as_string(), "two");
  EXPECT_EQ(v.find("missing"), nullptr);
}

// Byte-equal output requires input already in the writer's form: sorted keys, no spaces, integers
// without ".0" and 1e-7 in exponent form.
TEST(ValueTest, ReadsAndWritesBackTheSameText) {
  const std::string text = R"({"a":[1,-2,3.5,1e-7,true,false,null,"x\n"],"b":{"c":{}}})";
  Result<Value> v = decode<Value>(text);
  ASSERT_TRUE(v.ok()) << v.error().detail();
  EXPECT_EQ(to_json(*v), text);
}

}  // namespace
}  // namespace kovo::json
