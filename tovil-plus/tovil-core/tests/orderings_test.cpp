/*
 * Checks the sorting helpers and the dictionary section helpers. The sorts order names by length,
 * links by offset and small keyed records by key. The section helpers turn directory entries into
 * sorted ranges, find overlaps, name section kinds and collect numbered preparation entries
 * against a running counter.
 */
#include <gtest/gtest.h>

#include "tovil_core/orderings.h"
#include "tovil_core/sections.h"

namespace tovil_core {
namespace {

// Only ryaku_nm is read by the sort; order tells equal names apart.
struct Def {
  std::string ryaku_nm;
  int order = 0;
};

TEST(Orderings, NameCharLen) {
  std::vector<Def> defs = {{"新法"}, {"特定法"}, {"ABC"}, {"ＡＢ"}, {"旧法"}, {""}};
  std::vector<const Def*> refs;
  for (const Def& d : defs) refs.push_back(&d);
  // Longer names come first by character count, not bytes: ABC has 3 bytes and ties 特定法 with 9.
  // Ties come out in ascending byte order of the name, as 新法, 旧法, ＡＢ show, and equal names keep
  // their input order.
  sort_by_name_char_len(refs);
  std::vector<std::string> got;
  for (const Def* d : refs) got.push_back(d->ryaku_nm);
  EXPECT_EQ(got, (std::vector<std::string>{"ABC", "特定法", "新法", "旧法", "ＡＢ", ""}));

  std::vector<Def> same = {{"法", 1}, {"法", 2}};
  std::vector<const Def*> same_refs = {&same[0], &same[1]};
  sort_by_name_char_len(same_refs);
  EXPECT_EQ(same_refs[0]->order, 1);
  std::vector<const Def*> none;
  sort_by_name_char_len(none);
  EXPECT_TRUE(none.empty());
}

TEST(Orderings, LinksAndPairs) {
  std::vector<Link> links(3);
  links[0].offset = 7;
  links[0].index = 0;
  links[1].offset = 3;
  links[1].index = 1;
  links[2].offset = 7;
  links[2].index = 2;
  // Sorted by offset; the two links at 7 keep their order, 0 before 2.
  stable_sort_links(links);
  EXPECT_EQ(links[0].index, 1u);
  EXPECT_EQ(links[1].index, 0u);
  EXPECT_EQ(links[2].index, 2u);

  // 法律, an empty word, 法令, 命令
  std::vector<FirstCharPair> pairs = {{0x6CD5, 0}, {0x6CD5, 2}, {0x547D, 3}};
  // Ordered by first character, then by the second field.
  sort_first_char_pairs(pairs);
  EXPECT_EQ(pairs, (std::vector<FirstCharPair>{{0x547D, 3}, {0x6CD5, 0}, {0x6CD5, 2}}));

  std::vector<std::pair<uint32_t, int>> roots = {{0x6CD5, 1}, {0x41, 2}};
  // Ordered by the u32 key, so the record with 0x41 comes first.
  sort_u32_keyed_records(roots);
  EXPECT_EQ(roots[0].second, 2);
}

// Directory entry with the offset, length and kind fields that collect_section_ranges reads.
struct DirEntry {
  uint64_t offset;
  uint64_t length;
  uint32_t kind;
};

TEST(Sections, RangesAndOverlap) {
  // Each entry becomes [offset, offset + length) with its kind, so {4096, 4096} gives [4096, 8192)
  // and {64, 4032} gives [64, 4096). The zero-length entry is dropped, leaving two ranges.
  std::vector<SectionRange> r = collect_section_ranges(std::vector<DirEntry>{{4096, 4096, 2}, {64, 4032, 1}, {9, 0, 3}});
  ASSERT_EQ(r.size(), 2u);
  sort_section_ranges(r);
  EXPECT_EQ(r[0], (SectionRange{64, 4096, 1}));
  EXPECT_EQ(r[1], (SectionRange{4096, 8192, 2}));
  // Ranges that only touch at 4096 do not overlap.
  EXPECT_FALSE(find_section_overlap(r));
  std::vector<SectionRange> o = collect_section_ranges(std::vector<DirEntry>{{64, 4032, 1}, {4095, 10, 5}});
  sort_section_ranges(o);
  // [64, 4096) and [4095, 4105) share byte 4095, and the kind of the later range, 5, is reported.
  EXPECT_EQ(find_section_overlap(o), 5u);
  EXPECT_TRUE(collect_section_ranges(std::vector<DirEntry>{{1, 0, 1}, {2, 0, 2}}).empty());
  EXPECT_FALSE(find_section_overlap({}));

  auto shared = vec_into_shared_slice(std::vector<DirEntry>{{1, 2, 3}});
  EXPECT_EQ(shared.use_count(), 1);
  EXPECT_EQ((*shared)[0].kind, 3u);
}

TEST(Sections, NamesAndTexts) {
  EXPECT_EQ(section_kind_name(1), "Metadata");
  EXPECT_EQ(section_kind_name(12), "NamePostings");
  EXPECT_FALSE(section_kind_name(0));
  EXPECT_FALSE(section_kind_name(13));
  EXPECT_EQ(mmap_failure_text("No such file or directory"), "failed to mmap dictionary: No such file or directory");
}

// collect_preparation_entries returns a variant: index 0 holds the entries, index 1 an error text.
// counter starts at 5 and the three entries are keyed 5, 6 and 7; collecting them moves counter to
// 8.
TEST(Sections, PreparationEntries) {
  PreparationSource source;
  uint64_t counter = 5;
  auto none = collect_preparation_entries(0, source, counter);
  ASSERT_EQ(none.index(), 0u);
  EXPECT_TRUE(std::get<0>(none).empty());

  for (uint64_t i = 0; i < 3; ++i) {
    PreparationEntry e;
    e.bytes = {static_cast<uint8_t>(i)};
    source.emplace_back(5 + i, e);
  }
  auto three = collect_preparation_entries(3, source, counter);
  ASSERT_EQ(three.index(), 0u);
  ASSERT_EQ(std::get<0>(three).size(), 3u);
  EXPECT_EQ(std::get<0>(three)[2].bytes[0], 2);
  EXPECT_EQ(counter, 8u);

  // With counter at 8, the call fails with kMissingPreparationEntries. An entry keyed 99, or one
  // keyed 8 with no value, also yields the error.
  auto dry = collect_preparation_entries(1, source, counter);
  ASSERT_EQ(dry.index(), 1u);
  EXPECT_EQ(std::get<1>(dry), kMissingPreparationEntries);
  source.emplace_back(99, PreparationEntry{});
  auto skewed = collect_preparation_entries(1, source, counter);
  EXPECT_EQ(skewed.index(), 1u);
  source.clear();
  source.emplace_back(8, std::nullopt);
  EXPECT_EQ(std::get<1>(collect_preparation_entries(1, source, counter)), kMissingPreparationEntries);
}

}  // namespace
}  // namespace tovil_core
