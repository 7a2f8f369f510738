// The value road on its own: inputs that are not objects, and the compact
// item entry point.
#include <gtest/gtest.h>

#include <string>

#include "box_client/item_reader.h"
#include "box_fixtures.h"

namespace kovo::box {
namespace {

// A value that is not an object fails with its kind: null, sequence, a quoted string, or a float
// in backticks. An empty object fails on the first required member, id. The value road carries no
// position, so message_with_position equals the bare message.
TEST(ItemValueTest, AnythingButAnObjectIsNoItem) {
  struct Case {
    json::Value input;
    std::string message;
  } cases[] = {
      {json::Value(), "invalid type: null, expected struct BoxItemEntry"},
      {json::Value::array(), "invalid type: sequence, expected struct BoxItemEntry"},
      {json::Value("x"), "invalid type: string \"x\", expected struct BoxItemEntry"},
      {json::Value(1.5), "invalid type: floating point `1.5`, expected struct BoxItemEntry"},
      {json::Value::object(), "missing field `id`"},
  };
  for (Case& c : cases) {
    json::Result<BoxItemEntry> r = box_item_entry_from_value(c.input);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message_with_position(), c.message);
  }
}

// Keys match case-sensitively. With id removed, "ID" does not stand in for it, so id is missing.
// With id present, "ID" lands in extra.
TEST(ItemValueTest, OtherCaseOfIdLandsInExtraAndIdIsMissing) {
  json::Value v = testing::parse_json(testing::kRequiredOnlyItem);
  v.as_object().erase("id");
  v.set("ID", "9");
  json::Result<BoxItemEntry> r = box_item_entry_from_value(v);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "missing field `id`");
  json::Value w = testing::parse_json(testing::kRequiredOnlyItem);
  w.set("ID", "9");
  json::Result<BoxItemEntry> ok = box_item_entry_from_value(w);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->extra.at("ID"), json::Value("9"));
}

// For the compact item, size must be an unsigned integer, so 10.0 and "1" fail, and null is
// allowed for size and etag. file_version must be an object with sha1. path_collection needs
// total_count and an entries array of objects. Both orders of the last integer cases report name's
// error, because the value road visits members in name order and name sorts before type.
TEST(ItemValueTest, CompactItemRules) {
  struct Case {
    std::string body;
    std::string message;  // empty: reads
  } cases[] = {
      {R"({"id":"1","type":"file","name":"a","size":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":"1","type":"file","name":"a","size":10.0})", "invalid type: floating point `10.0`, expected u64"},
      {R"({"id":"1","type":"file","name":"a","size":"1"})", "invalid type: string \"1\", expected u64"},
      {R"({"id":"1","type":"file","name":"a","size":null,"etag":null})", ""},
      {R"({"id":null,"type":"file","name":"a"})", "invalid type: null, expected a string"},
      {R"({"id":"1","type":"file","name":"a","file_version":[]})",
       "invalid type: sequence, expected struct FileVersion"},
      {R"({"id":"1","type":"file","name":"a","file_version":{"id":"1","type":"v"}})", "missing field `sha1`"},
      {R"({"type":"file"})", "missing field `id`"},
      {R"({"id":"1","type":"f","name":"a","path_collection":{}})", "missing field `total_count`"},
      {R"({"id":"1","type":"f","name":"a","path_collection":{"total_count":0,"entries":{}}})",
       "invalid type: map, expected a sequence"},
      {R"({"id":"1","type":"f","name":"a","path_collection":{"total_count":1,"entries":["x"]}})",
       "invalid type: string \"x\", expected struct BoxPathEntry"},
      {R"({"id":"1","type":1,"name":2})", "invalid type: integer `2`, expected a string"},
      {R"({"name":2,"type":1,"id":"1"})", "invalid type: integer `2`, expected a string"},
      {R"([])", "invalid type: sequence, expected struct BoxMiniItemEntry"},
      {R"(null)", "invalid type: null, expected struct BoxMiniItemEntry"},
  };
  for (const Case& c : cases) {
    // Each case goes through parse_json and then the value road only.
    json::Result<BoxMiniItemEntry> r = box_mini_item_entry_from_value(testing::parse_json(c.body));
    if (c.message.empty()) {
      EXPECT_TRUE(r.ok()) << c.body << ": " << r.error().message;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().message_with_position(), c.message) << c.body;
  }
}

}  // namespace
}  // namespace kovo::box
