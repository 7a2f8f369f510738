// The representations block of an item, on both roads.
#include <gtest/gtest.h>

#include <string>

#include "box_client/item_reader.h"
#include "box_client/item_writer.h"
#include "message_cases.h"

namespace kovo::box {
namespace {

// A complete entry with all five members, accepted on both roads; the failing cases below are
// built from it by replacing or dropping one member, so each differs from an accepted entry in one
// place only.
constexpr std::string_view kEntry =
    R"({"representation":"jpg","properties":{"dimensions":"d","paged":"false","thumb":"true"},)"
    R"("info":{"url":"u"},"status":{"state":"success"},"content":{"url_template":"t"}})";

// Wraps the block as the value of the representations member and hands that text to
// testing::item_tail, which every test here uses to get a whole item body.
std::string item_with_block(std::string_view block) {
  return testing::item_tail("\"representations\":" + std::string(block));
}

// The entry with `member` replaced by `value` (or dropped when empty).
std::string entry_with(std::string_view member, std::string_view value) {
  // The decode result is dereferenced without a check, so kEntry must stay valid JSON.
  json::Value v = *json::decode<json::Value>(kEntry);
  // An empty value means drop the member, so this helper cannot set a member to an empty string;
  // passing "\"\"" does that instead.
  if (value.empty()) {
    v.as_object().erase(std::string(member));
  } else {
    // The value is JSON text decoded here, so "null" gives JSON null while "\"success\"" gives the
    // string success.
    v.set(member, *json::decode<json::Value>(value));
  }
  return json::to_json(v);
}

// Both roads, the text road's message without its position.
std::string both_roads(const std::string& body) {
  // The text road parses the body text directly; the value road below first decodes it to a
  // json::Value, again unchecked, and converts that.
  json::Result<BoxItemEntry> text = parse_box_item_entry(body);
  json::Result<BoxItemEntry> value = box_item_entry_from_value(*json::decode<json::Value>(body));
  // Both roads must agree on whether the body is accepted; the body streamed after the check shows
  // which input they disagreed on.
  EXPECT_EQ(text.ok(), value.ok()) << body;
  if (text.ok() || !value.ok()) return text.ok() ? "" : text.error().message;
  EXPECT_EQ(text.error().message, value.error().message) << body;
  EXPECT_NE(text.error().message_with_position().find(" at line 1 column "), std::string::npos);
  return text.error().message;
}

// Each case pairs a representations block with the expected message, where "" means accepted; an
// empty entries list is accepted, while a missing or null one is not.
TEST(RepresentationsTest, EntryRules) {
  struct Case {
    std::string block;
    std::string message;
  } cases[] = {
      {"{\"entries\":[" + std::string(kEntry) + "]}", ""},
      {R"({"entries":[]})", ""},
      {R"({})", "missing field `entries`"},
      {R"({"entries":null})", "invalid type: null, expected a sequence"},
      {R"({"entries":["jpg"]})", "invalid type: string \"jpg\", expected struct RepresentationEntry"},
      {R"([])", "invalid type: sequence, expected struct Representations"},
      {R"({"entries":[{"representation":"jpg"}]})", "missing field `content`"},
      {"{\"entries\":[" + entry_with("status", "") + "]}", "missing field `status`"},
      {"{\"entries\":[" + entry_with("info", "{}") + "]}", "missing field `url`"},
      {"{\"entries\":[" + entry_with("properties", R"({"dimensions":"d","paged":"false"})") + "]}",
       "missing field `thumb`"},
      {"{\"entries\":[" + entry_with("properties", R"({"paged":"false","thumb":"true"})") + "]}",
       "missing field `dimensions`"},
      {"{\"entries\":[" + entry_with("properties", R"({"dimensions":"d","paged":false,"thumb":"t"})") + "]}",
       "invalid type: boolean `false`, expected a string"},
      {"{\"entries\":[" + entry_with("properties", R"({"dimensions":32,"paged":"p","thumb":"t"})") + "]}",
       "invalid type: integer `32`, expected a string"},
      {"{\"entries\":[" + entry_with("properties", "null") + "]}",
       "invalid type: null, expected struct RepresentationProperties"},
      {"{\"entries\":[" + entry_with("status", R"("success")") + "]}",
       "invalid type: string \"success\", expected struct RepresentationStatus"},
      {"{\"entries\":[" + entry_with("representation", "null") + "]}", "invalid type: null, expected a string"},
  };
  // The block is printed on failure because many cases differ only inside the nested properties
  // object.
  for (const Case& c : cases) EXPECT_EQ(both_roads(item_with_block(c.block)), c.message) << c.block;
}

TEST(RepresentationsTest, InfoIsCheckedWhenItsObjectEndsBeforeTheEntryIs) {
  // Without "content" as well, the part's own missing member comes first.
  std::string entry = entry_with("info", "{}");
  json::Value v = *json::decode<json::Value>(entry);
  // Dropping content gives the entry a second missing member, so the test shows which check runs
  // first.
  v.as_object().erase("content");
  // url rather than content is expected because the info object closes, and is checked, before the
  // entry's closing brace is reached.
  EXPECT_EQ(both_roads(item_with_block("{\"entries\":[" + json::to_json(v) + "]}")), "missing field `url`");
}

// Only the text road is checked here; the value road is not asked about repeated names.
TEST(RepresentationsTest, RepeatedMembersAreDuplicatesOnTheTextRoad) {
  std::string twice(kEntry);
  // Inserting at offset 1 lands just after the entry's opening brace, so a second status object
  // comes before the original one.
  twice.insert(1, R"("status":{"state":"a"},)");
  json::Result<BoxItemEntry> r = parse_box_item_entry(item_with_block("{\"entries\":[" + twice + "]}"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "duplicate field `status`");
  std::string state_twice(kEntry);
  // 17 is the length of "state":"success" with its quotes, so the whole pair is replaced by two
  // state members.
  state_twice.replace(state_twice.find(R"("state":"success")"), 17, R"("state":"a","state":"b")");
  json::Result<BoxItemEntry> s = parse_box_item_entry(item_with_block("{\"entries\":[" + state_twice + "]}"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "duplicate field `state`");
  // The repeat is reported at item level even though the first occurrence is null.
  json::Result<BoxItemEntry> again =
      parse_box_item_entry(testing::item_tail(R"("representations":null,"representations":{"entries":[]})"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "duplicate field `representations`");
}

TEST(RepresentationsTest, EscapedNameAndUnlistedMembersAtEveryDepth) {
  std::string entry(kEntry);
  entry.replace(entry.find("\"status\""), 8, R"("\u0073tatus")");
  // The unlisted x appears twice; the expectations below keep only the later value, 2.
  entry.insert(1, R"("x":1,"x":2,)");
  // URL differs from url only in case, so it is kept as an unlisted member of status instead of
  // being matched to a field.
  entry.replace(entry.find("\"state\":\"success\""), 17, R"("state":"success","URL":"u")");
  // An unlisted member at block level lands in the block's own extra map, checked just below.
  json::Result<BoxItemEntry> r = parse_box_item_entry(item_with_block("{\"extra\":[],\"entries\":[" + entry + "]}"));
  ASSERT_TRUE(r.ok()) << r.error().message_with_position();
  const Representations& block = *r->representations;
  EXPECT_TRUE(block.extra.at("extra").is_array());
  EXPECT_EQ(block.entries[0].extra.at("x"), json::Value(2));
  EXPECT_EQ(block.entries[0].status.state, "success");
  EXPECT_EQ(block.entries[0].status.extra.at("URL"), json::Value("u"));
  // Written back: named members first in declaration order, unlisted ones
  // inside their own objects.
  const std::string written = to_json(*r);
  // Only one x appears in the written text, and the unlisted URL stays inside status after its
  // named member state.
  EXPECT_NE(written.find(R"({"content":{"url_template":"t"},"info":{"url":"u"},)"
                         R"("properties":{"dimensions":"d","paged":"false","thumb":"true"},"representation":"jpg",)"
                         R"("status":{"state":"success","URL":"u"},"x":2})"),
            std::string::npos)
      << written;
}

TEST(RepresentationsTest, AbsentBlockIsWrittenAsNull) {
  // An absent member and an explicit null both leave the optional empty, and both are written back
  // as an explicit null.
  for (std::string_view tail : {R"("k":1)", R"("representations":null)"}) {
    json::Result<BoxItemEntry> r = parse_box_item_entry(testing::item_tail(tail));
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->representations.has_value());
    EXPECT_NE(to_json(*r).find(R"("representations":null)"), std::string::npos);
  }
  // A present but empty block stays an object when written, so absent and empty remain
  // distinguishable after a round trip.
  json::Result<BoxItemEntry> empty = parse_box_item_entry(item_with_block(R"({"entries":[]})"));
  ASSERT_TRUE(empty.ok());
  EXPECT_NE(to_json(*empty).find(R"("representations":{"entries":[]})"), std::string::npos);
}

}  // namespace
}  // namespace kovo::box
