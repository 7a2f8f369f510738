/*
 * Checks the tokenizers that read relative position words (同, 前 and 次, この and 本, 同法) and range and
 * connective words from a paragraph block at a character index. Block keeps a paragraph, a block
 * view of it and its character offsets together. ctx builds the RelativeWordContext every
 * tokenizer reads, from a jkg level, a style number and one shared InyouKeisyou holding a single
 * Douhou for 同法. Tests vary the level, style and flags of that context to show when a word is or
 * is not taken.
 */
#include <gtest/gtest.h>

#include "tovil_core/exclude_words.h"
#include "tovil_core/relative_tokenizer.h"

namespace tovil_core {
namespace {

// para is declared before block because block is built from para and members are set up in
// declaration order; the offsets are computed only after the text is stored.
struct Block {
  TextParagraph para;
  TextParagraphBlock block{para};
  Offsets offsets;
  explicit Block(std::string text) {
    para.text = std::move(text);
    offsets = char_byte_offsets(para.text);
  }
};

RelativeWordContext ctx(JkgLevel jkg = JkgLevel::None, uint8_t style = 0) {
  // Static, so the pointer kept in every returned context stays valid after ctx returns.
  static InyouKeisyou inyou{{}, {Douhou{"同法", {"法律"}, {}}}};
  return RelativeWordContext{jkg, HssLevel::None, &inyou, true, style};
}

TEST(RelativeTokenizer, SameUnitAtSeveralDepths) {
  Block b("同項の規定");
  // At level Jou 同項 is not taken; at Kou, Gou or None it gives a two-character token whose level
  // is Kou.
  EXPECT_FALSE(tokenize_dou_level(ctx(JkgLevel::Jou), b.block, 0, b.offsets).has_value());
  for (JkgLevel depth : {JkgLevel::Kou, JkgLevel::Gou, JkgLevel::None}) {
    auto t = tokenize_dou_level(ctx(depth), b.block, 0, b.offsets);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->jkg_level, JkgLevel::Kou);
    EXPECT_EQ(t->token_type, TokenType::RELATE_POS_KEY_DOU_JOU);
    EXPECT_EQ(t->poskey_soz_bunrui, halvren::DanrakuInfo::Honsoku);
    EXPECT_EQ(t->length, 2u);
  }
  Block each("同条各号");
  // 各号 after 同条 widens both length and linked_length to four characters.
  auto t = tokenize_dou_level(ctx(), each.block, 0, each.offsets);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->length, 4u);
  EXPECT_EQ(t->linked_length, 4u);
  Block kana("同");
  // A lone 同 gives no token.
  EXPECT_FALSE(tokenize_dou_level(ctx(), kana.block, 0, kana.offsets).has_value());
}

// A block known to be UTF-8 is searched without the engine's check of the
// rest and reads the same; an unknown block keeps the checked search.
TEST(RelativeTokenizer, PreviousAndNextInAKnownUtf8Block) {
  for (std::string_view text : {"前三条の規定", "前条各号", "次十二条", "前の規定", "次"}) {
    Block b{std::string(text)};
    RelativeWordContext known = ctx();
    known.text_is_utf8 = true;
    // The checked and the unchecked run must agree on whether a token is found and on its length,
    // count and type.
    auto checked = tokenize_prev_next(ctx(), b.block, 0, b.offsets);
    auto unchecked = tokenize_prev_next(known, b.block, 0, b.offsets);
    ASSERT_EQ(unchecked.has_value(), checked.has_value()) << text;
    if (!checked) continue;
    EXPECT_EQ(unchecked->length, checked->length) << text;
    EXPECT_EQ(unchecked->relative_pos_count, checked->relative_pos_count) << text;
    EXPECT_EQ(unchecked->token_type, checked->token_type) << text;
  }
  // An invalid UTF-8 byte after 前条 makes the checked search give no token at all.
  Block broken("前条\xFF");
  EXPECT_FALSE(tokenize_prev_next(ctx(), broken.block, 0, broken.offsets).has_value());
}

