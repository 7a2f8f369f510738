// The statute-text tokenizer over the parser context: which recogniser owns
// each position, the notation recognisers that read through the list-marker
// levels, re-reads after a link exists, and self-reference marking.
#include <gtest/gtest.h>

#include "kovo_regex/regex.h"

#include "tovil_core/config.h"
#include "tovil_core/exclude_words.h"
#include "tovil_core/jbn_text_parser.h"
#include "tovil_core/patterns.h"
#include "tovil_core/ryaku_def_parser.h"
#include "tovil_core/token_inheritance.h"
#include "tovil_core/word_index.h"

namespace tovil_core {
namespace {

using halvren::TibboPosKeyDetailJkgEx;

Config test_config(const std::string& jtt_cd = "JP", const std::string& parser_setting = "{}") {
  const std::string json =
      R"({"jtt_cd":")" + jtt_cd + R"(","jititai_list":[{"jtt_cd":"JP","inyou_keisyou":{"setuzokugo":[)"
      R"({"setsuzokugo":"及び"},{"setsuzokugo":"又は"},{"setsuzokugo":"、"}],)"
      R"("douhou":[{"linked_text":"同法","format":["同法"],"title":[]}]},)"
      R"("hou_sbt_list":[{"sbt_string":"法律","sbt_code":"10001"}],"parser_setting":)" +
      parser_setting + R"(,"exclude_word_list":["第三者"]}]})";
  auto r = read_config(json);
  EXPECT_TRUE(r.ok()) << r.error().message;
  return r.ok() ? r.value() : Config{};
}

struct Fixture {
  Config config;
  std::optional<std::string> own;
  std::vector<ParagraphInfo> shells;
  uint8_t style = 0;
  std::vector<halvren::TibboPosKey> keys;
  PosKeyTries tries;
  JbnTextParser parser;
  explicit Fixture(Config c, std::optional<std::string> own_cd = std::nullopt)
      : config(std::move(c)), own(std::move(own_cd)), parser(config, own, shells, style, keys, tries) {}
};

struct Block {
  TextParagraph para;
  TextParagraphBlock block{para};
  Offsets offsets;
  explicit Block(std::string text, std::vector<Link> links = {}) {
    para.text = std::move(text);
    para.link_info_list = std::move(links);
    offsets = char_byte_offsets(para.text);
  }
};

Link law_link(uint64_t offset, uint64_t length, std::string hou_cd = "129AC0000000089") {
  Link l;
  l.link_type = LinkType::HouNm;
  l.offset = offset;
  l.length = length;
  l.hou_cd = std::move(hou_cd);
  return l;
}

// The walk of the statute-text parse: next_token, one step per token.
std::vector<JbnTextToken> walk(JbnTextParser& parser, Block& b, uint8_t style = 0) {
  prepare_tokenizer(parser, b.block, style, b.offsets);
  std::vector<JbnTextToken> out;
  const uint64_t n = b.offsets.size() - 1;
  for (uint64_t p = 0; p < n;) {
    auto t = next_token(parser, b.block, p, style, b.offsets);
    if (!t) {
      ++p;
      continue;
    }
    p += std::max<uint64_t>(t->length, 1);
    out.push_back(std::move(*t));
  }
  return out;
}

const TibboPosKeyDetailJkgEx& jkg_of(const JbnTextToken& t) {
  return std::get<TibboPosKeyDetailJkgEx>(*t.poskey_detail);
}

TEST(JbnTextParser, SelectsTheConfiguredJurisdiction) {
  Fixture jp(test_config("JP"));
  ASSERT_NE(jp.parser.selected_jititai, nullptr);
  EXPECT_EQ(jp.parser.built_style, 4);
  EXPECT_EQ(jp.parser.jkg_level, JkgLevel::None);
  // A configuration whose own code names no jurisdiction selects none, and
  // the tokenizer still answers: plain text and notation only, no words.
  Fixture none(test_config("XX"));
  EXPECT_EQ(none.parser.selected_jititai, nullptr);
  Block b("前条及び第三条");
  auto tokens = walk(none.parser, b);
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens.back().token_type, TokenType::POS_KEY);
}

TEST(StatuteTokenizer, PlainTextIsOneRun) {
  // A 前 without a unit character after it stays inside the run.
  Fixture f(test_config());
  for (std::string text : {"甲は乙に通知する。", "前に述べた"}) {
    Block b(text);
    auto tokens = walk(f.parser, b);
    ASSERT_EQ(tokens.size(), 1u) << text;
    EXPECT_EQ(tokens[0].token_type, TokenType::OTHER_TEXT) << text;
    EXPECT_EQ(tokens[0].length, b.offsets.size() - 1) << text;
    EXPECT_EQ(tokens[0].linked_length, b.offsets.size() - 1) << text;
  }
}

TEST(StatuteTokenizer, LawNameThenArticle) {
  Fixture f(test_config());
  Block b("民法第三条の規定", {law_link(0, 2)});
  auto tokens = walk(f.parser, b);
  ASSERT_GE(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].token_type, TokenType::LINK_PARSED_TEXT);
  EXPECT_EQ(tokens[0].length, 2u);
  ASSERT_TRUE(tokens[0].hou_link);
  EXPECT_EQ(tokens[0].hou_link->hou_cd, "129AC0000000089");
  EXPECT_EQ(f.parser.boundary_flags[2], 1);
  EXPECT_EQ(tokens[1].token_type, TokenType::POS_KEY);
  EXPECT_EQ(tokens[1].offset, 2u);
  EXPECT_EQ(tokens[1].length, 3u);
  EXPECT_EQ(jkg_of(tokens[1]).jkg.jou_oya, 3u);
  EXPECT_EQ(tokens[1].poskey_use_kbn, PosKeyUseKbn::Jkg);
  EXPECT_EQ(tokens[1].poskey_soz_bunrui, halvren::DanrakuInfo::Honsoku);
}

