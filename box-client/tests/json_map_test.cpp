// The `extra` map: later members win, and maps keyed differently compare by
// content.
#include "box_client/json_map.h"

#include <gtest/gtest.h>

namespace kovo::box {
namespace {

TEST(JsonMapTest, CollectKeepsTheLaterOfTwoEqualNames) {
  json::Value one(1);
  json::Value none;
  json::Value two("two");
  PendingMembers pending;
  pending.emplace_back("k", one);
  pending.emplace_back("", none);
  pending.emplace_back("k", two);
  JsonMap extra = collect_extra_fields(std::move(pending));
  ASSERT_EQ(extra.size(), 2u);
  EXPECT_EQ(extra.at("k"), json::Value("two"));
  EXPECT_TRUE(extra.at("").is_null());
}

TEST(JsonMapTest, MapsWithTheirOwnKeysCompareByContent) {
  JsonMap a;
  JsonMap b;
  for (int i = 0; i < 100; ++i) {
    a.insert_or_assign("m" + std::to_string(i), json::Value(i));
    b.insert_or_assign("m" + std::to_string(99 - i), json::Value(99 - i));
  }
  EXPECT_TRUE(a == b);
  b.insert_or_assign("m5", json::Value(-5));
  EXPECT_FALSE(a == b);
  b.erase("m5");
  EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace kovo::box
