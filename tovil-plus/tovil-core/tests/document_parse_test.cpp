// The abbreviation pass, the paragraph pass and the cached form of a
// paragraph's abbreviation definitions, over the real Japanese engine.
#include <gtest/gtest.h>

#include "jp_engine.h"
#include "tovil_core/document_parse.h"
#include "tovil_core/engine.h"
#include "tovil_core/paragraph_parser.h"
#include "tovil_core/paragraph_split.h"

namespace tovil_core {
namespace {

// Every test in this file shares the one Japanese engine that jp_engine returns.
const EngineState& engine() { return tovil_test::jp_engine(); }

// Prepared and parsed paragraphs of `lines`, keyed by the structure pass
// when `own` is given.
struct DocRun {
  // `state` is declared before `out`, so it is built from the engine before the constructor body
  // below fills it.
  DocumentParseState state{engine()};
  std::vector<ParagraphContent> out;
  // With `own` set, position keys are assigned before preparation; paragraphs are prepared in
  // order, and a returned value would mean preparation failed.
  DocRun(std::vector<ParagraphContent> ps, std::optional<std::string> own) {
    if (own) ParagraphParser::create(engine().config.jititai_list, "JP", 0)->assign_keys(ps);
    reset_document_parse_state(state, own, 5080401, 0);
    for (auto& p : ps) EXPECT_FALSE(prepare_ryaku_definitions(state, std::move(p)).has_value());
  }
  // The state is moved into the parse, so tests read run.state only before calling parse.
  void parse() {
    auto r = parse_document_paragraphs(std::move(state));
    // An ASSERT in a void member returns early, leaving `out` empty when the parse stops.
    ASSERT_TRUE(std::holds_alternative<std::vector<ParagraphContent>>(r));
    out = std::get<std::vector<ParagraphContent>>(std::move(r));
  }
};

// In these tests each newline-separated line becomes one paragraph; three lines give paragraphs 0,
// 1 and 2.
std::vector<ParagraphContent> lines(const std::string& text) { return split_text_paragraphs(text); }

// Both .at and std::get throw instead of reading past the list or into a non-text paragraph.
const std::vector<Link>& links_at(const std::vector<ParagraphContent>& ps, size_t i) {
  return std::get<TextParagraph>(ps.at(i)).link_info_list;
}

std::string civil_code() { return tovil_test::code_of("明治二十九年法律第八十九号"); }

TEST(AbbreviationPass, DefinitionsFlagsAndDeletedShells) {
  // Paragraph 0 defines 法, paragraph 1 is a deleted article with its note, and paragraph 2 is
  // plain text.
  DocRun run(lines("民法（明治二十九年法律第八十九号。以下「法」という。）及び民法\n第二条　削除〔平成十年〕\n本文"),
          std::nullopt);
  const auto& defs = run.state.ryaku_definitions;
  ASSERT_GE(defs.size(), 2u);
  size_t named = 0;
  // Counts only definitions that carry an abbreviation, since the unnamed ones also land in this
  // list.
  for (const RyakuDefinition& d : defs) named += d.ryaku_nm.empty() ? 0 : 1;
  EXPECT_EQ(named, 1u);
  EXPECT_EQ(defs[0].ryaku_nm, "法");
  EXPECT_EQ(defs[0].scope_info.scope_type, ScopeType::From);
  EXPECT_EQ(defs[0].link.hou_cd, civil_code());
  EXPECT_TRUE(run.state.paragraph_infos[0].ryaku_define1);
  EXPECT_TRUE(run.state.paragraph_infos[1].deleted_shell);
  EXPECT_TRUE(std::get<TextParagraph>(run.state.paragraph_infos[1].paragraph).link_info_list.empty());
  // Every paragraph counts as fresh here because nothing came from a cache.
  EXPECT_EQ(run.state.fresh_paragraphs, (std::vector<uint64_t>{0, 1, 2}));
}

TEST(AbbreviationPass, HeadingChain) {
  // Chapter headings sit at 0 and 2 and articles at 1 and 3, so the headings link to each other
  // and each article points back to the heading above it.
  DocRun run(lines("第一章　総則\n第一条　目的\n第二章　雑則\n第二条　雑則"), std::string("OWN"));
  const auto& ps = run.state.paragraph_infos;
  EXPECT_FALSE(ps[0].prev_hss_index.has_value());
  EXPECT_EQ(ps[0].next_hss_index, 2u);
  EXPECT_EQ(ps[2].prev_hss_index, 0u);
  EXPECT_EQ(ps[1].hss_index, 0u);
  EXPECT_EQ(ps[3].hss_index, 2u);
}

TEST(ParagraphPass, AbbreviationUsedInALaterParagraph) {
  DocRun run(lines("民法（明治二十九年法律第八十九号。以下「法」という。）の特例\n法第五条の規定"), std::nullopt);
  run.parse();
  const auto& later = links_at(run.out, 1);
  auto it = std::find_if(later.begin(), later.end(), [](const Link& l) { return l.link_type == LinkType::HouNmRyaku; });
  ASSERT_NE(it, later.end());
  EXPECT_EQ(it->hou_cd, civil_code());
  // The abbreviation 法 opens the second paragraph, so its link starts at offset 0.
  EXPECT_EQ(it->offset, 0u);
}

TEST(ParagraphPass, OwnLawReferencesAndTheirTargets) {
  DocRun run(lines("第一条　目的\n第二条　前条の規定及び第九十九条の規定\n２　同条第一項の"), std::string("OWN"));
  run.parse();
  const auto& art2 = links_at(run.out, 1);
  // 前条 names article 1 of the document's own law; 第九十九条 does not exist here.
  ASSERT_EQ(art2.size(), 1u);
  EXPECT_EQ(art2[0].hou_cd, "OWN");
  EXPECT_EQ(art2[0].jtt_cd, "JP");
  const auto k = halvren::TibboPosKey::from_key(art2[0].poskey_from);
  // The 前条 in article 2 resolves to article 1, read back from the link's source position key.
  EXPECT_EQ(std::get<halvren::TibboPosKeyDetailJkgEx>(k.key_info).jkg.jou_oya, 1u);
}

TEST(ParagraphPass, SupplementaryParagraphsGetNoPositionLinks) {
  DocRun run(lines("第一条　本文\n第二条　本文\n附　則\nこの法律は民法（明治二十九年法律第八十九号）第三条及び前条による。"),
             std::string("OWN"));
  run.parse();
  ASSERT_EQ(run.out.size(), 4u);
  ASSERT_EQ(halvren::soz_bunrui_of_key(std::get<TextParagraph>(run.out[3]).poskey), "s");
  const auto& links = links_at(run.out, 3);
  ASSERT_EQ(links.size(), 1u);  // the law with its number; no article, no 前条
  EXPECT_EQ(links[0].link_type, LinkType::HouNmHatsurei);
  EXPECT_EQ(links[0].hou_cd, civil_code());
  EXPECT_EQ(halvren::TibboPosKey::from_key(links[0].poskey_from).soz_bunrui, "A");
}

TEST(ParagraphPass, TableIntroductionIsCarriedToFollowingTables) {
  std::vector<ParagraphContent> ps;
  // This text ends with the phrase introducing a table, which the parse flags as hyo_keisyo and
  // carries into the tables after it.
  ps.push_back(TextParagraph{"", "この規定の適用については、次の表の上欄に掲げる民法", {}, 0});
  CellGroup table;
  table.tr_list.push_back(Tr{CellType::Td, {Cell{"民法第三条", {}, 0, 1, 1, 1}, Cell{"第四条", {}, 0, 2, 1, 1}}});
  ps.push_back(table);
  // The same table is pushed twice, so both tables must receive the carried introduction.
  ps.push_back(table);
  // A text paragraph after the tables, whose link must not be flagged as carried.
  ps.push_back(TextParagraph{"", "民法の規定", {}, 0});
  DocRun run(std::move(ps), std::nullopt);
  run.parse();
  const auto& intro = links_at(run.out, 0);
  ASSERT_EQ(intro.size(), 1u);
  EXPECT_TRUE(intro[0].hyo_keisyo);
  EXPECT_FALSE(links_at(run.out, 3).at(0).hyo_keisyo);
  // The column-1 cell is parsed from its start; the column-2 cell without a
  // law name from the earlier passes is left alone.
  for (size_t t : {1u, 2u}) {
    const auto& row = std::get<CellGroup>(run.out[t]).tr_list.at(0);
    ASSERT_EQ(row.cell_list[0].link_info_list.size(), 1u) << t;
    const Link& l = row.cell_list[0].link_info_list[0];
    EXPECT_EQ(l.hou_cd, civil_code());
    // The expected length 5 equals the character count of 民法第三条.
    EXPECT_EQ(l.length, 5u);
    EXPECT_TRUE(row.cell_list[1].link_info_list.empty());
  }
}

TEST(CachedDefinitions, RoundTripAndFingerprint) {
  DocRun run(lines("民法（明治二十九年法律第八十九号。以下この条において「法」という。）"), std::nullopt);
  std::vector<const RyakuDefinition*> named;
  for (const RyakuDefinition& d : run.state.ryaku_definitions) {
    if (!d.ryaku_nm.empty()) named.push_back(&d);
  }
  ASSERT_EQ(named.size(), 1u);
  auto bytes = write_cached_ryaku_definitions(named);
  ASSERT_TRUE(std::holds_alternative<std::vector<uint8_t>>(bytes));
  auto& data = std::get<std::vector<uint8_t>>(bytes);
  // The 4-byte length prefix and an 8-byte count come before the single record.
  EXPECT_EQ(data.size(), 4 + 8 + ryaku_definition_cache_size(*named[0]));
  // When its second argument is true, the loader accepts extra bytes after the definitions.
  data.push_back(0xAB);  // the prepared links would follow
  auto back = load_cached_ryaku_definitions(data, true);
  ASSERT_TRUE(std::holds_alternative<std::vector<RyakuDefinition>>(back));
  const auto& defs = std::get<std::vector<RyakuDefinition>>(back);
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].ryaku_nm, "法");
  EXPECT_EQ(defs[0].scope_info, named[0]->scope_info);
  EXPECT_EQ(defs[0].link, named[0]->link);
  EXPECT_EQ(ryaku_definitions_fingerprint({&defs[0]}), ryaku_definitions_fingerprint(named));
  RyakuDefinition changed = defs[0];
  changed.scope_info.scope_list.at(0).scope_text = "この章";
  EXPECT_NE(ryaku_definitions_fingerprint({&changed}), ryaku_definitions_fingerprint(named));
  // Empty input with the flag off loads as an empty list.
  EXPECT_TRUE(std::get<std::vector<RyakuDefinition>>(load_cached_ryaku_definitions({}, false)).empty());
}