TEST(StatuteTokenizer, ArticleDirectlyAfterALawNameWithoutDai) {
  Fixture f(test_config());
  Block b("民法三条", {law_link(0, 2)});
  prepare_tokenizer(f.parser, b.block, 0, b.offsets);
  auto t = token_at(f.parser, b.block, 2, 0, b.offsets);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->token_type, TokenType::POS_KEY);
  EXPECT_EQ(t->length, 2u);
  // A chapter there is no article notation: plain text.
  Block c("民法二章", {law_link(0, 2)});
  prepare_tokenizer(f.parser, c.block, 0, c.offsets);
  EXPECT_EQ(token_at(f.parser, c.block, 2, 0, c.offsets)->token_type, TokenType::OTHER_TEXT);
}

// The block's links are looked up per character: the first link in their
// order that covers a character owns it, even when links overlap or come out
// of text order, and a link's end opens the article notation without 第.
TEST(StatuteTokenizer, FirstCoveringLinkOwnsACharacter) {
  Fixture f(test_config());
  Block b("会社法民法三条会社法", {law_link(3, 2, "B"), law_link(0, 5, "A"), law_link(7, 3, "C"), law_link(8, 1, "D")});
  prepare_tokenizer(f.parser, b.block, 0, b.offsets);
  const std::pair<uint64_t, const char*> owners[] = {{0, "A"}, {2, "A"}, {3, "B"}, {4, "B"}, {7, "C"}, {8, "C"}, {9, "C"}};
  for (const auto& [p, code] : owners) {
    auto t = token_at(f.parser, b.block, p, 0, b.offsets);
    ASSERT_TRUE(t) << p;
    EXPECT_EQ(t->token_type, TokenType::LINK_PARSED_TEXT) << p;
    ASSERT_TRUE(t->hou_link) << p;
    EXPECT_EQ(t->hou_link->hou_cd, code) << p;
    EXPECT_EQ(t->offset, p);
  }
  auto article = token_at(f.parser, b.block, 5, 0, b.offsets);
  ASSERT_TRUE(article);
  EXPECT_EQ(article->token_type, TokenType::POS_KEY);
  EXPECT_EQ(article->length, 2u);
}

TEST(StatuteTokenizer, ArticleParagraphItemAtTheirDepth) {
  Fixture f(test_config("JP", R"({"jkg_level":"JOU"})"));
  Block b("第三条第二項第一号");
  auto tokens = walk(f.parser, b);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].length, 9u);
  EXPECT_EQ(tokens[0].linked_length, 3u);
  EXPECT_EQ(jkg_of(tokens[0]).jkg.jou_oya, 3u);
  EXPECT_EQ(jkg_of(tokens[0]).jkg.kou_oya, 0u);
}

