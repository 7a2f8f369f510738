/*
 * Checks token helpers that take character positions in a TextParagraphBlock and map them to bytes
 * through the table from char_byte_offsets. They cover the 第 test, stretching a token over a
 * following word, connective record lookup, the text up to the next token, levels from a suffix,
 * and two string cleanups.
 */
#include <gtest/gtest.h>

#include "tovil_core/exclude_words.h"
#include "tovil_core/token_util.h"

namespace tovil_core {
namespace {

TEST(TokenUtil, OffsetsAndDai) {
  // Holds one byte offset per character plus the end offset, which is 9 for three three-byte
  // characters.
  EXPECT_EQ(char_byte_offsets("第一条"), (std::vector<uint64_t>{0, 3, 6, 9}));
  TextParagraph para{"", "条第", {}, 0};
  TextParagraphBlock block(para);
  const auto offsets = char_byte_offsets(para.text);
  // Only position 1 holds 第; position 2 is the end of 条第.
  EXPECT_TRUE(starts_with_dai(block, 1, offsets));
  EXPECT_FALSE(starts_with_dai(block, 0, offsets));
  EXPECT_FALSE(starts_with_dai(block, 2, offsets));
}

TEST(TokenUtil, ExtendOverFollowingWord) {
  TextParagraph para{"", "第三条ただし書", {}, 0};
  TextParagraphBlock block(para);
  const auto offsets = char_byte_offsets(para.text);
  JbnTextToken t;
  t.offset = 0;
  t.length = 3;
  t.linked_length = 3;
  extend_over_following_word(block, t, {"本文", "ただし書"}, offsets);
  // 第三条 (3 characters) is followed by ただし書 (4), so length and linked_length both become 7; 本文 does
  // not occur.
  EXPECT_EQ(t.length, 7u);
  EXPECT_EQ(t.linked_length, 7u);
  JbnTextToken shorter;
  shorter.length = 3;
  shorter.linked_length = 2;
  extend_over_following_word(block, shorter, {"ただし書"}, offsets);
  // With linked_length 2 short of length 3, nothing is extended.
  EXPECT_EQ(shorter.length, 3u);
  JbnTextToken at_end;
  at_end.length = 7;
  at_end.linked_length = 7;
  extend_over_following_word(block, at_end, {""}, offsets);
  // A token that reaches the text's end is not extended, even by an empty word.
  EXPECT_EQ(at_end.length, 7u);
}

TEST(TokenUtil, WordRecords) {
  TextParagraph para{"", "及び第二条", {}, 0};
  TextParagraphBlock block(para);
  const auto offsets = char_byte_offsets(para.text);
  std::vector<Setsuzokugo> records = {{"並びに", std::nullopt, std::nullopt}, {"及び", std::string("and"), std::nullopt}};
  std::vector<std::string> words = {"並びに", "及び"};
  // words[i] is the word of records[i]. At 0 the text starts with 及び, so the second record and its
  // group are returned; at 2 (第) none matches.
  auto m = match_word_record_at(block, 0, records, WordIndex::from_words(words), offsets);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->group, "and");
  EXPECT_FALSE(match_word_record_at(block, 2, records, WordIndex::from_words(words), offsets).has_value());
  // With an empty word every record is tried in list order.
  records.insert(records.begin(), Setsuzokugo{"", std::string("empty"), std::nullopt});
  words.insert(words.begin(), "");
  EXPECT_EQ(match_word_record_at(block, 0, records, WordIndex::from_words(words), offsets)->group, "empty");
}

TEST(TokenUtil, TextUntilNextToken) {
  const std::string text = "第三条及び第四条";
  const auto offsets = char_byte_offsets(text);
  EXPECT_EQ(text_until_next_token(text, 3, {}, offsets), "及び第四条");
  JbnTextToken t;
  t.offset = 5;
  // Returns the text from character 3 up to the next token's offset 5, or to the end when there is
  // no token.
  EXPECT_EQ(text_until_next_token(text, 3, {t}, offsets), "及び");
}

TEST(TokenUtil, LevelsFromSuffix) {
  JbnTextToken t;
  const std::string text = "第二章";
  // The third argument is text.size() in bytes; the 章 of 第二章 gives level Syou and use Hss.
  set_level_from_suffix(t, text, text.size());
  EXPECT_EQ(t.hss_level, HssLevel::Syou);
  EXPECT_EQ(t.poskey_use_kbn, PosKeyUseKbn::Hss);
  JbnTextToken j;
  set_level_from_suffix(j, "前項", 6);
  EXPECT_EQ(j.jkg_level, JkgLevel::Kou);
  JbnTextToken none;
  set_level_from_suffix(none, "前", 2);
  EXPECT_FALSE(none.poskey_use_kbn.has_value());
}

TEST(TokenUtil, ParensAndZeros) {
  std::string a = "第三条）第二項";
  // A ） with no （ before it is removed; a paired one stays.
  drop_unmatched_close_paren(a);
  EXPECT_EQ(a, "第三条第二項");
  std::string b = "（第三条）第二項";
  drop_unmatched_close_paren(b);
  EXPECT_EQ(b, "（第三条）第二項");
  // The dot-separated parts must all be 0, with spaces around them ignored; an empty text or an
  // empty last part fails.
  EXPECT_TRUE(all_parts_zero("0.0.0.0"));
  EXPECT_TRUE(all_parts_zero(" 0 . 0"));
  EXPECT_FALSE(all_parts_zero("0.1"));
  EXPECT_FALSE(all_parts_zero(""));
  EXPECT_FALSE(all_parts_zero("0."));
}

}  // namespace
}  // namespace tovil_core
