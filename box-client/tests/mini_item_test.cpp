// The compact item on the text road, alone and as a list inside a page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "box_client/item_reader.h"

namespace kovo::box {
namespace {

json::Result<BoxMiniItemEntry> read_one(std::string_view body) {
  json::Reader r(body);
  BoxMiniItemEntry out;
  if (!read_box_mini_item_entry(r, out) || !r.finish()) {
    json::Error e = r.error();
    e.path.clear();
    return e;
  }
  return out;
}

TEST(MiniItemTest, TextRoadRules) {
  struct Case {
    std::string body;
    std::string detail;  // empty: reads
  } cases[] = {
      {R"({"id":"1","type":"file","name":"a"})", ""},
      {R"({"name":"a","type":"file","id":"1","size":null,"modified_at":null,"path_collection":null})", ""},
      {R"({"id":"1","type":"file","name":"a","size":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 44"},
      {R"({"id":"1","type":"file","name":"a","size":12.0})",
       "invalid type: floating point `12.0`, expected u64 at line 1 column 46"},
      {R"({"id":"1","type":"file","name":"a","size":"12"})",
       "invalid type: string \"12\", expected u64 at line 1 column 46"},
      {R"({"id":"1","type":"file","name":"a","sequence_id":3})",
       "invalid type: integer `3`, expected a string at line 1 column 50"},
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"x":1})", "missing field `id` at line 1 column 7"},
      {R"({"id":"1","type":"file","x":1})", "missing field `name` at line 1 column 30"},
      {R"({"id":"1","type":"file","name":"a","etag":null,"etag":"e"})", "duplicate field `etag` at line 1 column 53"},
      {R"({"id":"1","type":"file","name":"a","path_collection":{"entries":[]}})",
       "missing field `total_count` at line 1 column 67"},
      {R"({"id":"1","type":"file","name":"a","path_collection":{"total_count":0}})",
       "missing field `entries` at line 1 column 70"},
      {R"({"id":"1","type":"file","name":"a","path_collection":{"total_count":2,"entries":null}})",
       "invalid type: null, expected a sequence at line 1 column 84"},
      {R"({"id":"1","type":"file","name":"a","path_collection":{"total_count":1,"entries":[{"id":"0"}]}})",
       "missing field `name` at line 1 column 91"},
      {R"({"id":"1","type":"file","name":"a","path_collection":{"total_count":5,"entries":[]}})", ""},
      {R"([])", "invalid type: sequence, expected struct BoxMiniItemEntry at line 1 column 0"},
      {R"(null)", "invalid type: null, expected struct BoxMiniItemEntry at line 1 column 4"},
      {R"({"id":"1","type":"file","name":"a",})", "trailing comma at line 1 column 36"},
  };
  for (const Case& c : cases) {
    json::Result<BoxMiniItemEntry> r = read_one(c.body);
    if (c.detail.empty()) {
      EXPECT_TRUE(r.ok()) << c.body << ": " << r.error().message_with_position();
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().message_with_position(), c.detail) << c.body;
  }
}

TEST(MiniItemTest, UnlistedMembersStayInTheirOwnObject) {
  json::Result<BoxMiniItemEntry> r =
      read_one(R"({"id":"1","type":"file","name":"a","extra":1,"Name":"b","path_collection":)"
               R"({"total_count":1,"x":true,"entries":[{"id":"0","name":"All","y":[1]}]},"z":1,"z":2})");
  ASSERT_TRUE(r.ok()) << r.error().message_with_position();
  EXPECT_EQ(r->extra.size(), 3u);
  EXPECT_EQ(r->extra.at("extra"), json::Value(1));
  EXPECT_EQ(r->extra.at("Name"), json::Value("b"));
  EXPECT_EQ(r->extra.at("z"), json::Value(2));
  EXPECT_EQ(r->path_collection->extra.at("x"), json::Value(true));
  EXPECT_EQ(r->path_collection->entries[0].extra.at("y").as_array().size(), 1u);
}

TEST(MiniItemTest, ListReadsAfterTheMemberName) {
  const std::string page =
      R"({"entries" : [{"id":"1","type":"file","name":"a"}, {"id":"2","type":"folder","name":"b"}]})";
  json::Reader r(page);
  ASSERT_TRUE(r.enter_object());
  std::string_view key;
  bool more;
  ASSERT_TRUE(r.object_next_key(true, key, more));
  std::vector<BoxMiniItemEntry> entries;
  ASSERT_TRUE(deserialize_box_mini_item_list(r, entries)) << r.error().detail();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].type, "folder");

  for (auto [body, detail] :
       {std::pair<std::string, std::string>{R"({"entries":null})",
                                            "invalid type: null, expected a sequence at line 1 column 15"},
        {R"({"entries" [])", "expected `:` at line 1 column 12"},
        {R"({"entries":[[]])", "invalid type: sequence, expected struct BoxMiniItemEntry at line 1 column 12"},
        {R"({"entries":[{"id":"1","type":"f","name":"a"},])", "trailing comma at line 1 column 46"}}) {
    json::Reader bad(body);
    ASSERT_TRUE(bad.enter_object());
    ASSERT_TRUE(bad.object_next_key(true, key, more));
    std::vector<BoxMiniItemEntry> none;
    ASSERT_FALSE(deserialize_box_mini_item_list(bad, none)) << body;
    EXPECT_EQ(bad.error().message_with_position(), detail) << body;
  }
}

TEST(MiniItemTest, FileVersionAndUserReadersForPageReaders) {
  json::Reader r(R"(: null)");
  std::optional<FileVersion> fv = FileVersion{};
  ASSERT_TRUE(deserialize_file_version(r, fv));
  EXPECT_FALSE(fv.has_value());
  json::Reader r2(R"(: {"id":"1","type":"file_version","sha1":"s","sha1":"t"})");
  ASSERT_FALSE(deserialize_file_version(r2, fv));
  EXPECT_EQ(r2.error().message, "duplicate field `sha1`");
  json::Reader r3(R"({"id":"1","type":"user","name":"n","login":"l","x":{}})");
  BoxMiniUserSummary user;
  ASSERT_TRUE(deserialize_box_mini_user_summary(r3, user));
  EXPECT_EQ(user.login, "l");
  EXPECT_TRUE(user.extra.at("x").is_object());
}

}  // namespace
}  // namespace kovo::box
