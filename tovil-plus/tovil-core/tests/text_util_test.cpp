/*
 * Checks text helpers that work in character indexes over UTF-8: substring searches, bracket
 * pairing, character-indexed reads, kana classes, heads and prefixes, and line splitting. Bracket
 * pairing comes in three forms: the forward scan find_closing_bracket, the per-character
 * closing_bracket_table and the ClosingBrackets object. CharReads reads either through a
 * byte-offset table or by counting. The fast forms are checked against the scanning or counting
 * ones on fixed-seed random texts, including out-of-range indexes and bytes that are not valid
 * UTF-8.
 */
#include <gtest/gtest.h>

#include <random>

#include "halvren/str_util.h"
#include "kovo_unicode/utf.h"
#include "tovil_core/exclude_words.h"
#include "tovil_core/text_util.h"

namespace tovil_core {
namespace {

// Indexes count characters: 乙 is at character 3 of 甲乙丙乙. An empty needle is found at the start
// only while the start is before the end. last_index_of finds a match that starts right at its
// from index, and for an empty needle it returns an out-of-range from unchanged.
TEST(TextUtil, Searches) {
  EXPECT_EQ(string_util::index_of_char("ab", U'b', 0), 1);
  EXPECT_EQ(string_util::index_of_char("ab", U'b', 2), -1);
  EXPECT_EQ(string_util::index_of("甲乙丙乙", "乙", 2), 3);
  EXPECT_EQ(string_util::index_of("ab", "", 1), 1);
  EXPECT_EQ(string_util::index_of("ab", "", 2), -1);
  EXPECT_EQ(string_util::last_index_of("法の法", "法", 1), 0);
  EXPECT_EQ(string_util::last_index_of("法の法", "法", 2), 2);
  EXPECT_EQ(string_util::last_index_of("法の法", "", 7), 7);
}

TEST(TextUtil, ClosingBracket) {
  // The nested pair at 2..4 is passed over to reach 6. The start need not hold an opening bracket:
  // from 甲, the unmatched ） at 1 is returned. A text without the matching closing kind, an
  // unclosed bracket, or a start past the end gives -1.
  EXPECT_EQ(find_closing_bracket("（甲（乙）丙）", 0, U'（'), 6);
  EXPECT_EQ(find_closing_bracket("甲）", 0, U'（'), 1);
  EXPECT_EQ(find_closing_bracket("（甲）", 0, U'【'), -1);
  EXPECT_EQ(find_closing_bracket("（甲", 0, U'（'), -1);
  EXPECT_EQ(find_closing_bracket("（", 5, U'（'), -1);
}

// The table gives what find_closing_bracket gives at each opening bracket.
TEST(TextUtil, ClosingBracketTable) {
  // Holds one entry per character: the closing index at a paired opening bracket, and -1
  // everywhere else, including the unpaired （ at 1 of ）（（）.
  EXPECT_EQ(closing_bracket_table("（甲（乙）丙）", U'（'), (std::vector<int32_t>{6, -1, 4, -1, -1, -1, -1}));
  EXPECT_EQ(closing_bracket_table("）（（）", U'（'), (std::vector<int32_t>{-1, -1, 3, -1}));
  EXPECT_EQ(closing_bracket_table("「a」", U'【'), (std::vector<int32_t>{-1, -1, -1}));
  EXPECT_TRUE(closing_bracket_table("", U'（').empty());
  for (std::string_view text : {"（（甲）（乙（丙）", "「「」」「", "((a)(b(c)))(", "（(）)（"}) {
    for (char32_t open : {U'（', U'(', U'「'}) {
      const std::vector<int32_t> table = closing_bracket_table(text, open);
      size_t pos = 0;
      for (int32_t i = 0; pos < text.size(); ++i) {
        // decode_utf8 advances pos, so i counts characters while pos counts bytes.
        if (kovo::unicode::decode_utf8(text, pos) == open) {
          EXPECT_EQ(table[static_cast<size_t>(i)], find_closing_bracket(text, i, open)) << text << " at " << i;
        }
      }
    }
  }
}

// ClosingBrackets answers as find_closing_bracket does at every character
// (brackets or not) and past the end, also in text that is not UTF-8, where
// decoding and counting part; at a closed bracket, as closing_bracket_table.
TEST(TextUtil, ClosingBracketsMatchTheScans) {
  std::vector<std::string> texts = {"（甲（乙）丙）", "）（（）", "「「」」「", "((a)(b(c)))(", "（(）)（",
                                    "\xFF（\xE3（）\x80）", "「a\xE3「b」\x80」", ""};
  constexpr std::string_view kPieces[] = {"（", "）", "「", "」", "(", ")", "甲", "a", "\xE3", "\x80", "\xFF"};
  std::mt19937 rng(41);
  for (int k = 0; k < 400; ++k) {
    std::string t;
    for (size_t n = rng() % 24; n > 0; --n) t += kPieces[rng() % std::size(kPieces)];
    texts.push_back(std::move(t));
  }
  for (const std::string& text : texts) {
    ClosingBrackets brackets(text);
    // Takes the character count as decoded; indexes past the end, up to n + 1, are probed as well.
    const auto n = static_cast<int32_t>(kovo::unicode::count_decoded_scalars(text));
    for (char32_t open : {U'（', U'(', U'「', U'【'}) {
      const std::vector<int32_t> table = closing_bracket_table(text, open);
      for (int32_t i = 0; i <= n + 1; ++i) {
        EXPECT_EQ(brackets.find(static_cast<uint64_t>(i), open), find_closing_bracket(text, i, open))
            << text << " at " << i;
        // Compares with the table only where it has a pair, because find_closing_bracket also
        // answers at non-bracket positions (甲） gives 1) while the table holds -1 there.
        if (i < n && table[static_cast<size_t>(i)] >= 0) {
          EXPECT_EQ(brackets.find(static_cast<uint64_t>(i), open), table[static_cast<size_t>(i)]) << text << " at " << i;
        }
      }
    }
  }
}

// Through the offset table, CharReads reads UTF-8 text as the counting
// functions do, at every index and past the end.
TEST(TextUtil, CharReadsMatchTheCountingReads) {
  // 𠮷 takes four bytes in UTF-8 and the other pieces one or three, so byte and character positions
  // drift apart.
  constexpr std::string_view kPieces[] = {"　", "「", "とは", "、", ",", "において", "法", "a", "𠮷"};
  constexpr std::string_view kNeedles[] = {"　", "　「", "とは", "、", ",", "において", "a法"};
  std::mt19937 rng(41);
  for (int k = 0; k < 300; ++k) {
    std::string text;
    for (size_t n = rng() % 16; n > 0; --n) text += kPieces[rng() % std::size(kPieces)];
    const std::vector<uint64_t> offsets = char_byte_offsets(text);
    CharReads fast(text, &offsets);
    CharReads counted(text, nullptr);
    // The offset table holds one byte offset per character plus the end, so its size minus one is
    // the character count.
    const auto n = static_cast<int32_t>(offsets.size() - 1);
    // Indexes run from -2 to n + 2. Negatives are clamped to 0 for skip and sub but are passed as
    // they are to at and last_index_of.
    for (int32_t i = -2; i <= n + 2; ++i) {
      const auto u = static_cast<uint64_t>(std::max(i, 0));
      EXPECT_EQ(fast.skip(u), halvren::skip_chars(text, u)) << text << " at " << i;
      EXPECT_EQ(fast.at(i), counted.at(i)) << text << " at " << i;
      for (int32_t j = 0; j <= n + 1; ++j) {
        EXPECT_EQ(fast.sub(u, static_cast<uint64_t>(j)), halvren::substring_chars(text, u, static_cast<uint64_t>(j)))
            << text << " " << i << ".." << j;
      }
      for (std::string_view needle : kNeedles) {
        EXPECT_EQ(fast.last_index_of(needle, i), string_util::last_index_of(text, needle, i))
            << text << " " << needle << " from " << i;
      }
    }
  }
}

TEST(TextUtil, KanaKinds) {
  // kana_kind gives 0 for the hiragana here, 1 for カ, ャ, the halfwidth ｱ and 。, and 2 for the
  // voiced katakana ガ, the small ゎ, ゔ and kanji.
  EXPECT_EQ(kana_kind(U'ガ'), 2);
  EXPECT_EQ(kana_kind(U'が'), 0);
  EXPECT_EQ(kana_kind(U'カ'), 1);
  EXPECT_EQ(kana_kind(U'。'), 1);
  EXPECT_EQ(kana_kind(U'漢'), 2);
  EXPECT_EQ(kana_kind(U'ぱ'), 0);
  EXPECT_EQ(kana_kind(U'ゎ'), 2);
  EXPECT_EQ(kana_kind(U'ゔ'), 2);
  EXPECT_EQ(kana_kind(U'ｱ'), 1);
  EXPECT_EQ(kana_kind(U'ャ'), 1);
}

TEST(TextUtil, HeadsAndPrefixes) {
  // ・ is preferred over 及び as the separator. With both present the head ends at ・, with only 及び it
  // ends at 及び, and with neither the whole text is returned.
  EXPECT_EQ(head_before_separator("甲及び乙・丙"), "甲及び乙");
  EXPECT_EQ(head_before_separator("甲及び乙"), "甲");
  EXPECT_EQ(head_before_separator("甲乙"), "甲乙");
  // An empty prefix matches only non-empty text.
  EXPECT_FALSE(starts_with_any("", {""}));
  EXPECT_FALSE(starts_with_any("abc", {}));
  EXPECT_TRUE(starts_with_any("abc", {"x", ""}));
  EXPECT_TRUE(starts_with_any("abc", {"ab"}));
}

}  // namespace
}  // namespace tovil_core

#include "tovil_core/paragraph_split.h"

namespace tovil_core {
namespace {

TEST(ParagraphSplit, Lines) {
  // Splits at \n and drops empty lines. A \r before the newline stays in the text, and the poskey
  // is empty and the offset 0 even for the second paragraph.
  EXPECT_TRUE(split_text_paragraphs("").empty());
  EXPECT_TRUE(split_text_paragraphs("\n\n").empty());
  auto p = split_text_paragraphs("第一条\n\n第二条\r\n");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(std::get<TextParagraph>(p[0]).text, "第一条");
  EXPECT_EQ(std::get<TextParagraph>(p[1]).text, "第二条\r");
  EXPECT_TRUE(std::get<TextParagraph>(p[1]).poskey.empty());
  EXPECT_EQ(std::get<TextParagraph>(p[1]).offset, 0u);
}

}  // namespace
}  // namespace tovil_core
