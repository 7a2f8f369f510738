/*
 * Checks the store tokenizer against a table of inputs and expected terms. The table covers empty
 * and separator-only text, bigrams over kana and kanji, switches between scripts, NFKC folding of
 * full-width, half-width and enclosed forms, case folding, and characters outside the Japanese
 * ranges. It then checks index_text joining and BigramTokenizer on unnormalised text.
 */
#include <gtest/gtest.h>

#include "orvane_store/fts_tokenizer.h"

namespace orvane {
namespace {

using Terms = std::vector<std::string>;

struct Case {
  std::string text;
  Terms terms;
};

TEST(StoreTokenizer, TermsOfTheDesignTable) {
  auto tok = make_store_tokenizer();
  const Case cases[] = {
      {"", {}},
      {" \n、。！？", {}},
      {"日", {"日"}},
      {"日本", {"日本"}},
      {"日本語", {"日本", "本語"}},
      {"あいあい", {"あい", "いあ", "あい"}},
      {"令和元年", {"令和", "和元", "元年"}},
      {"APIキー設定", {"api", "キー", "ー設", "設定"}},
      {"日本ABC", {"日本", "abc"}},
      {"ABC日本", {"abc", "日本"}},
      {"第3条", {"第", "3", "条"}},
      {"第３条", {"第", "3", "条"}},
      {"ＡＢＣ１２３", {"abc123"}},
      {"abc123", {"abc123"}},
      {"ver.2", {"ver", "2"}},
      {"foo_bar", {"foo", "bar"}},
      {"Hello, World!", {"hello", "world"}},
      {"東京・大阪", {"東京", "京・", "・大", "大阪"}},
      {"東京･大阪", {"東京", "京・", "・大", "大阪"}},
      {"人々", {"人", "々"}},
      {"𠮷野家", {"𠮷", "野家"}},
      {"ｶﾞｲﾄﾞ", {"ガイ", "イド"}},
      {"㈱ABC", {"株", "abc"}},
      {"㍻3年", {"平成", "3", "年"}},
      {"①②", {"12"}},
      {"会議😀資料", {"会議", "資料"}},
      {"한국어", {"한국어"}},
      {"ΟΔΟΣ", {"οδος"}},
      {"İstanbul", {"i\xCC\x87stanbul"}},
      {"葛\xF3\xA0\x84\x80城", {"葛", "城"}},
  };
  // The input text is streamed on failure, so the failing row is named.
  for (const auto& c : cases) EXPECT_EQ(tok->tokenize(c.text), c.terms) << c.text;
}

TEST(StoreTokenizer, IndexTextJoinsWithBlanks) {
  auto tok = make_store_tokenizer();
  EXPECT_EQ(tok->index_text("日本語 テスト"), "日本 本語 テス スト");
  // Text with no terms indexes as an empty string.
  EXPECT_EQ(tok->index_text("、。"), "");
}

// Without NFKC, full-width letters are lower-cased but stay full-width, a half-width kana and its
// voicing mark fall into separate runs, and the enclosed sign and the half-width middle dot act as
// separators.
TEST(BigramTokenizer, WithoutNormalisation) {
  BigramTokenizer tok;
  EXPECT_EQ(tok.tokenize("ＡＢＣ"), Terms{"ａｂｃ"});
  EXPECT_EQ(tok.tokenize("ｶﾞ"), (Terms{"ｶ", "ﾞ"}));
  EXPECT_EQ(tok.tokenize("㈱ABC"), Terms{"abc"});
  EXPECT_EQ(tok.tokenize("東京･大阪"), (Terms{"東京", "大阪"}));
}

}  // namespace
}  // namespace orvane
