// The page of file versions and the written form of one version.
#include <gtest/gtest.h>

#include <string>

#include "box_client/item_reader.h"
#include "box_client/item_writer.h"

namespace kovo::box {
namespace {

// A user object with all four of id, type, name and login. PageRules shows that a user without
// login is rejected, so this one is complete.
constexpr std::string_view kUser = R"({"id":"1","type":"user","name":"A","login":"a"})";

// Builds a page with fixed total_count 1, limit 1000 and offset 0 around the given entries, then
// appends tail as further members before the closing brace. For example, page_with("",
// "\"order\":null") gives {"entries":[],"total_count":1,"limit":1000,"offset":0,"order":null}.
std::string page_with(std::string_view entries, std::string_view tail = {}) {
  std::string body = R"({"entries":[)" + std::string(entries) + R"(],"total_count":1,"limit":1000,"offset":0)";
  if (!tail.empty()) body += "," + std::string(tail);
  return body + "}";
}

TEST(FileVersionsTest, PageRules) {
  struct Case {
    std::string body;
    std::string message;  // empty: reads; the position is checked separately
  } cases[] = {
      {R"({"entries":[],"total_count":0,"limit":1000,"offset":0})", ""},
      {page_with("", R"("order":null)"), ""},
      {page_with("", R"("order":{"by":"type","direction":"ASC","x":1})"), ""},
      {page_with("", R"("order":[{"by":"type","direction":"ASC"}])"),
       "invalid type: sequence, expected struct BoxFileVersionsOrder"},
      {page_with("", R"("order":{"by":"type"})"), "missing field `direction`"},
      {R"({"entries":[],"total_count":0,"limit":1000})", "missing field `offset`"},
      {R"({"entries":[],"limit":1000})", "missing field `total_count`"},
      {R"({"entries":null,"total_count":0,"limit":1,"offset":0})", "invalid type: null, expected a sequence"},
      {page_with("null"), "invalid type: null, expected struct BoxFileVersionFull"},
      {page_with("", R"("limit":1000)"), "duplicate field `limit`"},
      {page_with("", R"("order":null,"order":null)"), "duplicate field `order`"},
      {page_with(R"({"id":"1"})"), "missing field `type`"},
      {page_with(R"({})"), "missing field `id`"},
      {page_with(R"({"id":"1","type":"file_version","version_number":"3"})"), ""},
      {page_with(R"({"id":"1","type":"file_version","version_number":3})"),
       "invalid type: integer `3`, expected a string"},
      {page_with(R"({"id":"1","type":"file_version","size":null})"), ""},
      {page_with(R"({"id":"1","type":"file_version","size":-1})"), "invalid value: integer `-1`, expected u64"},
      {page_with(R"({"id":"1","type":"file_version","size":1.5})"), "invalid type: floating point `1.5`, expected u64"},
      {page_with(R"({"id":"1","type":"file_version","size":1e3})"),
       "invalid type: floating point `1000.0`, expected u64"},
      {page_with(R"({"id":"1","type":"file_version","size":18446744073709551615})"), ""},
      {page_with(R"({"id":"1","type":"file_version","modified_by":null})"), ""},
      {page_with(R"({"id":"1","type":"file_version","modified_by":{"id":"1","type":"user","name":"A"}})"),
       "missing field `login`"},
      {page_with(R"({"ID":"x","Type":"y","\u0069d":"1","type":"v","created_at":"yesterday"})"), ""},
      {"[]", "invalid type: sequence, expected struct BoxFileVersionsPage"},
      {"", "EOF while parsing a value"},
      {page_with("") + " x", "trailing characters"},
  };
  for (const Case& c : cases) {
    json::Result<BoxFileVersionsPage> r = deserialize_box_file_versions_page(c.body);
    if (c.message.empty()) {
      EXPECT_TRUE(r.ok()) << c.body << ": " << r.error().message_with_position();
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().message, c.message) << c.body;
    EXPECT_EQ(r.error().line, 1u);
  }
}

// Unlisted members are kept in the extra map of the object they appear in. The entry's
// file_version and k go to entries[0].extra, where the repeated k keeps its later value 2. The
// page-level file_version goes to the page's extra.
TEST(FileVersionsTest, UnlistedMembersBelongToTheirOwnObject) {
  json::Result<BoxFileVersionsPage> r = deserialize_box_file_versions_page(page_with(
      R"({"id":"1","type":"file_version","file_version":{"id":"x"},"k":1,"k":2})", R"("file_version":{"id":"y"})"));
  ASSERT_TRUE(r.ok()) << r.error().message_with_position();
  EXPECT_EQ(r->entries[0].extra.size(), 2u);
  EXPECT_EQ(r->entries[0].extra.at("k"), json::Value(2));
  EXPECT_EQ(r->extra.at("file_version").find("id")->as_string(), "y");
  EXPECT_FALSE(r->order.has_value());
  EXPECT_EQ(r->limit, 1000u);
}

// to_json writes all 15 named members in a fixed order, with null for each absent one, and then
// the unlisted members, here k:true.
TEST(FileVersionsTest, VersionIsWrittenWithAll15Members) {
  json::Result<BoxFileVersionsPage> r =
      deserialize_box_file_versions_page(page_with(R"({"id":"1","type":"file_version","k":true})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(to_json(r->entries[0]),
            R"({"id":"1","type":"file_version","sha1":null,"name":null,"size":null,"created_at":null,)"
            R"("modified_at":null,"modified_by":null,"trashed_at":null,"trashed_by":null,"restored_at":null,)"
            R"("restored_by":null,"purged_at":null,"uploader_display_name":null,"version_number":null,"k":true})");
  // Present values are written in their places: size as a number and trashed_by as a full user
  // object in member order.
  json::Result<BoxFileVersionsPage> full = deserialize_box_file_versions_page(
      page_with(R"({"id":"1","type":"file_version","size":7,"trashed_by":)" + std::string(kUser) + "}"));
  ASSERT_TRUE(full.ok());
  const std::string written = to_json(full->entries[0]);
  EXPECT_NE(written.find(R"("size":7)"), std::string::npos);
  EXPECT_NE(written.find(R"("trashed_by":{"id":"1","type":"user","name":"A","login":"a"})"), std::string::npos);
}

}  // namespace
}  // namespace kovo::box