TEST(StatuteTokenizer, RelativeReferences) {
  Fixture f(test_config("JP", R"({"curr_parsed":true})"));
  struct Case {
    std::string_view text;
    TokenType type;
    uint64_t length;
    uint64_t count;
  };
  const Case cases[] = {
      {"前三条", TokenType::RELATE_POS_KEY_PREV, 3, 3},
      {"前条", TokenType::RELATE_POS_KEY_PREV, 2, 1},
      {"次条", TokenType::RELATE_POS_KEY_NEXT, 2, 1},
      {"同項", TokenType::RELATE_POS_KEY_DOU_JOU, 2, 0},
      {"同条", TokenType::RELATE_POS_KEY_DOU_JOU, 2, 0},
      {"同号", TokenType::RELATE_POS_KEY_DOU_JOU, 2, 0},
      {"前各号", TokenType::RELATE_POS_KEY_PREV, 3, 0},
      {"本条", TokenType::RELATE_POS_KEY_CURR, 2, 0},
  };
  for (const Case& c : cases) {
    Block b(std::string(c.text));
    auto tokens = walk(f.parser, b);
    ASSERT_EQ(tokens.size(), 1u) << c.text;
    EXPECT_EQ(tokens[0].token_type, c.type) << c.text;
    EXPECT_EQ(tokens[0].length, c.length) << c.text;
    if (c.count != 0) {
      EXPECT_EQ(tokens[0].relative_pos_count, c.count) << c.text;
    }
  }
}

TEST(StatuteTokenizer, SameParagraphAtSeveralDepths) {
  // 同項 after an article, after a paragraph and after an item reference.
  Fixture f(test_config());
  for (std::string text : {"第三条及び同項", "第三条第二項及び同項", "第三条第二項第一号及び同項"}) {
    Block b(text);
    auto tokens = walk(f.parser, b);
    ASSERT_EQ(tokens.size(), 3u) << text;
    EXPECT_EQ(tokens[0].token_type, TokenType::POS_KEY) << text;
    EXPECT_EQ(tokens[1].token_type, TokenType::CONN_WORD) << text;
    EXPECT_EQ(tokens[2].token_type, TokenType::RELATE_POS_KEY_DOU_JOU) << text;
    EXPECT_EQ(tokens[2].jkg_level, JkgLevel::Kou) << text;
  }
}

TEST(StatuteTokenizer, AppendedTableScanAndTriggers) {
  Fixture f(test_config());
  Block b("別表第一甲に掲げる");
  auto tokens = walk(f.parser, b);
  ASSERT_FALSE(f.parser.table_tokens.empty());
  ASSERT_GE(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].token_type, TokenType::POS_KEY);
  EXPECT_EQ(tokens[0].poskey_soz_bunrui, halvren::DanrakuInfo::Beppyou);
  EXPECT_EQ(tokens[0].length, 5u);  // 別表第一 with its 甲
  EXPECT_EQ(std::get<halvren::TibboPosKeyDetailSento>(*tokens[0].poskey_detail).text, "別表第一甲");
  // 附則 alone triggers none of the three scans.
  Block c("附則");
  walk(f.parser, c);
  EXPECT_TRUE(f.parser.table_tokens.empty());
  EXPECT_TRUE(f.parser.form_tokens.empty());
  EXPECT_TRUE(f.parser.appendix_tokens.empty());
}

TEST(StatuteTokenizer, BacktrackingFormPatternIsBounded) {
  // The form pattern repeats a long alternation; on a paragraph made of one
  // endless form reference its search gives up at the match limit instead of
  // running on, and the tokenizer goes on with what it has.
  Fixture f(test_config());
  std::string text;
  for (int k = 0; k < 20000; ++k) text += "第一号の二の三様式";
  text += "（その";
  Block b(text);
  kovo::regex::Match m;
  EXPECT_EQ(form_regex().find(text, 0, m), kovo::regex::Status::limit_exceeded);
  prepare_tokenizer(f.parser, b.block, 0, b.offsets);
  auto t = token_at(f.parser, b.block, 0, 0, b.offsets);
  ASSERT_TRUE(t.has_value());
  EXPECT_GE(t->length, 1u);
}