TEST(CachedDefinitions, BrokenBytesStopTheRequest) {
  DocRun run(lines("民法（明治二十九年法律第八十九号。以下「法」という。）"), std::nullopt);
  std::vector<const RyakuDefinition*> named = {&run.state.ryaku_definitions.at(0)};
  const auto good = std::get<std::vector<uint8_t>>(write_cached_ryaku_definitions(named));
  // Counts as stopped only a ParseStopped with this exact message.
  auto stopped = [](const std::vector<uint8_t>& data) {
    auto r = load_cached_ryaku_definitions(data, true);
    return std::holds_alternative<ParseStopped>(r) &&
           std::get<ParseStopped>(r).message == kCachedAbbreviationsBroken;
  };
  // Two bytes cannot hold even the 4-byte length prefix.
  EXPECT_TRUE(stopped({1, 2}));                                         // no length
  EXPECT_TRUE(stopped(std::vector<uint8_t>(good.begin(), good.end() - 1)));  // cut short
  std::vector<uint8_t> many = good;
  // Bytes 4 and 5 are the low bytes of the little-endian count: 0xB8 + 0x0B × 256 = 3000, while
  // only one record follows.
  many[4] = 0xB8;  // count 3000, one record
  many[5] = 0x0B;
  EXPECT_TRUE(stopped(many));
  std::vector<uint8_t> bad_tag = good;
  // Skips the 4-byte prefix, the 8-byte count, two more 8-byte fields and the jtt_cd bytes,
  // landing on the byte the test overwrites with 7.
  const size_t tag_at = 4 + 8 + 8 + 8 + run.state.ryaku_definitions[0].jtt_cd.size();
  bad_tag[tag_at] = 7;
  EXPECT_TRUE(stopped(bad_tag));
}

