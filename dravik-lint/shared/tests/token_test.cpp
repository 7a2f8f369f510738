/*
 * Tests the shared token types: the display text of each TokenizerError kind, that copying a Token
 * shares its surface and feature lists, how append_text_features joins only fields 6 to 8 into a
 * copy it makes lazily, and that TokenizeResult holds either tokens or an error.
 */
#include <gtest/gtest.h>

#include <optional>

#include "dravik_shared/token_merge.h"
#include "dravik_shared/tokenizer.h"

namespace dravik_shared {
namespace {

TEST(TokenizerErrorTest, DisplayTexts) {
  EXPECT_EQ(TokenizerError::load_error("no dict").display_text(), "Tokenizer load error: no dict");
  EXPECT_EQ(TokenizerError::tokenize_error("bad").display_text(), "Tokenize error: bad");
  EXPECT_EQ(TokenizerError::cache_lock_error().display_text(), "Cache lock error");
}

TEST(TokenTest, CopySharesSurfaceAndFeatures) {
  Token t;
  t.surface = make_shared_text("甲");
  t.features = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"名詞", "一般"});
  t.byte_end = 3;
  Token c = t;
  EXPECT_EQ(c.surface.get(), t.surface.get());
  EXPECT_EQ(c.features.get(), t.features.get());
  // Two owners, t and c, now hold the one surface string.
  EXPECT_EQ(t.surface.use_count(), 2);
  EXPECT_EQ(c.feature(0), "名詞");
  // Index 5 lies past the two-field list, so feature gives an empty view.
  EXPECT_EQ(c.feature(5), "");
  EXPECT_EQ(c.feature_count(), 2u);
  EXPECT_EQ(c.byte_end, 3u);
}

FeatureList features_of(std::vector<std::string> fields) {
  return std::make_shared<const std::vector<std::string>>(std::move(fields));
}

TEST(AppendTextFeaturesTest, JoinsBaseFormReadingAndPronunciationOnly) {
  const FeatureList first = features_of({"名詞", "一般", "*", "*", "*", "*", "東京", "トウキョウ", "トーキョー"});
  const FeatureList next = features_of({"名詞", "接尾", "*", "*", "*", "*", "都", "ト", "ト"});
  std::optional<std::vector<std::string>> merged;
  append_text_features(merged, first, next);
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, (std::vector<std::string>{"名詞", "一般", "*", "*", "*", "*", "東京都", "トウキョウト", "トーキョート"}));
  EXPECT_EQ((*first)[6], "東京");  // the shared list is never written
  // A second call appends onto the merged copy again: トウキョウト plus ト.
  append_text_features(merged, first, next);
  EXPECT_EQ((*merged)[7], "トウキョウトト");
}

TEST(AppendTextFeaturesTest, ShortListsSkipTheMissingFields) {
  // The first token's list bounds the merged fields; a shorter or absent next list adds nothing to them.
  const FeatureList seven = features_of({"名詞", "*", "*", "*", "*", "*", "甲"});
  std::optional<std::vector<std::string>> merged;
  // This next list has only one field, so nothing is appended, yet merged is still created as a
  // copy of seven because field 6 exists in seven.
  append_text_features(merged, seven, features_of({"記号"}));
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, *seven);
  append_text_features(merged, seven, nullptr);
  EXPECT_EQ(*merged, *seven);
  // Field 6 gives 甲乙, while field 7 is skipped because the merged list, copied from seven, stops
  // at index 6.
  append_text_features(merged, seven, features_of({"名詞", "*", "*", "*", "*", "*", "乙", "オツ"}));
  EXPECT_EQ(merged->size(), 7u);
  EXPECT_EQ((*merged)[6], "甲乙");

  std::optional<std::vector<std::string>> untouched;
  // The first list has two fields, so fields 6 to 8 are all out of range and no copy is made.
  append_text_features(untouched, features_of({"名詞", "一般"}), seven);
  EXPECT_FALSE(untouched);
  append_text_features(untouched, nullptr, seven);
  EXPECT_FALSE(untouched);
}

TEST(TokenizeResultTest, HoldsEitherSide) {
  TokenizeResult ok(std::vector<Token>(2));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value().size(), 2u);
  TokenizeResult bad(TokenizerError::tokenize_error("x"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), TokenizerError::Kind::TokenizeError);
}

}  // namespace
}  // namespace dravik_shared