TEST(StatuteTokenizer, SupplementaryProvisions) {
  Fixture f(test_config());
  Block b("附則第三条各号");
  auto tokens = walk(f.parser, b);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].token_type, TokenType::FUSOKU);
  EXPECT_EQ(tokens[0].process_type, ProcessType::POS_KEY);
  EXPECT_EQ(tokens[0].length, 7u);  // 附則 + 第三条 + 各号
  EXPECT_EQ(tokens[0].poskey_soz_bunrui, halvren::DanrakuInfo::SeiFusoku);
  EXPECT_EQ(jkg_of(tokens[0]).jkg.jou_oya, 3u);
  // 附則 at the very end gives no supplementary token.
  Block c("附則");
  auto plain = walk(f.parser, c);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].token_type, TokenType::OTHER_TEXT);
}

TEST(StatuteTokenizer, ExclusionWordWinsOverALink) {
  Fixture f(test_config());
  Block b("第三者", {law_link(0, 2)});
  prepare_tokenizer(f.parser, b.block, 0, b.offsets);
  ASSERT_EQ(f.parser.cut_tokens.size(), 1u);
  auto t = token_at(f.parser, b.block, 0, 0, b.offsets);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->token_type, TokenType::OTHER_TEXT);
  EXPECT_EQ(t->length, 3u);
}

TEST(StatuteTokenizer, LevelsFollowTheStyle) {
  Fixture f(test_config());
  Block b("第一号ア");
  prepare_tokenizer(f.parser, b.block, 0, b.offsets);
  EXPECT_EQ(f.parser.built_style, 0);
  EXPECT_TRUE(f.parser.own_law_notation_state.level4.empty());
  prepare_tokenizer(f.parser, b.block, 0, b.offsets);  // same style: kept
  EXPECT_TRUE(f.parser.own_law_notation_state.level4.empty());
  prepare_tokenizer(f.parser, b.block, 1, b.offsets);
  EXPECT_EQ(f.parser.built_style, 1);
  EXPECT_FALSE(f.parser.own_law_notation_state.level4.empty());
  EXPECT_TRUE(f.parser.other_law_notation_state.level4.empty());
  EXPECT_TRUE(f.parser.notation_state.level1.empty());
}

TEST(StatuteTokenizer, EmptyTextHasNoToken) {
  Fixture f(test_config());
  Block b("");
  prepare_tokenizer(f.parser, b.block, 0, b.offsets);
  EXPECT_TRUE(f.parser.boundary_flags.empty());
  EXPECT_TRUE(f.parser.cut_tokens.empty());
  EXPECT_FALSE(token_at(f.parser, b.block, 0, 0, b.offsets).has_value());
}

TEST(NotationRecognisers, ItemContinuationAfterAConnective) {
  Fixture f(test_config());
  Block b("第一号イ及びロ");
  auto tokens = walk(f.parser, b);
  // The first reading has no list-marker levels: 第一号 alone.
  ASSERT_GE(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].length, 3u);
  // Once its link exists, the re-read takes in イ.
  tokens.resize(1);
  tokens[0].index = 0;
  auto longer = extend_pos_key_token(f.parser, b.block, tokens, 0, {}, b.offsets);
  ASSERT_TRUE(longer);
  EXPECT_EQ(longer->length, 4u);
  EXPECT_EQ(jkg_of(*longer).jkg.gou_oya, 1u);
  EXPECT_EQ(jkg_of(*longer).gou_saibun1, 1u);
  tokens[0] = *longer;
  // The walk goes on behind it: 及び, then ロ continues the item reference.
  auto conn = next_token(f.parser, b.block, 4, 0, b.offsets);
  ASSERT_TRUE(conn);
  ASSERT_EQ(conn->token_type, TokenType::CONN_WORD);
  tokens.push_back(*conn);
  tokens[1].index = 1;
  set_keisyou_token_index(tokens, 1);
  EXPECT_EQ(tokens[1].keisyou_token_index, 0);
  NotationContext ctx = notation_context(f.parser);
  auto c = item_continuation_token(b.block, 6, ctx, 1, false, tokens, &b.offsets);
  ASSERT_TRUE(c);
  // Read from the whole text, the same token.
  auto whole = item_continuation_token(b.block, 6, ctx, 1, false, tokens, nullptr);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(token_eq(*c, *whole));
  EXPECT_EQ(c->length, 1u);
  EXPECT_EQ(c->jkg_level, JkgLevel::Gou);
  EXPECT_EQ(jkg_of(*c).gou_saibun1, 2u);
  // Behind an article reference there is nothing to continue.
  Block a("第一条及びロ");
  auto at = walk(f.parser, a);
  ASSERT_GE(at.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    at[i].index = i;
    set_keisyou_token_index(at, i);
  }
  EXPECT_FALSE(item_continuation_token(a.block, 5, ctx, 1, false, at, &a.offsets).has_value());
}

