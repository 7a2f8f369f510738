/*
 * Checks the built-in notation-variant tables: the size of each list, its first and last keys, the
 * exact words and their order in sample entries, and the shape rules. In the Japanese list every
 * key is distinct, every entry is non-empty, and only でした。 appears in two entries. In the English
 * lists each key is the entry's first word and every word is lower case.
 */
#include "word_lint/notation_variant_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace word_lint {
namespace {

// Copies the string views into strings so that whole entries compare with EXPECT_EQ.
std::vector<std::string> words_of(const NotationVariantEntry& e) {
  return std::vector<std::string>(e.words.begin(), e.words.end());
}

// Returns nullptr when no entry has the key, so callers must check before dereferencing.
const NotationVariantEntry* find(std::span<const NotationVariantEntry> list, std::string_view key) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.key == key; });
  return it == list.end() ? nullptr : &*it;
}

TEST(NotationVariantListsTest, Counts) {
  EXPECT_EQ(japanese_notation_variants().size(), 996u);
  EXPECT_EQ(english_hyphenation_variants().size(), 14u);
  EXPECT_EQ(english_spelling_variants().size(), 378u);
}

TEST(NotationVariantListsTest, JapaneseEntries) {
  const auto ja = japanese_notation_variants();
  EXPECT_EQ(ja.front().key, "$/＄");
  EXPECT_EQ(ja.back().key, "とする。/とします。");
  struct Case {
    std::string key;
    std::vector<std::string> words;
  };
  // A key need not be one of its words. ファックス/ファクシミリ lists only FAX-style forms, and 破産宣告/破産手続開始
  // lists only the newer term.
  const std::vector<Case> cases = {
      {"あらかじめ/予め", {"あらかじめ", "予め"}},
      {"〆切/締切り", {"〆切", "締切り", "〆切り", "締め切り", "締切"}},
      {"//／", {"/", "／"}},
      {"かっこ", {"かっこ", "括弧", "カッコ"}},
      {"ファックス/ファクシミリ", {"FAX", "facsimile", "fax", "ＦＡＸ", "ｆａｃｓｉｍｉｌｅ", "ｆａｘ"}},
      {"破産宣告/破産手続開始", {"破産手続開始"}},
      {"和議手続/民事再生手続", {"民事再生手続"}},
      {"、/，", {"、", "，", ","}},
      {"e-mail/email", {"e-mail", "email", "ｅ－ｍａｉｌ／ｅｍａｉｌ"}},
      {"レビュア/レビュアー", {"レビュア", "レビュアー", "レビュワー", "レビューア", "レビューアー", "レビューワ", "レビューワー"}},
      {"飲み物/飲物", {"飲み物", "飲物", "飲みもの"}},
  };
  for (const Case& c : cases) {
    const NotationVariantEntry* e = find(ja, c.key);
    ASSERT_NE(e, nullptr) << c.key;
    EXPECT_EQ(words_of(*e), c.words) << c.key;
  }
  // "でした。" is the one word shared by two entries.
  std::map<std::string, int> seen;
  // Counts how many times each word occurs across all entries, to find words shared between
  // entries.
  for (const auto& e : ja) {
    for (std::string_view w : e.words) ++seen[std::string(w)];
  }
  for (const auto& [w, n] : seen) EXPECT_TRUE(n == 1 || w == "でした。") << w;
  EXPECT_EQ(seen["でした。"], 2);
  // Keys are distinct, and no entry is empty.
  std::set<std::string_view> keys;
  for (const auto& e : ja) {
    EXPECT_TRUE(keys.insert(e.key).second) << e.key;
    EXPECT_FALSE(e.words.empty()) << e.key;
  }
}

TEST(NotationVariantListsTest, EnglishEntries) {
  // Both English lists follow the same rules: a non-empty entry, the key equal to the first word,
  // and no ASCII capitals.
  for (auto list : {english_hyphenation_variants(), english_spelling_variants()}) {
    for (const auto& e : list) {
      ASSERT_FALSE(e.words.empty());
      EXPECT_EQ(e.key, e.words.front());
      for (std::string_view w : e.words) {
        // Only A-Z is tested. Non-ASCII bytes pass.
        EXPECT_TRUE(std::none_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) << w;
      }
    }
  }
  const auto hy = english_hyphenation_variants();
  EXPECT_EQ(words_of(hy[0]), (std::vector<std::string>{"by-product", "byproduct"}));
  EXPECT_EQ(words_of(*find(hy, "good-bye")), (std::vector<std::string>{"good-bye", "goodbye", "good-by"}));
  const auto sp = english_spelling_variants();
  EXPECT_EQ(sp.front().key, "abridgement");
  EXPECT_EQ(sp.back().key, "yogurt");
  EXPECT_EQ(words_of(*find(sp, "analyze")), (std::vector<std::string>{"analyze", "analyse"}));
  EXPECT_EQ(words_of(*find(sp, "cancel")), (std::vector<std::string>{"cancel", "cancell"}));
  EXPECT_EQ(words_of(*find(sp, "total")), (std::vector<std::string>{"total", "totall"}));
  EXPECT_EQ(words_of(*find(sp, "caesarian")), (std::vector<std::string>{"caesarian", "cesarean", "caesarean"}));
  EXPECT_EQ(words_of(*find(sp, "tranquillise")),
            (std::vector<std::string>{"tranquillise", "tranquillize", "tranquilize"}));
}

}  // namespace
}  // namespace word_lint
