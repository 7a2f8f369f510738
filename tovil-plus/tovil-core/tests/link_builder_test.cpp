// Links built token by token from classified statute-text tokens.
#include <gtest/gtest.h>

#include "link_test_util.h"
#include "tovil_core/link_builder.h"
#include "tovil_core/poskey_builder.h"

namespace tovil_core {
namespace {

using namespace tovil_core::testing;
using halvren::DanrakuInfo;

// One paragraph of article 3 (or the given key) being parsed, and the
// earlier paragraphs before it.
struct Paragraph {
  // One entry is kept per key. The last entry is the paragraph whose text is parsed, and the
  // others come before it.
  std::vector<ParagraphInfo> paragraphs;
  TextParagraph text;
  // Declared after text, so text is already constructed when block is built from it.
  TextParagraphBlock block{text};
  std::vector<JbnTextToken> tokens;
  // build fills links in token order. state is the one object passed to every build_links call.
  std::vector<Link> links;
  LinkBuildState state;

  // Key i becomes paragraph i. keys must not be empty, because cursor uses size() - 1.
  Paragraph(std::string body, std::vector<std::string> keys) {
    for (size_t i = 0; i < keys.size(); ++i) paragraphs.push_back(text_paragraph(i, keys[i]));
    text.text = std::move(body);
  }
  ParagraphCursor cursor() const { return {&paragraphs, paragraphs.size() - 1}; }
  // Runs the builder once per token index in order, merging a trailing link after each step.
  // column and table are passed through unchanged; the defaults are -1 and no table link.
  void build(int32_t column = -1, const std::optional<Link>& table = std::nullopt) {
    for (size_t d = 0; d < tokens.size(); ++d) {
      build_links(block, cursor(), tokens, d, links, state, column, table);
      merge_trailing_link(tokens, links);
    }
  }
};

// A statute-name link over the text from offset for length characters, with a fixed kind name and
// jurisdiction.
Link law_link(std::string hou_cd, std::string name, uint64_t offset, uint64_t length) {
  Link l;
  l.link_type = LinkType::HouNm;
  l.hou_cd = std::move(hou_cd);
  l.hou_name = std::move(name);
  l.hou_sbt_name = "法律";
  l.jtt_cd = "JP";
  l.offset = offset;
  l.length = length;
  return l;
}

JbnTextToken law_token(uint64_t index, uint64_t offset, const Link& link) {
  // The token takes the link's length, so a law-name token spans exactly its linked text.
  JbnTextToken t = token(index, offset, link.length, TokenType::LINK_PARSED_TEXT, ProcessType::LINK_PARSED_TEXT);
  t.hou_link = link;
  return t;
}

// A two-character relative token keyed by article levels. count is 1 for 前条 or 次条 and 0 for 本条 in
// these tests.
JbnTextToken relative(uint64_t index, uint64_t offset, TokenType type, ProcessType process, JkgLevel level,
                      uint64_t count) {
  JbnTextToken t = token(index, offset, 2, type, process);
  t.poskey_use_kbn = PosKeyUseKbn::Jkg;
  t.poskey_soz_bunrui = DanrakuInfo::All;
  t.jkg_level = level;
  t.hss_level = HssLevel::None;
  t.relative_pos_count = count;
  return t;
}

TEST(LinkBuilder, LawNameWithArticle) {
  Paragraph p("民法第五条", {article_text(3)});
  p.tokens = {law_token(0, 0, law_link("H129100010089", "民法", 0, 2)), article_token(1, 2, 3, jkg(5))};
  p.build();
  ASSERT_EQ(p.links.size(), 1u);
  const Link& l = p.links[0];
  EXPECT_EQ(l.link_type, LinkType::HouNm);
  // 民法 (length 2) and 第五条 (length 3) merge into one link of length 5 that keeps both tokens.
  EXPECT_EQ(l.length, 5u);
  EXPECT_EQ(jkg_of(l.poskey_from), (Jkg3{5, 0, 0}));
  EXPECT_EQ(l.comp_token_list.size(), 2u);
  EXPECT_EQ(l.hou_cd, "H129100010089");
}

TEST(LinkBuilder, LaterPositionContinuesTheCitedLaw) {
  // 民法第三条及び第五条: 第五条 continues 民法; 民法第五条及び第三条: a
  // position before the cited one falls back to the document's own law.
  for (bool forward : {true, false}) {
    Paragraph p("民法第三条及び第五条", {article_text(8)});
    p.tokens = {law_token(0, 0, law_link("H129100010089", "民法", 0, 2)),
                article_token(1, 2, 3, jkg(forward ? 3 : 5)),
                token(2, 5, 2, TokenType::CONN_WORD, ProcessType::NONE),
                article_token(3, 7, 3, jkg(forward ? 5 : 3))};
    // Marks token 0 as what the second article continues; whether 民法 carries over then depends on
    // the order of the two articles.
    p.tokens[3].keisyou_token_index = 0;
    p.build();
    ASSERT_EQ(p.links.size(), 2u);
    const Link& second = p.links[1];
    EXPECT_EQ(jkg_of(second.poskey_from), (Jkg3{forward ? 5u : 3u, 0, 0}));
    EXPECT_EQ(second.hou_cd, forward ? "H129100010089" : "");
    EXPECT_EQ(second.keisyo_link_index.has_value(), forward);
    EXPECT_EQ(second.offset, 7u);
  }
}

TEST(LinkBuilder, TwoBarePositionsGiveTwoLinks) {
  Paragraph p("第二項第三項", {article_text(3)});
  p.tokens = {article_token(0, 0, 3, jkg(0, 2)), article_token(1, 3, 3, jkg(0, 3))};
  p.build();
  ASSERT_EQ(p.links.size(), 2u);
  // Bare 項 positions take article 3 from the paragraph key, so 第二項 becomes {3, 2, 0]. With no law
  // named, both are HouNmOther links.
  EXPECT_EQ(jkg_of(p.links[0].poskey_from), (Jkg3{3, 2, 0}));
  EXPECT_EQ(jkg_of(p.links[1].poskey_from), (Jkg3{3, 3, 0}));
  EXPECT_EQ(p.links[0].link_type, LinkType::HouNmOther);
  EXPECT_EQ(p.links[1].index, 1u);
}

TEST(LinkBuilder, RangeBecomesOneLink) {
  Paragraph p("第五条から第七条まで", {article_text(3)});
  p.tokens = {article_token(0, 0, 3, jkg(5)), token(1, 3, 2, TokenType::CONN_WORD_FROM, ProcessType::NONE),
              article_token(2, 5, 3, jkg(7)), token(3, 8, 2, TokenType::CONN_WORD_TO, ProcessType::CONN_WORD_TO)};
  p.build();
  ASSERT_EQ(p.links.size(), 1u);
  EXPECT_EQ(jkg_of(p.links[0].poskey_from), (Jkg3{5, 0, 0}));
  EXPECT_EQ(jkg_of(p.links[0].poskey_to), (Jkg3{7, 0, 0}));
  // Offsets 0, 3, 5 and 8 with lengths 3, 2, 3 and 2 give one link of length 10. It keeps all four
  // tokens and both ends of the range.
  EXPECT_EQ(p.links[0].length, 10u);
  EXPECT_EQ(p.links[0].comp_token_list.size(), 4u);
}

TEST(LinkBuilder, ZeroLinkedLengthAddsNothing) {
  Paragraph p("第五条", {article_text(3)});
  p.tokens = {article_token(0, 0, 3, jkg(5))};
  // A zero linked length leaves the token outside any link.
  p.tokens[0].linked_length = 0;
  p.build();
  EXPECT_TRUE(p.links.empty());
}

TEST(LinkBuilder, PreviousArticle) {
  // No earlier paragraph: the link stays without a key and is deleted.
  Paragraph alone("前条", {article_text(3)});
  // Only this paragraph exists, so no earlier article is found. The link is still added, but with
  // no key and marked deleted.
  alone.tokens = {relative(0, 0, TokenType::RELATE_POS_KEY_PREV, ProcessType::RELATE_POS_KEY_PREV, JkgLevel::Jou, 1)};
  alone.build();
  ASSERT_EQ(alone.links.size(), 1u);
  EXPECT_TRUE(alone.links[0].poskey_from.empty());
  EXPECT_TRUE(alone.links[0].delete_flg);

  // From article 3, 前条 resolves to article 2, even though the paragraph just before has the key
  // article_text(2, 2).
  Paragraph p("前条", {article_text(2), article_text(2, 2), article_text(3)});
  p.tokens = alone.tokens;
  p.build();
  ASSERT_EQ(p.links.size(), 1u);
  EXPECT_EQ(jkg_of(p.links[0].poskey_from), (Jkg3{2, 0, 0}));
  EXPECT_FALSE(p.links[0].delete_flg);
}

TEST(LinkBuilder, NextAndCurrentArticle) {
  Paragraph p("次条及び本条", {article_text(3), article_text(4)});
  p.paragraphs.erase(p.paragraphs.begin() + 1);
  p.paragraphs.push_back(text_paragraph(1, article_text(4)));
  // The cursor sits on the first paragraph, article 3, so 次条 reaches article 4 and 本条 stays at 3.
  // Here build_links runs without merge_trailing_link.
  ParagraphCursor first{&p.paragraphs, 0};
  p.tokens = {relative(0, 0, TokenType::RELATE_POS_KEY_NEXT, ProcessType::RELATE_POS_KEY_NEXT, JkgLevel::Jou, 1),
              relative(1, 4, TokenType::RELATE_POS_KEY_CURR, ProcessType::RELATE_POS_KEY_CURR, JkgLevel::Jou, 0)};
  for (size_t d = 0; d < p.tokens.size(); ++d) {
    build_links(p.block, first, p.tokens, d, p.links, p.state, -1, std::nullopt);
  }
  ASSERT_EQ(p.links.size(), 2u);
  EXPECT_EQ(jkg_of(p.links[0].poskey_from), (Jkg3{4, 0, 0}));
  EXPECT_EQ(jkg_of(p.links[1].poskey_from), (Jkg3{3, 0, 0}));
}

Douhou law_douhou() {
  // These are the text, form and title that a same-law token carries.
  Douhou d;
  d.linked_text = "同法";
  d.format = {"法律"};
  d.title = {"法"};
  return d;
}

TEST(LinkBuilder, SameLawWithoutAnEarlierLaw) {
  Paragraph p("同法", {article_text(3)});
  p.tokens = {token(0, 0, 2, TokenType::RELATE_POS_KEY_DOU_HOU, ProcessType::RELATE_POS_KEY_DOU_HOU)};
  p.tokens[0].douhou = law_douhou();
  p.build();
  ASSERT_EQ(p.links.size(), 1u);
  EXPECT_TRUE(p.links[0].hou_cd.empty());
  EXPECT_EQ(p.links[0].poskey_from, "h:A:::0:");
  EXPECT_FALSE(p.links[0].keisyo_link_index.has_value());
  // Left in place for what follows it, but never kept: it names no law.
  EXPECT_TRUE(p.links[0].delete_flg);
}

TEST(LinkBuilder, SameLawSameArticleExtendsTheSameLawLink) {
  // Offsets are 民法 0–2, 第五条 2–5, 、 5–6, 同法 6–8 and 同条 8–10. 同法同条 becomes one link at 6 with length
  // 4, taking 民法's code, link index 0 and article 5.
  const std::string text = "民法第五条、同法同条";
  Paragraph p(text, {article_text(3)});
  JbnTextToken douhou = token(3, 6, 2, TokenType::RELATE_POS_KEY_DOU_HOU, ProcessType::RELATE_POS_KEY_DOU_HOU);
  douhou.douhou = law_douhou();
  JbnTextToken doujou = token(4, 8, 2, TokenType::RELATE_POS_KEY_DOU_JOU, ProcessType::RELATE_POS_KEY_DOU_JOU);
  doujou.poskey_use_kbn = PosKeyUseKbn::Jkg;
  doujou.poskey_soz_bunrui = DanrakuInfo::All;
  doujou.jkg_level = JkgLevel::Jou;
  p.tokens = {law_token(0, 0, law_link("H129100010089", "民法", 0, 2)), article_token(1, 2, 3, jkg(5)),
              token(2, 5, 1, TokenType::OTHER_TEXT, ProcessType::NONE), douhou, doujou};
  p.build();
  ASSERT_EQ(p.links.size(), 2u);
  const Link& same = p.links[1];
  EXPECT_EQ(same.hou_cd, "H129100010089");
  EXPECT_EQ(same.keisyo_link_index, 0u);
  EXPECT_EQ(same.offset, 6u);
  EXPECT_EQ(same.length, 4u);
  EXPECT_EQ(jkg_of(same.poskey_from), (Jkg3{5, 0, 0}));
  EXPECT_EQ(same.comp_token_list.size(), 2u);
}

JbnTextToken same_article(uint64_t index, uint64_t offset) {
  JbnTextToken t = token(index, offset, 2, TokenType::RELATE_POS_KEY_DOU_JOU, ProcessType::RELATE_POS_KEY_DOU_JOU);
  t.poskey_use_kbn = PosKeyUseKbn::Jkg;
  t.poskey_soz_bunrui = DanrakuInfo::All;
  t.jkg_level = JkgLevel::Jou;
  return t;
}

// 民法第九十条の、第九十一条及び同条: 同条 names 第九十一条, the text's own
// article. Where the paragraph's position places it, 同条 is that article;
// where nothing does (no key), 同条 gets no key and no law, never 民法.
TEST(LinkBuilder, SameArticleNamesTheArticleReadLastWhateverItsLaw) {
  const std::string text = "民法第九十条の、第九十一条及び同条";
  for (const std::string& key : {article_text(8), std::string()}) {
    Paragraph p(text, {key});
    p.tokens = {law_token(0, 0, law_link("H129100010089", "民法", 0, 2)), article_token(1, 2, 4, jkg(90)),
                token(2, 6, 2, TokenType::OTHER_TEXT, ProcessType::NONE), article_token(3, 8, 5, jkg(91)),
                token(4, 13, 2, TokenType::CONN_WORD, ProcessType::NONE), same_article(5, 15)};
    // The connective 及び continues token 3, 第九十一条.
    p.tokens[4].keisyou_token_index = 3;
    p.build();
    // Without a key, 第九十一条 gets no link, so only the 民法 link and the 同条 link remain.
    ASSERT_EQ(p.links.size(), key.empty() ? 2u : 3u) << key;
    const Link& same = p.links.back();
    EXPECT_EQ(same.offset, 15u);
    EXPECT_EQ(same.hou_cd, "") << key;
    EXPECT_FALSE(same.keisyo_link_index.has_value()) << key;
    EXPECT_EQ(jkg_of(same.poskey_from), (key.empty() ? Jkg3{} : Jkg3{91, 0, 0})) << key;
    EXPECT_EQ(p.links[0].hou_cd, "H129100010089");
  }
}

TEST(LinkBuilder, TableCellInColumnOneTakesTheTableLaw) {
  const Link table = law_link("H417100010086", "会社法", 0, 3);
  // Only column 1 falls back to the table's law; column 2 keeps no law code.
  for (int32_t column : {1, 2}) {
    Paragraph p("第五条", {article_text(3)});
    p.tokens = {article_token(0, 0, 3, jkg(5))};
    p.build(column, table);
    ASSERT_EQ(p.links.size(), 1u);
    EXPECT_EQ(p.links[0].hou_cd, column == 1 ? "H417100010086" : "") << column;
  }
}

TEST(LinkBuilder, RebuildingTheLastLinkKeepsItsLaw) {
  Paragraph p("民法第五条", {article_text(3)});
  p.tokens = {law_token(0, 0, law_link("H129100010089", "民法", 0, 2)), article_token(1, 2, 3, jkg(5))};
  p.build();
  const Link before = p.links[0];
  p.links[0].delete_flg = true;
  // Rebuilding for the last token updates the existing link in place. Its delete flag, key and
  // length survive, and no second link appears.
  build_links_for_last_token(p.block, p.cursor(), p.tokens, p.links, p.state, -1, std::nullopt);
  ASSERT_EQ(p.links.size(), 1u);
  EXPECT_TRUE(p.links[0].delete_flg);
  EXPECT_EQ(p.links[0].poskey_from, before.poskey_from);
  EXPECT_EQ(p.links[0].length, before.length);
  std::vector<Link> none;
  LinkBuildState no_state;
  // With an empty link list there is nothing to rebuild, so nothing is added.
  build_links_for_last_token(p.block, p.cursor(), p.tokens, none, no_state, -1, std::nullopt);
  EXPECT_TRUE(none.empty());
}

TEST(LinkBuilder, RemoveMatchingLinks) {
  auto make = [](LinkType type, std::string hou_cd, std::string key, bool deleted) {
    Link l;
    l.link_type = type;
    l.hou_cd = std::move(hou_cd);
    l.jtt_cd = "JP";
    l.poskey_from = std::move(key);
    l.delete_flg = deleted;
    return l;
  };
  const std::vector<Link> links = {make(LinkType::HouNm, "A1", article_text(1), false),
                                   make(LinkType::HouNmRyaku, "A2", "h:A:::0:", false),
                                   make(LinkType::HouNmOther, "A3", article_text(2), false),
                                   make(LinkType::HouNmOther, "", article_text(3), true),
                                   make(LinkType::HouNmOther, "OWN", "h:A:::0:", false)};
  // Each call filters a fresh copy. The assertions record which links survive for a given key, own
  // law code and jurisdiction; with jurisdiction XX, four of the five stay.
  std::vector<Link> supplementary = links;
  remove_matching_links(supplementary, "h:k:::2:1.0.0.0-0.0-0.0.0-0-0-0-0", std::nullopt, "JP");
  ASSERT_EQ(supplementary.size(), 2u);
  EXPECT_EQ(supplementary[0].hou_cd, "A3");
  EXPECT_EQ(supplementary[1].hou_cd, "OWN");

  std::vector<Link> own = links;
  remove_matching_links(own, article_text(1), std::string("OWN"), "JP");
  ASSERT_EQ(own.size(), 3u);
  EXPECT_EQ(own[2].hou_cd, "A3");
  std::vector<Link> other_jurisdiction = links;
  remove_matching_links(other_jurisdiction, "", std::string("OWN"), "XX");
  EXPECT_EQ(other_jurisdiction.size(), 4u);
}

TEST(LinkBuilder, ConnectiveGroupsDiffer) {
  Setsuzokugo a{"及び", "g1", "and"};
  Setsuzokugo b{"並びに", "g2", "and"};
  Setsuzokugo c{"又は", "g2", "or"};
  Setsuzokugo bare{"等", std::nullopt, std::nullopt};
  // Only a and b count as differing: their second values differ and their third values match. A
  // differing third value, a missing group or a null pointer gives false.
  EXPECT_TRUE(connective_groups_differ(&a, &b));
  EXPECT_FALSE(connective_groups_differ(&a, &a));
  EXPECT_FALSE(connective_groups_differ(&a, &c));
  EXPECT_FALSE(connective_groups_differ(&a, &bare));
  EXPECT_FALSE(connective_groups_differ(&a, nullptr));
}

TEST(LinkBuilder, TableItemContinuation) {
  JbnTextToken table = token(0, 0, 4, TokenType::POS_KEY, ProcessType::POS_KEY);
  table.poskey_use_kbn = PosKeyUseKbn::Sento;
  table.poskey_soz_bunrui = DanrakuInfo::Beppyou;
  table.poskey_detail = halvren::TibboPosKeyDetail{halvren::TibboPosKeyDetailSento{"別表第一"}};
  Paragraph p("別表第一第二号", {article_text(3)});
  p.tokens = {table, article_token(1, 4, 3, jkg(0, 0, 2))};
  // Only asking from index 1 with 1 as the last argument reports that 第二号 continues the table
  // token before it.
  EXPECT_FALSE(is_table_item_continuation(p.tokens, 1, 0));
  EXPECT_TRUE(is_table_item_continuation(p.tokens, 1, 1));
  EXPECT_FALSE(is_table_item_continuation(p.tokens, 0, 1));
  p.build();
  ASSERT_EQ(p.links.size(), 1u);
  // The table token (length 4) and 第二号 (length 3) give one link of length 7 whose token list holds
  // only one token.
  EXPECT_EQ(p.links[0].length, 7u);
  EXPECT_EQ(p.links[0].comp_token_list.size(), 1u);
}

TEST(LinkBuilder, ProvisoExtendsTheLastLink) {
  Paragraph p("第五条ただし書", {article_text(3)});
  p.tokens = {article_token(0, 0, 3, jkg(5)), token(1, 3, 4, TokenType::TADASHIGAKI, ProcessType::TADASHIGAKI)};
  p.build();
  ASSERT_EQ(p.links.size(), 1u);
  // ただし書 (length 4) stretches the article link (length 3) to 7 without adding a second link.
  EXPECT_EQ(p.links[0].length, 7u);
}

// 民法第五条の、第七条ただし書: without the paragraph's position 第七条 gets
// no link, and its proviso word does not stretch the 民法 link over itself.
TEST(LinkBuilder, ProvisoOfAPositionWithoutALinkLeavesOlderLinksAlone) {
  Paragraph p("民法第五条の、第七条ただし書", {std::string()});
  p.tokens = {law_token(0, 0, law_link("H129100010089", "民法", 0, 2)), article_token(1, 2, 3, jkg(5)),
              token(2, 5, 2, TokenType::OTHER_TEXT, ProcessType::NONE), article_token(3, 7, 3, jkg(7)),
              token(4, 10, 4, TokenType::TADASHIGAKI, ProcessType::TADASHIGAKI)};
  p.build();
  // The 民法 link keeps its length of 5 and its two tokens.
  ASSERT_EQ(p.links.size(), 1u);
  EXPECT_EQ(p.links[0].length, 5u);
  EXPECT_EQ(p.links[0].comp_token_list.size(), 2u);
}

TEST(LinkBuilder, NewOtherLink) {
  Link source = law_link("H129100010089", "民法", 0, 2);
  source.index = 4;
  source.poskey_to = article_text(9);
  source.error_info = ErrorInfo{"9505", "x"};
  JbnTextToken t = article_token(7, 10, 3, jkg(5));
  // The new link copies source's law data but not its end key or error. keisyo_link_index is
  // source's index 4, and the token list holds only t.
  Link n = new_other_link(t, &source);
  EXPECT_EQ(n.link_type, LinkType::HouNmOther);
  EXPECT_EQ(n.offset, 10u);
  EXPECT_EQ(n.length, 3u);
  EXPECT_EQ(n.keisyo_link_index, 4u);
  EXPECT_TRUE(n.poskey_to.empty());
  EXPECT_FALSE(n.error_info.has_value());
  EXPECT_EQ(n.hou_name, "民法");
  ASSERT_EQ(n.comp_token_list.size(), 1u);
  EXPECT_EQ(n.comp_token_list[0].index, 7u);
  // With no source there is no link index and no futekikaku kind.
  Link empty = new_other_link(t, nullptr);
  EXPECT_FALSE(empty.keisyo_link_index.has_value());
  EXPECT_EQ(empty.futekikaku, FutekikakuKind::None);
}

}  // namespace
}  // namespace tovil_core