TEST(NotationRecognisers, RereadKeepsOnlyALongerNotationBeforeAFollowerWord) {
  Fixture f(test_config(), std::string("129AC0000000089"));
  // A cut token ends the first reading early.
  Block b("第三条第二項に");
  prepare_tokenizer(f.parser, b.block, 0, b.offsets);
  NotationContext ctx = notation_context(f.parser);
  std::vector<JbnTextToken> cut = {JbnTextToken{}};
  cut[0].offset = 3;
  cut[0].length = 1;
  auto first = pos_key_notation_token(b.block, 0, ctx, cut, false, false, b.offsets, true);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->length, 3u);
  auto longer = pos_key_notation_token(b.block, 0, ctx, {}, true, false, b.offsets, true);
  EXPECT_FALSE(longer.has_value());  // not longer than the first reading of the same text
  f.parser.cut_tokens = cut;
  // A longer reading followed by a noun is refused.
  Block n("第三条第二項規定");
  auto refused = pos_key_notation_token(n.block, 0, ctx, {}, true, false, n.offsets, true);
  EXPECT_FALSE(refused.has_value());
}

TEST(NotationRecognisers, RelativeItemReferenceTakesInItsMarkers) {
  Fixture f(test_config());
  Block b("前号イの規定");
  auto tokens = walk(f.parser, b);
  ASSERT_FALSE(tokens.empty());
  ASSERT_EQ(tokens[0].token_type, TokenType::RELATE_POS_KEY_PREV);
  ASSERT_EQ(tokens[0].length, 2u);
  tokens.resize(1);
  tokens[0].index = 0;
  // No link holds the token yet: nothing to extend.
  EXPECT_FALSE(extend_pos_key_token(f.parser, b.block, tokens, 0, {}, b.offsets).has_value());
  Link l;
  l.poskey_from = "h:hL30:::2:5.0.0.0-1.0-2.0.0-0-0-0-0";
  l.comp_token_list.push_back(tokens[0]);
  auto longer = extend_pos_key_token(f.parser, b.block, tokens, 0, {l}, b.offsets);
  ASSERT_TRUE(longer);
  EXPECT_EQ(longer->token_type, TokenType::POS_KEY);
  EXPECT_EQ(longer->process_type, ProcessType::POS_KEY);
  EXPECT_EQ(longer->length, 3u);
  const TibboPosKeyDetailJkgEx& d = jkg_of(*longer);
  EXPECT_EQ(d.jkg.jou_oya, 5u);
  EXPECT_EQ(d.jkg.kou_oya, 1u);
  EXPECT_EQ(d.jkg.gou_oya, 2u);
  EXPECT_EQ(d.gou_saibun1, 1u);
}

ParagraphInfo paragraph(uint64_t index, std::string key) {
  ParagraphInfo p;
  p.index = index;
  p.paragraph = TextParagraph{std::move(key), "", {}, 0};
  return p;
}

