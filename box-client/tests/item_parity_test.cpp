// Both roads over the same bodies: the same records, the same messages, and
// only the three documented differences (no position on the value road, no
// duplicate-member error there, members taken in name order).
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "box_client/item_reader.h"
#include "box_fixtures.h"
#include "message_cases.h"

namespace kovo::box {
namespace {

using testing::MessageCase;
using testing::ValueRoad;

// Runs every case from message_cases() through both parse_box_item_entry (the text road) and
// json::decode followed by box_item_entry_from_value (the value road).
class ParityTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ParityTest, ValueRoadAgreesWithTheTextRoad) {
  const MessageCase& c = GetParam();
  json::Result<BoxItemEntry> text = parse_box_item_entry(c.body);
  json::Result<json::Value> parsed = json::decode<json::Value>(c.body);
  if (c.value_road == ValueRoad::kParseFails) {
    // Not JSON: the value road never gets a value, and the parser says what
    // the text road says, at the same place.
    ASSERT_FALSE(parsed.ok()) << c.body;
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(parsed.error().message_with_position(), text.error().message_with_position()) << c.body;
    return;
  }
  ASSERT_TRUE(parsed.ok()) << parsed.error().detail();
  // The parsed value is moved in, so parsed must not be used after this line.
  json::Result<BoxItemEntry> value = box_item_entry_from_value(std::move(*parsed));
  switch (c.value_road) {
    case ValueRoad::kSameMessage:
      ASSERT_FALSE(value.ok()) << c.body;
      EXPECT_EQ(value.error().message, c.message);
      EXPECT_EQ(value.error().line, 0u);
      EXPECT_EQ(value.error().message_with_position(), c.message);
      break;
    // The value road has its own full text, value_message, which must differ from the text road's
    // message.
    case ValueRoad::kOwnMessage:
      ASSERT_FALSE(value.ok()) << c.body;
      EXPECT_EQ(value.error().message_with_position(), c.value_message);
      EXPECT_NE(value.error().message, text.error().message);
      break;
    // The value road must read. The records are compared only when the text road also reads, since
    // a case may fail on the text road alone.
    case ValueRoad::kReads:
      EXPECT_TRUE(value.ok()) << value.error().message;
      if (text.ok()) {
        EXPECT_EQ(*text, *value);
      }
      break;
    case ValueRoad::kParseFails:
      break;
  }
}

// case_name turns each case into its test's name.
INSTANTIATE_TEST_SUITE_P(Table, ParityTest, ::testing::ValuesIn(testing::message_cases()), testing::case_name);

// Both fixtures must give equal records whichever road reads them.
TEST(ItemParityTest, FixturesGiveEqualRecordsOnBothRoads) {
  for (std::string_view body : {testing::kRequiredOnlyItem, testing::kFullItem}) {
    json::Result<BoxItemEntry> text = parse_box_item_entry(body);
    json::Result<BoxItemEntry> value = box_item_entry_from_value(testing::parse_json(body));
    ASSERT_TRUE(text.ok()) << text.error().message_with_position();
    ASSERT_TRUE(value.ok()) << value.error().message;
    EXPECT_TRUE(*text == *value);
  }
}

// item_tail appends a second id after the item's own. The value road keeps the last one, where the
// text road would report a duplicate.
TEST(ItemParityTest, RepeatedIdTakesTheLastOnTheValueRoad) {
  const std::string body = testing::item_tail(R"("id":"2")");
  json::Result<BoxItemEntry> value = box_item_entry_from_value(testing::parse_json(body));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->id, "2");
}

// Numbers inside an unlisted member keep their kinds on both roads: 1 is unsigned, -2 signed and
// 3.5 float. A null member is kept as null, not dropped.
TEST(ItemParityTest, UnlistedNumbersKeepTheirKindsOnBothRoads) {
  const std::string body = testing::item_tail(R"("foo":null,"nums":{"list":[1,-2,3.5,null,true]})");
  json::Result<BoxItemEntry> text = parse_box_item_entry(body);
  json::Result<BoxItemEntry> value = box_item_entry_from_value(testing::parse_json(body));
  ASSERT_TRUE(text.ok());
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*text, *value);
  const json::Value::Array& list = value->extra.at("nums").find("list")->as_array();
  EXPECT_EQ(list[0].kind(), json::Value::Kind::kUnsigned);
  EXPECT_EQ(list[1].kind(), json::Value::Kind::kSigned);
  EXPECT_EQ(list[2].kind(), json::Value::Kind::kFloat);
  EXPECT_TRUE(value->extra.at("foo").is_null());
}

// With 126 arrays the item reads. At 127, json::decode itself fails, so on the value road the
// limit and its message and position come from the parser, matching the text road exactly.
TEST(ItemParityTest, NestingLimitComesFromTheParserOnTheValueRoad) {
  auto body = [](int arrays) {
    return testing::item_tail("\"deep\":" + std::string(arrays, '[') + std::string(arrays, ']'));
  };
  json::Result<BoxItemEntry> deepest = box_item_entry_from_value(testing::parse_json(body(126)));
  EXPECT_TRUE(deepest.ok());
  json::Result<json::Value> too_deep = json::decode<json::Value>(body(127));
  ASSERT_FALSE(too_deep.ok());
  json::Result<BoxItemEntry> text = parse_box_item_entry(body(127));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(too_deep.error().message_with_position(), text.error().message_with_position());
}

}  // namespace
}  // namespace kovo::box
