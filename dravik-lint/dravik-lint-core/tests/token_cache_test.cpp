/*
 * Tests the 128-bit fingerprint and the token cache, telling hits from misses by the call counter
 * that each fake tokenizer increments. Cached results come back as independent copies, failed
 * tokenizations are retried, and a full cache evicts its least recently used line.
 */
#include <gtest/gtest.h>

#include "dravik_lint_core/token_cache.h"
#include "dravik_lint_core/testing/fake_tokenizer.h"

namespace dravik_lint_core {
namespace {

using testing::FakeTokenizer;

TEST(Fingerprint128, EmptyIsInitialLanes) {
  Fingerprint128 f = fingerprint128("");
  EXPECT_EQ(f.a, 0xcbf29ce484222325ULL);
  EXPECT_EQ(f.b, 0x84222325cbf29ce4ULL);
}

TEST(Fingerprint128, DiffersWithinGroupAndTail) {
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"abcdefgh", "abcdefgi"}, {"abcdefghij", "abcdefghik"}, {"a", "b"}, {"0123456789abcdef", "1123456789abcdef"}};
  // Each pair differs in one byte, either inside a full eight-byte group or in the tail after it,
  // so a change in either place must reach the fingerprint.
  for (auto [x, y] : pairs) EXPECT_NE(fingerprint128(x), fingerprint128(y)) << x;
  // The tail is zero-padded, so "a" and "a\0" share a fingerprint; the length
  // stored beside it keeps them apart.
  EXPECT_EQ(fingerprint128("a"), fingerprint128(std::string_view("a\0", 2)));
}

TEST(TokenCache, HitSkipsTokenizerAndCopiesAreIndependent) {
  int calls = 0;
  FakeTokenizer tok("test::CacheA", &calls);
  auto first = tokenize_cached(tok, "x y hit-test");
  ASSERT_TRUE(first.ok());
  auto second = tokenize_cached(tok, "x y hit-test");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(calls, 1);
  // Clearing the second result must not touch the cached entry: the third lookup still returns the
  // three tokens of "x y hit-test".
  second.value().clear();
  auto third = tokenize_cached(tok, "x y hit-test");
  EXPECT_EQ(third.value().size(), 3u);
  EXPECT_EQ(third.value()[0].surface, first.value()[0].surface);  // shared text
}

TEST(TokenCache, TokenizersWithDifferentNamesDoNotShare) {
  int a_calls = 0, b_calls = 0;
  FakeTokenizer a("test::NameA", &a_calls), b("test::NameB", &b_calls);
  ASSERT_TRUE(tokenize_cached(a, "same line").ok());
  ASSERT_TRUE(tokenize_cached(b, "same line").ok());
  EXPECT_EQ(a_calls, 1);
  EXPECT_EQ(b_calls, 1);
}

TEST(TokenCache, FailuresAreNotCached) {
  int calls = 0;
  FakeTokenizer tok("test::Fail", &calls);
  EXPECT_FALSE(tokenize_cached(tok, "FAIL here").ok());
  auto r = tokenize_cached(tok, "FAIL here");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display_text(), "Tokenize error: boom");
  // Both calls reach the tokenizer, because a failed tokenization leaves nothing behind in the
  // cache.
  EXPECT_EQ(calls, 2);
}

TEST(TokenCache, EvictsLeastRecentlyUsed) {
  int calls = 0;
  FakeTokenizer tok("test::Evict", &calls);
  ASSERT_TRUE(tokenize_cached(tok, "keep").ok());
  for (std::size_t i = 0; i < kTokenCacheCapacity; ++i) {
    ASSERT_TRUE(tokenize_cached(tok, "filler " + std::to_string(i)).ok());
    // At the midpoint, only about half the capacity is filled, so nothing has been evicted yet.
    // Looking up "keep" here makes it more recent than the early fillers, so the single eviction
    // at the end removes "filler 0" instead.
    if (i == kTokenCacheCapacity / 2) {
      ASSERT_TRUE(tokenize_cached(tok, "keep").ok());
    }
  }
  const int before = calls;
  ASSERT_TRUE(tokenize_cached(tok, "keep").ok());  // looked up in between: kept
  EXPECT_EQ(calls, before);
  ASSERT_TRUE(tokenize_cached(tok, "filler 0").ok());  // evicted
  EXPECT_EQ(calls, before + 1);
}

}  // namespace
}  // namespace dravik_lint_core
