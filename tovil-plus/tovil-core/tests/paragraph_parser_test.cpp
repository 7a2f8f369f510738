// The document structure pass: the key and body offset of every paragraph.
#include <gtest/gtest.h>

#include "tovil_core/config.h"
#include "tovil_core/paragraph_parser.h"
#include "tovil_core/paragraph_split.h"

namespace tovil_core {
namespace {

using halvren::TibboPosKey;
using halvren::TibboPosKeyDetailJkgEx;

// If the config fails to read, the test is marked failed and a default Config is returned, so the
// caller still gets a value.
Config jp_config() {
  auto r = read_config(
      R"({"jtt_cd":"JP","jititai_list":[{"jtt_cd":"JP","inyou_keisyou":{"setuzokugo":[],"douhou":[]},)"
      R"("hou_sbt_list":[{"sbt_string":"法律","sbt_code":"10001"}],"parser_setting":{}}]})");
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : Config{};
}

// Each line starts with no key and offset 0. The parser for "JP" then fills the keys and offsets
// in place, and style is passed to it unchanged.
std::vector<ParagraphContent> keyed(const std::vector<std::string>& lines, uint8_t style = 0) {
  std::vector<ParagraphContent> ps;
  for (const std::string& l : lines) ps.push_back(TextParagraph{"", l, {}, 0});
  Config c = jp_config();
  auto parser = ParagraphParser::create(c.jititai_list, "JP", style);
  EXPECT_TRUE(parser.has_value());
  if (parser) parser->assign_keys(ps);
  return ps;
}

const TextParagraph& text_at(const std::vector<ParagraphContent>& ps, size_t i) {
  return std::get<TextParagraph>(ps[i]);
}

TibboPosKey key_at(const std::vector<ParagraphContent>& ps, size_t i) {
  return TibboPosKey::from_key(text_at(ps, i).poskey);
}

// Throws bad_variant_access if the key holds another detail kind, which makes the test fail.
const TibboPosKeyDetailJkgEx& jkg(const TibboPosKey& k) { return std::get<TibboPosKeyDetailJkgEx>(k.key_info); }

TEST(StructurePass, ArticlesParagraphsAndContinuations) {
  auto ps = keyed({"○民法", "（目的）", "第一条　この法律は、", "２　前項の", "続きの段落", "もう一つ",
                   "第二条　次に"});
  // The title line with ○ gets a fixed heading key.
  EXPECT_EQ(text_at(ps, 0).poskey, "h:zA10:::0::1:");
  const TibboPosKey art1 = key_at(ps, 2);
  EXPECT_EQ(art1.soz_bunrui, "h");
  EXPECT_EQ(art1.soz_syubetsu, "L20");
  EXPECT_EQ(art1.key_use_kbn, "2");
  EXPECT_EQ(jkg(art1).jkg.jou_oya, 1u);
  EXPECT_EQ(jkg(art1).jkg.kou_oya, 1u);
  EXPECT_EQ(text_at(ps, 2).offset, 3u);
  // The caption takes the article's key with L10, below-article parts 0.
  const TibboPosKey caption = key_at(ps, 1);
  EXPECT_EQ(caption.soz_syubetsu, "L10");
  EXPECT_EQ(jkg(caption).jkg.jou_oya, 1u);
  EXPECT_EQ(jkg(caption).jkg.kou_oya, 0u);
  // The caption is the first paragraph of the provision, and the unlabelled lines after the
  // article go on to 2 and 3.
  EXPECT_EQ(caption.danraku_info, 1);
  // ２: paragraph 2 of article 1, filled from the previous article key.
  const TibboPosKey para2 = key_at(ps, 3);
  EXPECT_EQ(para2.soz_syubetsu, "L30");
  EXPECT_EQ(jkg(para2).jkg.jou_oya, 1u);
  EXPECT_EQ(jkg(para2).jkg.kou_oya, 2u);
  EXPECT_EQ(text_at(ps, 3).offset, 0u);
  // Unlabelled paragraphs continue the provision.
  EXPECT_EQ(key_at(ps, 4).danraku_info, 2);
  EXPECT_EQ(key_at(ps, 5).danraku_info, 3);
  // 第二条 starts article 2 and resets the continuation.
  EXPECT_EQ(jkg(key_at(ps, 6)).jkg.jou_oya, 2u);
}

TEST(StructurePass, ContentsHistoryAndSupplementaryProvisions) {
  auto ps = keyed({"目次", "第一章　総則", "附則", "第一条　本文", "沿革", "明治二十九年", "昭和二十二年", "本文",
                   "附　則", "この法律は", "附　則（昭和二十二年法律第二百二十二号）"});
  EXPECT_EQ(text_at(ps, 0).poskey, "h:dH10:::0::1:");
  // Headings in the contents are numbered 1, 2 in order, so 附則 is taken as the second contents
  // entry, not as a supplementary heading.
  EXPECT_EQ(text_at(ps, 1).poskey, "h:dH30:::0::1:");
  EXPECT_EQ(text_at(ps, 2).poskey, "h:dH30:::0::2:");
  // The first article line ends contents mode and gets an article key.
  EXPECT_EQ(key_at(ps, 3).key_use_kbn, "2");  // contents mode ended
  const TibboPosKey hist = key_at(ps, 4);
  EXPECT_EQ(hist.soz_syubetsu, "D10");
  // Year lines after 沿革 count 1, 2 as history paragraphs, until a line without a year ends the
  // mode.
  EXPECT_EQ(key_at(ps, 5).soz_syubetsu, "D20");
  EXPECT_EQ(key_at(ps, 5).danraku_info, 1);
  EXPECT_EQ(key_at(ps, 6).danraku_info, 2);
  EXPECT_NE(key_at(ps, 7).soz_syubetsu, "D20");  // history mode ended
  EXPECT_EQ(text_at(ps, 8).poskey, "h:sO10:::0::1:");
  // The supplementary heading is the provision the next paragraph continues.
  EXPECT_EQ(key_at(ps, 9).soz_bunrui, "s");
  EXPECT_EQ(key_at(ps, 9).danraku_info, 2);
  const std::string& amending = text_at(ps, 10).poskey;
  // rfind at position 0 checks for a prefix: an amending supplementary heading keyed as kO10.
  EXPECT_EQ(amending.rfind("h:kO10:", 0), 0u);
  EXPECT_NE(amending.find(":s:0::1:"), std::string::npos);
}

TEST(StructurePass, AppendedTablesAndLabels) {
  auto ps = keyed({"第一条　本文", "別表第一（第三条関係）", "続き", "①　丸数字", "①②　二つ", "のの　つなぎだけ",
                   "イ　いろは"});
  const TibboPosKey table = key_at(ps, 1);
  EXPECT_EQ(table.soz_bunrui, "b");
  EXPECT_EQ(table.soz_syubetsu, "S10");
  EXPECT_EQ(table.key_use_kbn, "3");
  EXPECT_EQ(std::get<halvren::TibboPosKeyDetailSento>(table.key_info).text, "別表第一");
  // Inside an appended table, unlabelled lines get no continuation key.
  EXPECT_TRUE(text_at(ps, 2).poskey.empty());  // no continuation keys in section 8
  EXPECT_EQ(jkg(key_at(ps, 3)).jkg.kou_oya, 1u);
  EXPECT_TRUE(text_at(ps, 4).poskey.empty());  // two circled numbers fit no rule
  EXPECT_TRUE(text_at(ps, 5).poskey.empty());
  // イ is read as the first sub-item of an item.
  EXPECT_EQ(jkg(key_at(ps, 6)).gou_saibun1, 1u);
}

TEST(StructurePass, UnknownJurisdictionAndSplitting) {
  Config c = jp_config();
  // A jurisdiction missing from the list gives no parser.
  EXPECT_FALSE(ParagraphParser::create(c.jititai_list, "XX", 0).has_value());
  // The blank line is dropped. The split is on \n alone, so the \r stays in the last paragraph.
  auto ps = split_text_paragraphs("甲\n\n乙\r\n");
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(std::get<TextParagraph>(ps[1]).text, "乙\r");
}

}  // namespace
}  // namespace tovil_core
