/*
 * Tests the eviction order, the effect of get() on recency, replacing a value under an existing
 * key, and clear(), each on a small cache filled with literal keys.
 */
#include "common/lru/lru_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kovo::LruCache;

TEST(LruCache, FullCacheDropsTheLeastRecentlyUsedEntry) {
  LruCache<int, std::string> c(2);
  c.put(1, "a");
  c.put(2, "b");
  c.put(3, "c");
  EXPECT_EQ(c.get(1), nullptr);
  ASSERT_NE(c.get(2), nullptr);
  EXPECT_EQ(*c.get(3), "c");
  EXPECT_EQ(c.size(), 2u);
}

TEST(LruCache, GetMakesAnEntryTheMostRecent) {
  LruCache<int, std::string> c(2);
  c.put(1, "a");
  c.put(2, "b");
  ASSERT_NE(c.get(1), nullptr);
  // The get() above moved key 1 to the front, so this put evicts key 2, which is now the least
  // recent, rather than key 1.
  c.put(3, "c");
  EXPECT_EQ(c.get(2), nullptr);
  ASSERT_NE(c.get(1), nullptr);
  EXPECT_EQ(*c.get(1), "a");
}

TEST(LruCache, PutOnAnExistingKeyReplacesWithoutEvicting) {
  LruCache<int, std::string> c(2);
  c.put(1, "a");
  c.put(2, "b");
  c.put(1, "z");
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(*c.get(1), "z");
  EXPECT_EQ(*c.get(2), "b");
}

TEST(LruCache, ClearEmptiesButKeepsTheCapacity) {
  LruCache<int, int> c(3);
  c.put(1, 1);
  c.clear();
  EXPECT_EQ(c.size(), 0u);
  EXPECT_EQ(c.get(1), nullptr);
  EXPECT_EQ(c.capacity(), 3u);
}

}  // namespace
