// The written form: every named member in declaration order, absent ones as
// null, unlisted members after them; a record read and written again keeps
// every member Box sent.
#include "box_client/item_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "box_client/item_reader.h"
#include "box_client/member_names.h"
#include "box_fixtures.h"
#include "message_cases.h"

namespace kovo::box {
namespace {

// Everything `original` holds is in `written` with the same value; what
// `written` adds is null (an absent member made explicit), and a null of
// `original` may have been left out.
void expect_covers(const json::Value& original, const json::Value& written, const std::string& where) {
  // Objects are compared key by key in both directions, arrays must match in length and are
  // compared element by element, and anything else must be equal. where grows a path such as
  // item.shared_link.permissions for failure messages.
  if (original.is_object() && written.is_object()) {
    for (const auto& [key, value] : original.as_object()) {
      const json::Value* w = written.find(key);
      if (w == nullptr) {
        EXPECT_TRUE(value.is_null()) << where << "." << key << " was dropped";
        continue;
      }
      expect_covers(value, *w, where + "." + key);
    }
    for (const auto& [key, value] : written.as_object()) {
      if (original.find(key) == nullptr) {
        EXPECT_TRUE(value.is_null()) << where << "." << key << " was added";
      }
    }
    return;
  }
  if (original.is_array() && written.is_array()) {
    ASSERT_EQ(original.as_array().size(), written.as_array().size()) << where;
    for (size_t i = 0; i < original.as_array().size(); ++i) {
      expect_covers(original.as_array()[i], written.as_array()[i], where + "[" + std::to_string(i) + "]");
    }
    return;
  }
  EXPECT_EQ(original, written) << where;
}

// Each fixture is read, written and checked member by member against its source. The written text
// must then read back to an equal record.
TEST(ItemWriterTest, GoldenRoundTripKeepsEveryMember) {
  for (std::string_view body : {testing::kFullItem, testing::kRequiredOnlyItem}) {
    json::Result<BoxItemEntry> item = parse_box_item_entry(body);
    ASSERT_TRUE(item.ok()) << item.error().message_with_position();
    const std::string written = to_json(*item);
    expect_covers(testing::parse_json(body), testing::parse_json(written), "item");
    // And it reads back to the same record.
    json::Result<BoxItemEntry> again = parse_box_item_entry(written);
    ASSERT_TRUE(again.ok()) << again.error().message_with_position();
    EXPECT_TRUE(*again == *item);
  }
}

TEST(ItemWriterTest, RequiredOnlyItemWritesAll43MembersInOrder) {
  json::Result<BoxItemEntry> item = parse_box_item_entry(testing::kRequiredOnlyItem);
  ASSERT_TRUE(item.ok());
  const std::string written = to_json(*item);
  size_t from = 0;
  // Each name is searched for after the previous match, so a missing or out-of-order member fails.
  // Setting from to at + 1 moves past the start of that match.
  for (std::string_view name : kBoxItemEntryMembers) {
    const size_t at = written.find("\"" + std::string(name) + "\":", from);
    ASSERT_NE(at, std::string::npos) << name << " missing or out of order";
    from = at + 1;
  }
  size_t nulls = 0;
  // This counts ":null" everywhere in the text, nested objects included, and expects 34.
  for (size_t at = written.find(":null"); at != std::string::npos; at = written.find(":null", at + 1)) ++nulls;
  EXPECT_EQ(nulls, 34u);
  EXPECT_EQ(testing::parse_json(written).as_object().size(), 43u);
  // id and type are followed by sequence_id and etag as null, so the output follows declaration
  // order, not the body's order.
  EXPECT_EQ(written.substr(0, 59), R"({"id":"12345","type":"file","sequence_id":null,"etag":null,)");
}

TEST(ItemWriterTest, UnlistedObjectComesOutSortedAfterTheNamedMembers) {
  json::Result<BoxItemEntry> item =
      parse_box_item_entry(testing::item_tail(R"("custom":{"b":1,"a":{"d":[],"c":"\u0001"}},"tags":[],"metadata":{})"));
  ASSERT_TRUE(item.ok());
  const std::string written = to_json(*item);
  EXPECT_NE(written.find(R"("custom":{"a":{"c":"\u0001","d":[]},"b":1})"), std::string::npos) << written;
  // Unlisted members come after the last named member, is_associated_with_app_item. Empty tags and
  // metadata are written as [] and {}, not null.
  EXPECT_GT(written.find("\"custom\""), written.find("\"is_associated_with_app_item\""));
  EXPECT_NE(written.find(R"("tags":[])"), std::string::npos);
  EXPECT_NE(written.find(R"("metadata":{})"), std::string::npos);
}

TEST(ItemWriterTest, TextsAreEscapedTheWireWay) {
  json::Result<BoxItemEntry> item =
      parse_box_item_entry(testing::compact_item({{"name", R"("a\"b\\c\n\t\u001f\/é")"}}));
  ASSERT_TRUE(item.ok());
  EXPECT_NE(to_json(*item).find(R"("name":"a\"b\\c\n\t\u001f/é")"), std::string::npos);
}

// A compact item always writes its seven base members, with null where absent. size, modified_at
// and path_collection are written only when present, after those seven, and a path entry keeps its
// unlisted x.
TEST(ItemWriterTest, CompactItemWritesNullsAndLeavesOutTheRest) {
  json::Result<json::Value> v = json::decode<json::Value>(R"({"id":"1","type":"file","name":"a"})");
  json::Result<BoxMiniItemEntry> mini = box_mini_item_entry_from_value(*v);
  ASSERT_TRUE(mini.ok());
  EXPECT_EQ(to_json(*mini), R"({"id":"1","type":"file","etag":null,"sequence_id":null,"name":"a","sha1":null,)"
                            R"("file_version":null})");
  json::Result<json::Value> w =
      json::decode<json::Value>(R"({"id":"1","type":"file","name":"a","size":0,"modified_at":"m","path_collection":)"
                                R"({"total_count":1,"entries":[{"id":"0","name":"All","x":1}]},"etag":"e"})");
  json::Result<BoxMiniItemEntry> full = box_mini_item_entry_from_value(*w);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(to_json(*full), R"({"id":"1","type":"file","etag":"e","sequence_id":null,"name":"a","sha1":null,)"
                            R"("file_version":null,"size":0,"modified_at":"m","path_collection":)"
                            R"({"total_count":1,"entries":[{"id":"0","name":"All","x":1}]}})");
}

TEST(ItemWriterTest, CodecEmbedsAnItemInALargerReply) {
  json::Result<BoxItemEntry> item = json::decode<BoxItemEntry>(testing::kRequiredOnlyItem);
  ASSERT_TRUE(item.ok());
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("entry");
  // Codec<BoxItemEntry>::encode writes into an existing Writer, so an item can be nested under a
  // key and match to_json exactly.
  json::Codec<BoxItemEntry>::encode(w, *item);
  w.end_object();
  EXPECT_EQ(out, "{\"entry\":" + to_json(*item) + "}");
}

}  // namespace
}  // namespace kovo::box

namespace {

// Each helper writes its key and value into an open object, with commas between members. A nullopt
// user becomes null, an empty list [], and an extra value is written as given. The user's extra x
// follows its named members.
TEST(MemberWriters, KeysCommasAndValues) {
  kovo::box::BoxMiniUserSummary user{"1", "user", "名前", "a@b", {}};
  user.extra.insert_or_assign("x", kovo::json::Value(true));
  kovo::box::BoxMiniItemEntry item;
  item.id = "9";
  item.type = "file";
  item.name = "n";
  std::string out;
  kovo::json::Writer w(out);
  w.begin_object();
  kovo::box::json_entry_box_mini_user_summary(w, "modified_by", user);
  kovo::box::json_entry_opt_box_mini_user_summary(w, "trashed_by", std::nullopt);
  kovo::box::json_entry_box_mini_items(w, "items", {item});
  kovo::box::json_entry_box_mini_items(w, "none", {});
  kovo::box::json_entry_extra_value(w, "kept", kovo::json::Value::object());
  w.end_object();
  EXPECT_EQ(out,
            R"({"modified_by":{"id":"1","type":"user","name":"名前","login":"a@b","x":true},"trashed_by":null,)"
            R"("items":[{"id":"9","type":"file","etag":null,"sequence_id":null,"name":"n","sha1":null,"file_version":null}],)"
            R"("none":[],"kept":{}})");
}

}  // namespace
