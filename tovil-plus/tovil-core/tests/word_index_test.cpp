/*
 * Checks how WordIndex finds the ids of every listed word that is a prefix of a text, how empty
 * words are recorded apart from the ranges, and how word_index::build trims and deduplicates
 * same-law phrases and measures exclusion words.
 */
#include <gtest/gtest.h>

#include "tovil_core/word_index.h"

namespace tovil_core {
namespace {

// Copies the lookup result into a vector so EXPECT_EQ can compare it with a literal list.
std::vector<uint32_t> hits(const WordIndex& idx, std::string_view text) {
  auto s = word_index::lookup(idx, text);
  return {s.begin(), s.end()};
}

TEST(WordIndex, Lookups) {
  WordIndex idx = WordIndex::from_words({"法", "法律", "条"});
  // Both "法" (id 0) and "法律" (id 1) are prefixes of the text, so both ids come back, in id order;
  // "条" (id 2) occurs only later in the text and is not reported.
  EXPECT_EQ(hits(idx, "法律第一条"), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(hits(idx, "条"), (std::vector<uint32_t>{2}));
  EXPECT_TRUE(hits(idx, "").empty());
  EXPECT_TRUE(hits(idx, "第").empty());
  // U+2CD5 shares both bitmap bits with U+6CD5 (法).
  EXPECT_TRUE(idx.may_start(U'\u2CD5'));
  // may_start is only a bitmap prefilter and can pass a character no word starts with, so lookup
  // must still compare the text itself and finds nothing here.
  EXPECT_TRUE(hits(idx, "\u2CD5").empty());
}

TEST(WordIndex, EmptyWords) {
  WordIndex idx = WordIndex::from_words({"", ""});
  EXPECT_TRUE(idx.has_empty_word);
  EXPECT_EQ(idx.first_empty_word, 0u);
  // Empty words set flags instead of adding ranges, and lookup never reports them, not even for
  // empty text.
  EXPECT_TRUE(idx.ranges->empty());
  EXPECT_TRUE(hits(idx, "").empty());
  EXPECT_TRUE(hits(idx, "a").empty());
  WordIndex later = WordIndex::from_words({"a", "", ""});
  EXPECT_EQ(later.first_empty_word, 1u);
}

TEST(WordIndex, SameLawWordsAreTrimmedAndDistinct) {
  Jititai j;
  j.inyou_keisyou.douhou = {Douhou{"同法", {}, {}}, Douhou{" 同法 ", {}, {}}, Douhou{"同法", {}, {}}};
  j.exclude_word_list = std::vector<std::string>{"附則", "第"};
  WordIndexSet set = word_index::build(j);
  EXPECT_EQ(*set.same_law_words, std::vector<std::string>{"同法"});
  EXPECT_EQ(hits(set.same_law_index, "同法第二条"), (std::vector<uint32_t>{0}));
  // One count per exclusion word, in list order: "附則" has 2 characters and "第" has 1.
  EXPECT_EQ(*set.exclusion_word_chars, (std::vector<uint32_t>{2, 1}));
  EXPECT_TRUE(set.suffix_words->empty());
}

}  // namespace
}  // namespace tovil_core