TEST(SelfReferences, ArticleOneInItsOwnSecondParagraph) {
  std::vector<ParagraphInfo> ps = {paragraph(0, "h:h:::2:1.0.0.0-2.0-0.0.0-0-0-0-0")};
  Link self = law_link(0, 3, "");
  self.poskey_from = "h:h:::2:1.0.0.0-0.0-0.0.0-0-0-0-0";
  Link other = law_link(4, 3, "");
  other.poskey_from = "h:h:::2:2.0.0.0-0.0-0.0.0-0-0-0-0";
  Link foreign = law_link(8, 3, "OTHER");
  foreign.poskey_from = self.poskey_from;
  std::vector<Link> links = {self, other, foreign};
  delete_self_reference_links(links, ps, 0, "OWN", 0);
  EXPECT_TRUE(links[0].delete_flg);
  EXPECT_FALSE(links[1].delete_flg);
  EXPECT_FALSE(links[2].delete_flg);
  // Styles 2 and 3 never mark.
  std::vector<Link> kept = {self};
  delete_self_reference_links(kept, ps, 0, "OWN", 2);
  EXPECT_FALSE(kept[0].delete_flg);
}

TEST(SelfReferences, AnInheritingLinkFollowsItsDeletedSource) {
  std::vector<ParagraphInfo> ps = {paragraph(0, "")};  // default: article 1, paragraph 1
  Link a = law_link(0, 3, "");
  a.index = 0;
  a.poskey_from = "h:h:::2:1.0.0.0-1.0-0.0.0-0-0-0-0";
  Link b = law_link(4, 3, "");
  b.index = 1;
  b.keisyo_link_index = 0;
  b.poskey_from = "h:h:::2:9.0.0.0-0.0-0.0.0-0-0-0-0";
  std::vector<Link> links = {a, b};
  delete_self_reference_links(links, ps, 0, "OWN", 0);
  EXPECT_TRUE(links[0].delete_flg);
  EXPECT_TRUE(links[1].delete_flg);
}

// Links are found by their index, not their place: dropped links leave gaps,
// and a mark made on the way counts for the links after it only.
TEST(SelfReferences, SourcesAreFoundByIndexInListOrder) {
  std::vector<ParagraphInfo> ps = {paragraph(0, "")};  // default: article 1, paragraph 1
  auto make = [](uint64_t index, std::optional<uint64_t> source, uint64_t article) {
    Link l = law_link(index * 4, 3, "");
    l.index = index;
    l.keisyo_link_index = source;
    l.poskey_from = "h:h:::2:" + std::to_string(article) + ".0.0.0-" + (article == 1 ? "1" : "0") +
                    ".0-0.0.0-0-0-0-0";
    return l;
  };
  // 7 continues 9, which is marked only after it; 11 continues 2, which was
  // dropped; 12 continues 9 after its mark; 13 continues 12.
  std::vector<Link> links = {make(3, std::nullopt, 5), make(7, 9, 5),  make(9, std::nullopt, 1),
                             make(11, 2, 5),           make(12, 9, 5), make(13, 12, 6)};
  delete_self_reference_links(links, ps, 0, "OWN", 0);
  const bool want[] = {false, false, true, false, true, true};
  for (size_t i = 0; i < links.size(); ++i) EXPECT_EQ(links[i].delete_flg, want[i]) << i;
}

TEST(AbbreviationNotes, DefinitionsAndTheirScopes) {
  struct Case {
    std::string_view text;
    std::string_view name;
    ScopeType scope;
  };
  const Case cases[] = {
      {"以下「法」という。", "法", ScopeType::From},
      {"以下この条において「法」という。", "法", ScopeType::Single},
      {"以下第三条から第五条までにおいて「法」という。", "法", ScopeType::Multiple},
      {"以下次条及び第五条において「法」という。", "法", ScopeType::Multiple},
  };
  for (const Case& c : cases) {
    RyakuNmDef def;
    parse_ryaku_scope(c.text, def);
    EXPECT_EQ(def.ryaku_nm, c.name) << c.text;
    EXPECT_EQ(def.define_kind, 1) << c.text;
    EXPECT_EQ(def.scope_info.scope_type, c.scope) << c.text;
  }
  RyakuNmDef two;
  parse_ryaku_scope("以下次条及び第五条において「法」という。", two);
  EXPECT_EQ(two.scope_info.scope_list.size(), 2u);
  RyakuNmDef range;
  parse_ryaku_scope("以下第三条から第五条までにおいて「法」という。", range);
  ASSERT_EQ(range.scope_info.scope_list.size(), 1u);
  EXPECT_EQ(range.scope_info.scope_list[0].scope_text_from, "第三条");
  EXPECT_EQ(range.scope_info.scope_list[0].scope_text_to, "第五条");
}

}  // namespace
}  // namespace tovil_core