TEST(CachedDefinitions, ContextCheckAgainstTheCache) {
  const std::string text = "民法（明治二十九年法律第八十九号。以下「法」という。）";
  DocRun first(lines(text), std::nullopt);
  CachedPreparation cached;
  for (const RyakuDefinition& d : first.state.ryaku_definitions) {
    if (!d.ryaku_nm.empty()) cached.definitions.push_back(d);
  }
  // Flag bit 0x01 is ryaku_define1, which the defining paragraph sets.
  cached.flags = 1;  // ryaku_define1
  DocumentParseState state(engine());
  reset_document_parse_state(state, std::nullopt, 5080401, 0);
  // Set to true before each call, because the check is whether preparation clears it.
  state.context_unchanged = true;
  ParagraphContent previous = TextParagraph{"", "old text", {}, 0};
  ASSERT_FALSE(prepare_ryaku_definitions(state, TextParagraph{"", text, {}, 0}, &cached, &previous).has_value());
  EXPECT_TRUE(state.context_unchanged);
  // Renaming the cached definition makes it differ from what the text defines, so preparation must
  // clear the flag.
  cached.definitions[0].ryaku_nm = "別名";
  state.context_unchanged = true;
  ASSERT_FALSE(prepare_ryaku_definitions(state, TextParagraph{"", text, {}, 0}, &cached, &previous).has_value());
  EXPECT_FALSE(state.context_unchanged);
}

}  // namespace
}  // namespace tovil_core
