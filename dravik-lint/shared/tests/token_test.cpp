#include <gtest/gtest.h>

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
  EXPECT_EQ(t.surface.use_count(), 2);
  EXPECT_EQ(c.feature(0), "名詞");
  EXPECT_EQ(c.feature(5), "");
  EXPECT_EQ(c.feature_count(), 2u);
  EXPECT_EQ(c.byte_end, 3u);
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
