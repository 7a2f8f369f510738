// Preparation with cached paragraph entries: the byte form of an entry, the
// restore of its links, and the context check through the heading chain,
// over the real Japanese engine.
#include <gtest/gtest.h>

#include "common/log/filter.h"
#include "common/log/log.h"
#include "jp_engine.h"
#include "tovil_core/document_prepare.h"
#include "tovil_core/link_cache.h"
#include "tovil_core/paragraph_parser.h"
#include "tovil_core/paragraph_split.h"

namespace tovil_core {
namespace {

const EngineState& engine() { return tovil_test::jp_engine(); }

const DocumentOptions kOptions{0, std::string("OWN"), 5080401};

std::vector<ParagraphContent> keyed(const std::string& text) {
  std::vector<ParagraphContent> ps = split_text_paragraphs(text);
  ParagraphParser::create(engine().config.jititai_list, "JP", 0)->assign_keys(ps);
  return ps;
}

PreparedParagraphs prepare(std::vector<ParagraphContent> ps, const std::vector<ParagraphReuse>& reuse, bool shape) {
  auto r = prepare_document(engine(), kOptions, std::move(ps), reuse, shape);
  EXPECT_TRUE(std::holds_alternative<PreparedParagraphs>(r));
  return std::get<PreparedParagraphs>(std::move(r));
}

// Every paragraph of `now` offered the entry and paragraph at its place in
// `before` (same paragraph count), as an unchanged chunk would.
std::vector<ParagraphReuse> offers(const PreparedParagraphs& before, const std::vector<ParagraphContent>& old,
                                   bool reusable) {
  std::vector<ParagraphReuse> out(old.size());
  for (const auto& [i, entry] : before.entries) out[i] = {&entry, &old[i], reusable};
  return out;
}

TEST(PreparationEntry, ByteForm) {
  // No links, no definitions: empty data.
  PreparedParagraphs plain = prepare(split_text_paragraphs("本文のみ"), {}, false);
  ASSERT_EQ(plain.entries.size(), 1u);
  EXPECT_TRUE(plain.entries[0].second.data.empty());
  EXPECT_EQ(plain.entries[0].second.flags, 0);
  // Definitions and links: the u32 length, the definitions, then the links.
  PreparedParagraphs defining =
      prepare(split_text_paragraphs("民法（明治二十九年法律第八十九号。以下「法」という。）の特例"), {}, false);
  const PreparationEntry& e = defining.entries[0].second;
  EXPECT_EQ(e.flags & kPrepHasAbbreviations, kPrepHasAbbreviations);
  EXPECT_EQ(e.flags & 0x01, 0x01);  // ryaku_define1
  auto cached = cached_preparation(e);
  ASSERT_TRUE(std::holds_alternative<CachedPreparation>(cached));
  ASSERT_EQ(std::get<CachedPreparation>(cached).definitions.size(), 1u);
  EXPECT_EQ(std::get<CachedPreparation>(cached).definitions[0].ryaku_nm, "法");
  auto part = entry_link_part(e);
  ASSERT_TRUE(std::holds_alternative<std::span<const uint8_t>>(part));
  CacheReader r(std::get<std::span<const uint8_t>>(part));
  auto links = read_link_vec_cache(r);
  ASSERT_TRUE(links.ok());
  EXPECT_TRUE(links.value() ==
              std::get<TextParagraph>(defining.state.paragraph_infos[0].paragraph).link_info_list);
  EXPECT_EQ(r.remaining(), 0u);
  // A table of 2 rows of 3 cells with links in one cell: 6, five zero counts.
  CellGroup table;
  for (int row = 0; row < 2; ++row) {
    Tr tr;
    for (int c = 0; c < 3; ++c) tr.cell_list.push_back(Cell{row == 1 && c == 2 ? "民法の特例" : "欄", {}, 0, 1, 1, 1});
    table.tr_list.push_back(tr);
  }
  PreparedParagraphs tabled = prepare({table}, {}, false);
  const std::vector<uint8_t>& data = tabled.entries[0].second.data;
  CacheReader t(data);
  CacheError err;
  uint64_t v = 0;
  ASSERT_TRUE(t.u64(v, err));
  EXPECT_EQ(v, 6u);
  for (int k = 0; k < 5; ++k) {
    ASSERT_TRUE(t.u64(v, err));
    EXPECT_EQ(v, 0u);
  }
  auto cell_links = read_link_vec_cache(t);
  ASSERT_TRUE(cell_links.ok());
  EXPECT_EQ(cell_links.value().size(), 1u);
  // Restoring puts the links back and clears those of an empty part.
  PreparedParagraphs again = prepare({table}, {}, false);
  auto& cells = std::get<CellGroup>(again.state.paragraph_infos[0].paragraph);
  cells.tr_list[1].cell_list[2].link_info_list.clear();
  cells.tr_list[0].cell_list[0].link_info_list.push_back(Link{});
  EXPECT_FALSE(restore_prepared_links(again.state, {{0, &tabled.entries[0].second}}).has_value());
  EXPECT_TRUE(cells.tr_list[0].cell_list[0].link_info_list.empty());
  EXPECT_EQ(cells.tr_list[1].cell_list[2].link_info_list.size(), 1u);
  // Broken bytes are an internal error, not a crash.
  PreparationEntry broken = tabled.entries[0].second;
  broken.data.resize(9);
  EXPECT_TRUE(restore_prepared_links(again.state, {{0, &broken}}).has_value());
}

TEST(PreparationReuse, UnchangedDocumentReusesEveryParagraph) {
  const std::string text = "第一章　総則\n第一条　民法（明治二十九年法律第八十九号。以下「法」という。）\n第二章　雑則\n第二条　法第九十条";
  const std::vector<ParagraphContent> old = keyed(text);
  PreparedParagraphs first = prepare(old, {}, false);
  ASSERT_EQ(first.entries.size(), 4u);
  PreparedParagraphs second = prepare(keyed(text), offers(first, old, true), true);
  EXPECT_TRUE(second.state.context_unchanged);
  EXPECT_TRUE(second.entries.empty());
  EXPECT_EQ(second.reused.size(), 4u);
  size_t named = 0;
  for (const RyakuDefinition& d : second.state.ryaku_definitions) named += d.paragraph_idx == 1 && d.ryaku_nm == "法";
  EXPECT_EQ(named, 1u);
  EXPECT_EQ(second.state.paragraph_infos[2].prev_hss_index, 0u);
  EXPECT_EQ(second.state.paragraph_infos[3].hss_index, 2u);
}

TEST(PreparationReuse, HeadingChainChangesClearTheContext) {
  const std::string text = "第一章　総則\n第一条　目的\n第二章　雑則\n第二条　雑則";
  const std::vector<ParagraphContent> old = keyed(text);
  PreparedParagraphs first = prepare(old, {}, false);
  // A changed paragraph that keeps its chain place keeps the context.
  std::vector<ParagraphReuse> reuse = offers(first, old, true);
  reuse[1].reusable = false;
  PreparedParagraphs same = prepare(keyed(text), reuse, true);
  EXPECT_TRUE(same.state.context_unchanged);
  EXPECT_EQ(same.entries.size(), 1u);
  // The second heading became an article: the first heading's cache expected
  // the next heading at index 2.
  const std::string moved = "第一章　総則\n第一条　目的\n第三条　雑則\n第二条　雑則";
  reuse = offers(first, old, true);
  reuse[2].reusable = false;
  PreparedParagraphs changed = prepare(keyed(moved), reuse, true);
  EXPECT_FALSE(changed.state.context_unchanged);
  // A new definition in a changed paragraph clears it too.
  const std::string defining = "第一章　総則\n第一条　民法（明治二十九年法律第八十九号。以下「法」という。）\n第二章　雑則\n第二条　雑則";
  reuse = offers(first, old, true);
  reuse[1].reusable = false;
  PreparedParagraphs defined = prepare(keyed(defining), reuse, true);
  EXPECT_FALSE(defined.state.context_unchanged);
}

struct PInfoCounter final : kovo::log::EventObserver {
  size_t count = 0;
  void on_event(const kovo::log::EventView& e) override {
    if (e.target == "tovil_core::parser" && e.level == kovo::log::Level::Debug && e.message.starts_with("p_info = "))
      ++count;
  }
};

// The selective parse logs each selected paragraph four times, and only
// when debug logging of its target is on.
TEST(SelectiveParse, DebugRecordsOfEachParagraph) {
  PreparedParagraphs doc = prepare(keyed("第一条　民法の特例\n第二条　前条の規定\n第三条　雑則"), {}, false);
  auto counter = std::make_shared<PInfoCounter>();
  auto previous = kovo::log::set_event_observer(counter);
  auto parsed = parse_selected_paragraphs(doc.state, {{1, 2}});
  ASSERT_TRUE(std::holds_alternative<std::vector<ParagraphContent>>(parsed));
  EXPECT_EQ(std::get<std::vector<ParagraphContent>>(parsed).size(), 2u);
  EXPECT_EQ(counter->count, 0u);
  kovo::log::install_filter(*kovo::log::Filter::parse("info,tovil_core::parser=debug"));
  parsed = parse_selected_paragraphs(doc.state, {{1, 2}});
  kovo::log::install_filter(kovo::log::Filter::defaults());
  kovo::log::set_event_observer(previous);
  EXPECT_EQ(counter->count, 8u);
}

}  // namespace
}  // namespace tovil_core
