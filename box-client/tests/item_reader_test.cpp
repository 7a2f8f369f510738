// The text road: the message table with positions, the nesting budget, and
// what a body that reads gives.
#include "box_client/item_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "box_fixtures.h"
#include "message_cases.h"

namespace kovo::box {
namespace {

using testing::compact_item;
using testing::item_tail;
using testing::MessageCase;

class StreamMessageTest : public ::testing::TestWithParam<MessageCase> {};

// A case with an empty message must read. Otherwise the full text must equal expected_detail(c).
// c.at, when given, must occur in the body, and the text road never fills path.
TEST_P(StreamMessageTest, MessageAndPosition) {
  const MessageCase& c = GetParam();
  json::Result<BoxItemEntry> r = parse_box_item_entry(c.body);
  if (c.message.empty()) {
    EXPECT_TRUE(r.ok()) << r.error().message_with_position();
    return;
  }
  ASSERT_FALSE(r.ok()) << c.body;
  ASSERT_TRUE(c.at.empty() || c.body.find(c.at) != std::string::npos) << c.at;
  EXPECT_EQ(r.error().message_with_position(), testing::expected_detail(c)) << c.body;
  EXPECT_TRUE(r.error().path.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, StreamMessageTest, ::testing::ValuesIn(testing::message_cases()), testing::case_name);

// Wraps `inner` in `levels` arrays.
std::string nested_arrays(int levels, std::string_view inner) {
  // For example, nested_arrays(2, "1") gives "[[1]]".
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(ItemReaderTest, TheItemAnd126LevelsInsideItRead) {
  // The item's object is level 1, so 126 arrays make the deepest level 127.
  json::Result<BoxItemEntry> r = parse_box_item_entry(item_tail("\"deep\":" + nested_arrays(126, "1")));
  ASSERT_TRUE(r.ok()) << r.error().message_with_position();
  ASSERT_TRUE(r->extra.contains("deep"));
}

TEST(ItemReaderTest, TheLevel128FailsWithTheRecursionLimit) {
  const std::string body = item_tail("\"deep\":" + nested_arrays(127, "1"));
  json::Result<BoxItemEntry> r = parse_box_item_entry(body);
  // The zero-based index of the first bracket plus 127 is the one-based column of the 127th
  // bracket, whose zero-based index is first + 126.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
  EXPECT_EQ(r.error().line, 1u);
  // At the 127th opening bracket, counted inclusively.
  EXPECT_EQ(r.error().column, body.find('[') + 127);
}

TEST(ItemReaderTest, NestedRecordsSpendTheSameBudget) {
  // Level 5 is a representation part; its unlisted member nests arrays from
  // level 6 on, so 122 arrays reach level 127 and 123 are one too many.
  auto body = [](int arrays) {
    return item_tail(R"("representations":{"entries":[{"representation":"png",)"
                     R"("properties":{"dimensions":"d","paged":"p","thumb":"t"},"info":{"url":"u"},)"
                     R"("content":{"url_template":"t"},"status":{"state":"s","deep":)" +
                     nested_arrays(arrays, "") + "}}]}");
  };
  // 122 arrays still read, while 123 fail with the same message as at the top level.
  json::Result<BoxItemEntry> ok = parse_box_item_entry(body(122));
  ASSERT_TRUE(ok.ok()) << ok.error().message_with_position();
  EXPECT_TRUE(ok->representations->entries[0].status.extra.contains("deep"));
  json::Result<BoxItemEntry> bad = parse_box_item_entry(body(123));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "recursion limit exceeded");
}

// An unknown member is not skipped without counting: nesting far past the limit fails with the
// same message.
TEST(ItemReaderTest, AnUnknownMember130LevelsDeepFails) {
  json::Result<BoxItemEntry> r = parse_box_item_entry(item_tail("\"deep\":" + nested_arrays(130, "")));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
}

// The fixture carries only required members. Every optional member stays absent, extra stays
// empty, and the non-ASCII name comes through unchanged.
TEST(ItemReaderTest, RequiredOnlyItemLeavesEverythingElseAbsent) {
  json::Result<BoxItemEntry> r = parse_box_item_entry(testing::kRequiredOnlyItem);
  ASSERT_TRUE(r.ok()) << r.error().message_with_position();
  EXPECT_EQ(r->id, "12345");
  EXPECT_EQ(r->name, "契約書.docx");
  EXPECT_EQ(r->created_by.login, "a@example.com");
  EXPECT_EQ(r->item_status, "active");
  EXPECT_FALSE(r->sha1.has_value());
  EXPECT_FALSE(r->size.has_value());
  EXPECT_FALSE(r->file_version.has_value());
  EXPECT_FALSE(r->tags.has_value());
  EXPECT_FALSE(r->metadata.has_value());
  EXPECT_FALSE(r->shared_link.has_value());
  EXPECT_TRUE(r->extra.empty());
}

TEST(ItemReaderTest, AValidItemFollowedByALineFeedReads) {
  // Leading and trailing space, tab, CR and LF are allowed around the object, unlike other
  // trailing characters.
  EXPECT_TRUE(parse_box_item_entry(compact_item({}) + "\n").ok());
  EXPECT_TRUE(parse_box_item_entry(" \t\r\n" + compact_item({}) + " \r\n\t").ok());
}

// Checks records at several depths. Each record keeps its own unlisted members in its own extra.
// tags keeps empty strings and repeats in order, size reaches UINT64_MAX, and metadata keeps
// number kinds and non-ASCII strings. An item-level can_edit goes to the permissions record, not
// the item's extra. The item's extra holds exactly four members, including "ID", which differs
// from id in case.
TEST(ItemReaderTest, FullItemFillsEveryRecord) {
  json::Result<BoxItemEntry> r = parse_box_item_entry(testing::kFullItem);
  ASSERT_TRUE(r.ok()) << r.error().message_with_position();
  const BoxItemEntry& e = *r;
  EXPECT_EQ(e.description, "a \"quoted\" line\nand another");
  EXPECT_EQ(e.size, 629644u);
  EXPECT_EQ(e.file_version->extra.at("x_kind"), json::Value(1));
  ASSERT_EQ(e.path_collection->entries.size(), 2u);
  EXPECT_FALSE(e.path_collection->entries[0].etag.has_value());
  EXPECT_EQ(e.path_collection->entries[1].path_collection->entries[0].name, "All Files");
  EXPECT_EQ(e.path_collection->extra.at("x_page"), json::Value(true));
  EXPECT_EQ(e.modified_by.extra.at("role"), json::Value("admin"));
  EXPECT_FALSE(e.shared_link->vanity_url.has_value());
  EXPECT_EQ(e.shared_link->permissions.can_edit, false);
  EXPECT_EQ(e.shared_link->permissions.extra.at("can_print"), json::Value(true));
  EXPECT_EQ(e.parent->file_version->sha1, "def");
  EXPECT_EQ(e.permissions->extra.at("can_edit"), json::Value(true));
  EXPECT_FALSE(e.extra.contains("can_edit"));
  EXPECT_EQ(e.tags, (std::vector<std::string>{"approved", "", "approved"}));
  EXPECT_EQ(e.lock->app_type, "gsuite");
  EXPECT_EQ(e.expiring_embed_link->restricted_to[0].object.size, 18446744073709551615u);
  EXPECT_EQ(e.metadata->size(), 2u);
  EXPECT_EQ(e.metadata->at("empty"), json::Value::object());
  const json::Value& tmpl = e.metadata->at("enterpriseTemplate");
  EXPECT_EQ(tmpl.find("a")->as_array()[1].kind(), json::Value::Kind::kSigned);
  EXPECT_EQ(tmpl.find("a")->as_array()[2].kind(), json::Value::Kind::kFloat);
  EXPECT_EQ(tmpl.find("a")->as_array()[3].as_string(), "é");
  EXPECT_EQ(e.representations->entries[0].status.extra.at("x"), json::Value(0));
  EXPECT_EQ(e.representations->entries[0].extra.at("x_entry"), json::Value("kept"));
  EXPECT_EQ(e.representations->extra.at("x_block"), json::Value(-1));
  EXPECT_EQ(e.classification->color, "#FF0000");
  EXPECT_EQ(e.extra.size(), 4u);
  EXPECT_EQ(e.extra.at("extra"), json::Value(1.5));
  EXPECT_TRUE(e.extra.at("ID").is_null());
  EXPECT_TRUE(e.extra.at("collections").is_array());
}

TEST(ItemReaderTest, EscapedKeyCountsAsThePlainKey) {
  json::Result<BoxItemEntry> r = parse_box_item_entry(compact_item({{"name", ""}}, R"("n\u0061me":"x")"));
  ASSERT_TRUE(r.ok()) << r.error().message_with_position();
  EXPECT_EQ(r->name, "x");
  // And a repeat of it spelt plainly is a duplicate.
  json::Result<BoxItemEntry> dup = parse_box_item_entry(item_tail(R"("n\u0061me":"x")"));
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().message, "duplicate field `name`");
}

TEST(ItemReaderTest, EmptyListAndMapArePresentNullIsAbsent) {
  // An empty list or map makes the member present but empty, while null leaves an optional member
  // absent.
  json::Result<BoxItemEntry> r = parse_box_item_entry(item_tail(R"("tags":[],"metadata":{},"size":null)"));
  ASSERT_TRUE(r.ok()) << r.error().message_with_position();
  ASSERT_TRUE(r->tags.has_value());
  EXPECT_TRUE(r->tags->empty());
  ASSERT_TRUE(r->metadata.has_value());
  EXPECT_TRUE(r->metadata->empty());
  EXPECT_FALSE(r->size.has_value());
  // null for a nested record such as shared_link also leaves it absent.
  json::Result<BoxItemEntry> n = parse_box_item_entry(item_tail(R"("tags":null,"shared_link":null)"));
  ASSERT_TRUE(n.ok());
  EXPECT_FALSE(n->tags.has_value());
  EXPECT_FALSE(n->shared_link.has_value());
}

TEST(ItemReaderTest, UnlistedMemberTwiceKeepsTheLaterValue) {
  // A repeated unlisted member is not a duplicate error; the later value wins, and extra holds two
  // members, k and collections.
  json::Result<BoxItemEntry> r = parse_box_item_entry(item_tail(R"("k":1,"collections":[],"k":{"b":1,"a":2})"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->extra.size(), 2u);
  EXPECT_TRUE(r->extra.at("k").is_object());
}

TEST(ItemReaderTest, SharedLinkWithEmptyPermissionsReads) {
  std::string link(testing::kSharedLinkNoPermissions);
  // Dropping the fixture's final brace lets permissions be appended before a new closing brace. An
  // empty permissions object leaves each flag absent.
  link.pop_back();
  json::Result<BoxItemEntry> r = parse_box_item_entry(item_tail(link + R"(,"permissions":{}})"));
  ASSERT_TRUE(r.ok()) << r.error().message_with_position();
  EXPECT_FALSE(r->shared_link->permissions.can_download.has_value());
  EXPECT_FALSE(r->shared_link->permissions.can_preview.has_value());
  EXPECT_FALSE(r->shared_link->permissions.can_edit.has_value());
}

TEST(ItemReaderTest, MissingMemberStandsAfterTheClosingBraceOfItsObject) {
  const std::string body = "{\n  \"id\": \"1\"\n}";
  json::Result<BoxItemEntry> r = parse_box_item_entry(body);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message_with_position(), "missing field `type` at line 3 column 1");
}

}  // namespace
}  // namespace kovo::box