TEST(RelativeTokenizer, PreviousAndNext) {
  Block three("前三条の規定");
  auto t = tokenize_prev_next(ctx(), three.block, 0, three.offsets);
  ASSERT_TRUE(t.has_value());
  // 前三条 gives a count of 3 and a length of 3, stopping before の, at level Jou.
  EXPECT_EQ(t->relative_pos_count, 3u);
  EXPECT_EQ(t->length, 3u);
  EXPECT_EQ(t->token_type, TokenType::RELATE_POS_KEY_PREV);
  EXPECT_EQ(t->jkg_level, JkgLevel::Jou);
  Block one("前条各号");
  auto o = tokenize_prev_next(ctx(), one.block, 0, one.offsets);
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->relative_pos_count, 1u);
  // 前条各号 gives a count of 1 and a length of 4 that takes in 各号.
  EXPECT_EQ(o->length, 4u);
  Block twelve("次十二条");
  // A two-character numeral reads as 12, and 次 gives the NEXT type.
  EXPECT_EQ(tokenize_prev_next(ctx(), twelve.block, 0, twelve.offsets)->relative_pos_count, 12u);
  EXPECT_EQ(tokenize_prev_next(ctx(), twelve.block, 0, twelve.offsets)->token_type, TokenType::RELATE_POS_KEY_NEXT);
  // Style 2 makes tokenize_prev_next take nothing from the same text.
  EXPECT_FALSE(tokenize_prev_next(ctx(JkgLevel::None, 2), one.block, 0, one.offsets).has_value());
  Block each("前各条");
  auto e = tokenize_prev_next_each(ctx(), each.block, 0, each.offsets);
  ASSERT_TRUE(e.has_value());
  // 前各条 has no number, so the count is 0 over three characters.
  EXPECT_EQ(e->relative_pos_count, 0u);
  EXPECT_EQ(e->length, 3u);
  Block next("次の各号に掲げる");
  EXPECT_EQ(tokenize_prev_next_each(ctx(), next.block, 0, next.offsets)->token_type, TokenType::RELATE_POS_KEY_NEXT);
  // Style 3 makes tokenize_prev_next_each take nothing here.
  EXPECT_FALSE(tokenize_prev_next_each(ctx(JkgLevel::None, 3), next.block, 0, next.offsets).has_value());
}

TEST(RelativeTokenizer, ThisUnit) {
  Block kono("この条各号");
  auto t = tokenize_curr_level(ctx(), kono.block, 0, kono.offsets);
  ASSERT_TRUE(t.has_value());
  // この条各号 gives length 3: unlike 同条各号, 各号 is not included.
  EXPECT_EQ(t->length, 3u);
  Block hon("本条");
  EXPECT_EQ(tokenize_curr_level(ctx(), hon.block, 0, hon.offsets)->length, 2u);
  // 本条 is taken with two characters, but not under style 2.
  EXPECT_FALSE(tokenize_curr_level(ctx(JkgLevel::None, 2), hon.block, 0, hon.offsets).has_value());
  RelativeWordContext off = ctx();
  off.curr_parsed_flag = false;
  // With curr_parsed_flag off, no token is made.
  EXPECT_FALSE(tokenize_curr_level(off, hon.block, 0, hon.offsets).has_value());
}

TEST(RelativeTokenizer, SameLawRangeAndConnectives) {
  const std::vector<std::string> words = {"同法"};
  const WordIndex idx = WordIndex::from_words(words);
  Block rule("同法施行規則第二条");
  // 同法 followed by 施行規則 becomes one six-character DOU_HOU_KANKEI token, and the 同法 entry is kept
  // in douhou.
  auto t = tokenize_dou_hou(ctx(), rule.block, 0, rule.offsets, idx, words);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->token_type, TokenType::RELATE_POS_KEY_DOU_HOU_KANKEI);
  EXPECT_EQ(t->length, 6u);
  ASSERT_TRUE(t->douhou);
  EXPECT_EQ(t->douhou->linked_text, "同法");
  Block partial("同法施行");
  auto s = tokenize_dou_hou(ctx(), partial.block, 0, partial.offsets, idx, words);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->token_type, TokenType::RELATE_POS_KEY_DOU_HOU);
  // Without the whole 施行規則 only the two characters of 同法 are taken, as a plain DOU_HOU token.
  EXPECT_EQ(s->length, 2u);

  Block made("第一条まで");
  // まで is read at character 3, right after 第一条.
  auto to = tokenize_range_word(made.block, 3, made.offsets);
  ASSERT_TRUE(to.has_value());
  EXPECT_EQ(to->token_type, TokenType::CONN_WORD_TO);
  Block from("から第三条");
  auto f = tokenize_range_word(from.block, 0, from.offsets);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->token_type, TokenType::CONN_WORD_FROM);
  // から gives CONN_WORD_FROM with ProcessType NONE.
  EXPECT_EQ(f->process_type, ProcessType::NONE);

  const std::vector<Setsuzokugo> conns = {{"及び", std::string("AND"), std::nullopt}};
  Block conn("及び第四条");
  // A connective found through the word index carries its Setsuzokugo entry, so its group reads
  // AND.
  auto c = tokenize_conn_word(conn.block, 0, conn.offsets, WordIndex::from_words({"及び"}), conns);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->token_type, TokenType::CONN_WORD);
  EXPECT_EQ(c->setsuzokugo_conf->group, "AND");
}

}  // namespace
}  // namespace tovil_core
