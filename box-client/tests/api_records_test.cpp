/*
 * Checks the public record parsers against the member rules. A missing or null optional leaves its
 * field empty, unknown members keep their value in extra, and the first missing required member or
 * a repeated member gives a message with a position. A wrong kind, trailing text or empty input
 * fails.
 */
#include "box_client/api_records.h"

#include <gtest/gtest.h>

namespace {

using namespace kovo::box;

// Folds a result into "ok" or its error message with position, so each expectation compares one
// string.
std::string err(const auto& r) { return r.ok() ? std::string("ok") : r.error().message_with_position(); }

TEST(BoxUserRecord, Members) {
  auto u = parse_box_user(R"({"id":"1","type":"user"})");
  ASSERT_TRUE(u.ok());
  EXPECT_FALSE(u->name);
  EXPECT_TRUE(u->extra.empty());
  auto n = parse_box_user("{\"id\":\"1\",\"type\":\"user\",\"name\":null,\"x\":{\"a\":[1]}}\n");
  ASSERT_TRUE(n.ok()) << err(n);
  EXPECT_FALSE(n->name);
  EXPECT_TRUE(n->extra.at("x").is_object());
  // The missing member is reported only after the object closes, so {} points at column 2.
  EXPECT_EQ(err(parse_box_user("{}")), "missing field `id` at line 1 column 2");
  EXPECT_EQ(err(parse_box_user(R"({"id":"1"})")).substr(0, 20), "missing field `type`");
  EXPECT_NE(err(parse_box_user(R"({"id":1,"type":"u"})")), "ok");
  EXPECT_NE(err(parse_box_user(R"({"id":"1","type":"u","login":5})")), "ok");
  // A repeated listed member fails even though both values are equal.
  EXPECT_EQ(err(parse_box_user(R"({"id":"1","type":"u","name":"a","name":"a"})")).substr(0, 23),
            "duplicate field `name` ");
  EXPECT_NE(err(parse_box_user("[]")).find("struct BoxUser"), std::string::npos);
  EXPECT_NE(err(parse_box_user(R"({"id":"1","type":"u"} x)")), "ok");
  EXPECT_NE(err(parse_box_user("")), "ok");
}

TEST(FolderItemsPage, Members) {
  auto p = parse_box_folder_items_page(
      R"({"entries":[{"id":"1","type":"file","name":"a"}],"limit":1000,"next_marker":"m","prev_marker":null,"order":[]})");
  ASSERT_TRUE(p.ok()) << err(p);
  EXPECT_EQ(p->entries.size(), 1u);
  EXPECT_EQ(p->limit, 1000u);
  EXPECT_EQ(p->next_marker, "m");
  EXPECT_FALSE(p->prev_marker);
  EXPECT_TRUE(p->extra.contains("order"));
  EXPECT_EQ(err(parse_box_folder_items_page("{}")).substr(0, 23), "missing field `entries`");
  // 4294967296 is one past the 32-bit range, and this too-large limit is expected to fail.
  EXPECT_NE(err(parse_box_folder_items_page(R"({"entries":[],"limit":4294967296})")), "ok");
  EXPECT_NE(err(parse_box_folder_items_page(R"({"entries":[],"limit":-1})")), "ok");
}

TEST(SearchItemsPage, Members) {
  auto p = parse_box_search_items_page(R"({"entries":[],"total_count":5,"limit":20,"offset":40,"type":"x"})");
  ASSERT_TRUE(p.ok()) << err(p);
  EXPECT_EQ(p->total_count, 5u);
  EXPECT_EQ(p->offset, 40u);
  EXPECT_TRUE(p->extra.contains("type"));
  // Only total_count is absent, so it is the member named.
  EXPECT_EQ(err(parse_box_search_items_page(R"({"entries":[],"limit":1,"offset":0})")).substr(0, 27),
            "missing field `total_count`");
  // entries and offset are both absent, and entries is reported.
  EXPECT_EQ(err(parse_box_search_items_page(R"({"total_count":1,"limit":1})")).substr(0, 23),
            "missing field `entries`");
  EXPECT_NE(err(parse_box_search_items_page(R"({"entries":[],"total_count":-1,"limit":1,"offset":0})")), "ok");
}

}  // namespace
