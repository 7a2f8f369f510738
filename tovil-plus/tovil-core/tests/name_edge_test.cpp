// The name-index edge step and its agreement with the law-name walk on every
// index variant, for names whose characters share UTF-8 lead bytes.
#include <gtest/gtest.h>

#include "dictionary_test_util.h"
#include "halvren/str_util.h"
#include "tovil_core/dictionary_builder.h"
#include "tovil_core/exclude_words.h"
#include "tovil_core/law_name_trie.h"

namespace tovil_core {
namespace {

using namespace tovil_core::testing;

// Three 32-bit values packed by u32s; the tests use it for both node and edge records.
std::string record(uint32_t a, uint32_t b, uint32_t c) { return u32s({a, b, c}); }

// A node with the edges 会社法 → 1 and 民法 → 2 (sorted by first character).
struct TwoEdges {
  // As the assertions read them, the node's first two values give the first edge (0) and the edge
  // count (2). Each edge is target, label byte start and label byte length. So record(1, 0, 9) is
  // 会社法, three characters of three bytes, and record(2, 9, 6) is 民法 starting at byte 9.
  std::string node = record(0, 2, 0);
  std::string edges = record(1, 0, 9) + record(2, 9, 6);
  std::string labels = "会社法民法";
};

// Lookup goes by the first whole character of a label: 民 and 会 find their edges, and 刑 finds none.
TEST(FindNameEdge, FindsTheEdgeByFirstCharacter) {
  TwoEdges t;
  auto civil = find_name_edge(t.node, t.edges, t.labels, U'民');
  ASSERT_TRUE(civil.has_value());
  EXPECT_EQ(civil->target, 2u);
  EXPECT_EQ(civil->label, "民法");
  auto companies = find_name_edge(t.node, t.edges, t.labels, U'会');
  ASSERT_TRUE(companies.has_value());
  EXPECT_EQ(companies->target, 1u);
  EXPECT_FALSE(find_name_edge(t.node, t.edges, t.labels, U'刑').has_value());
  // 氏 shares 民's lead byte.
  EXPECT_FALSE(find_name_edge(t.node, t.edges, t.labels, U'氏').has_value());
}

// Any damaged record makes the whole lookup return none.
TEST(FindNameEdge, DamagedRecordsGiveNone) {
  TwoEdges t;
  // A node record cut to 11 bytes is not a whole record.
  EXPECT_FALSE(find_name_edge(t.node.substr(0, 11), t.edges, t.labels, U'民').has_value());
  // A node with zero edges.
  EXPECT_FALSE(find_name_edge(record(0, 0, 0), t.edges, t.labels, U'民').has_value());
  // The middle edge's label runs past the label bytes: none, although the
  // other edge would match.
  std::string long_label = record(1, 0, 9) + record(2, 9, 100);
  EXPECT_FALSE(find_name_edge(t.node, long_label, t.labels, U'会').has_value());
  // An empty label, and edges outside the edge table.
  EXPECT_FALSE(find_name_edge(record(0, 1, 0), record(1, 0, 0), t.labels, U'会').has_value());
  // A first edge of 5, beyond the two edges in the table.
  EXPECT_FALSE(find_name_edge(record(5, 1, 0), t.edges, t.labels, U'会').has_value());
  EXPECT_FALSE(find_name_edge(record(0xFFFFFFFF, 0xFFFFFFFF, 0), t.edges, t.labels, U'会').has_value());
  // A label that does not begin with a whole character.
  EXPECT_FALSE(find_name_edge(record(0, 1, 0), record(1, 1, 2), t.labels, U'会').has_value());
}

// Seven laws: three names start with 民, two with 会, one with 刑 and one with 法. Edges therefore
// share first characters, and 氏名 in the texts shares a lead byte with 民.
std::vector<Hourei> lead_byte_laws() {
  return {law_of("H129100010089", {name_of("H129100010089", "民法")}),
          law_of("H408100010109", {name_of("H408100010109", "民事訴訟法")}),
          law_of("H354100010004", {name_of("H354100010004", "民事執行法")}),
          law_of("H140100010045", {name_of("H140100010045", "刑法")}),
          law_of("H417100010086", {name_of("H417100010086", "会社法")}),
          law_of("H322100010035", {name_of("H322100010035", "会計法")}),
          law_of("H418100010078", {name_of("H418100010078", "法の適用に関する通則法")})};
}

// Keeps the opened image together with the view and trie built from it for the whole test.
struct Opened {
  std::shared_ptr<const DictionaryV2> image;
  DictionaryView view;
  TibboTrie trie;
  std::optional<std::vector<std::string>> ex;
};

// Builds the dictionary for one name index mode and opens its bytes. It then takes the view and
// builds the law-name trie from it, followed by the trie's root table.
Opened open_variant(NameIndexMode mode) {
  DictionaryBuildOptions opt;
  opt.name_index = mode;
  Opened o;
  auto image = DictionaryV2::open_bytes(build_dictionary(lead_byte_laws(), opt).value());
  EXPECT_TRUE(image.ok()) << (image.ok() ? "" : image.error().text());
  o.image = image.value();
  o.view = o.image->view().value();
  o.trie = std::move(build_law_name_trie(o.view, o.ex).value());
  o.trie.build_root_table();
  return o;
}

TEST(FindNameEdge, EveryIndexVariantFindsTheSameNames) {
  Opened variants[] = {open_variant(NameIndexMode::None), open_variant(NameIndexMode::V1),
                       open_variant(NameIndexMode::V2)};
  // Every label of the built indexes starts and ends on a character boundary.
  for (size_t v = 1; v < 3; ++v) {
    // Variant 0 is built with NameIndexMode::None, so only V1 and V2 have an index to check.
    const NameIndexView& idx = *variants[v].view.name_index();
    for (uint64_t e = 0; e < idx.edge_count; ++e) {
      std::string_view label = idx.edge(e).value().label;
      while (!label.empty()) {
        // Walking each label character by character fails if any step cannot decode a whole
        // character.
        std::optional<FirstChar> c = decode_first_char(label);
        ASSERT_TRUE(c.has_value()) << "edge " << e;
        label.remove_prefix(c->len);
      }
    }
  }
  // Full names, a prefix that names no law (民事法), a text starting with a character that shares 民's
  // lead byte (氏名), and single characters.
  const std::string texts[] = {"民法第一条", "民事訴訟法及び民事執行法", "民事法", "刑法と会計法と会社法", "法の適用に関する通則法",
                               "氏名", "会", "民"};
  for (const std::string& text : texts) {
    const uint64_t n = halvren::char_count(text);
    const std::vector<uint64_t> offsets = char_byte_offsets(text);
    // start runs to n inclusive, so an attempt at the very end is covered and offsets[n] is read.
    for (uint64_t start = 0; start <= n; ++start) {
      std::optional<NameMatch> want;
      for (size_t v = 0; v < 3; ++v) {
        LawNameSource src{&variants[v].trie, &variants[v].view, &variants[v].ex};
        std::optional<NameMatch> got = match_law_name_at(src, text, start);
        // Started from the character's byte offset: the same match.
        std::optional<NameMatch> from = match_law_name_from(src, text, offsets[start], start);
        ASSERT_EQ(from.has_value(), got.has_value()) << text << " at " << start << " variant " << v;
        if (from) {
          EXPECT_EQ(from->start_index, got->start_index) << text << " at " << start;
          EXPECT_EQ(from->end_index, got->end_index) << text << " at " << start;
          EXPECT_EQ(from->values, got->values) << text << " at " << start;
        }
        // Variant 0, without a name index, gives the reference; V1 and V2 must agree with it on
        // end_index and values.
        if (v == 0) {
          want = got;
          continue;
        }
        ASSERT_EQ(got.has_value(), want.has_value()) << text << " at " << start << " variant " << v;
        if (got) {
          EXPECT_EQ(got->end_index, want->end_index) << text << " at " << start;
          EXPECT_EQ(got->values, want->values) << text << " at " << start;
        }
      }
    }
  }
  LawNameSource v2{&variants[2].trie, &variants[2].view, &variants[2].ex};
  // 民事執行法 shares 民 with 民法 and 民事訴訟法; end_index 5 is the character count of the whole name.
  auto m = match_law_name_at(v2, "民事執行法", 0);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->end_index, 5u);
}

}  // namespace
}  // namespace tovil_core
