// The law-name walk over the three kinds of dictionary (no name index, a
// version-1 index, a version-2 index) must agree; the name index's own
// validation on crafted automatons.
#include <gtest/gtest.h>

#include <memory>

#include "dictionary_test_util.h"
#include "tovil_core/dictionary_builder.h"
#include "tovil_core/dictionary_v2.h"
#include "tovil_core/law_name_trie.h"

namespace tovil_core {
namespace {

using namespace tovil_core::testing;

// One dictionary opened with its trie, ready to walk.
struct Jurisdiction {
  std::shared_ptr<const DictionaryV2> image;
  DictionaryView view;
  TibboTrie trie;
  std::optional<std::vector<std::string>> ex_list;

  // Passes the trie, the view and the exclusion list by pointer for this one call only. start,
  // start_index and end_index count code points, not bytes: in 旧𠮷野法により, a walk from 1 ends at 4,
  // though 𠮷 alone takes four UTF-8 bytes.
  std::optional<NameMatch> match(std::string_view text, uint64_t start) const {
    LawNameSource src{&trie, &view, &ex_list};
    return match_law_name_at(src, text, start);
  }
};

// Builds a dictionary from laws with the given name-index mode and opens it from its bytes. It
// then builds a trie over the dictionary's names, leaving out the codes in ex_list.
std::unique_ptr<Jurisdiction> open(const std::vector<Hourei>& laws, NameIndexMode mode,
                                   std::optional<std::vector<std::string>> ex_list = std::nullopt) {
  DictionaryBuildOptions opt;
  opt.name_index = mode;
  auto bytes = build_dictionary(laws, opt);
  EXPECT_TRUE(bytes.ok());
  auto image = DictionaryV2::open_bytes(bytes.value());
  EXPECT_TRUE(image.ok()) << (image.ok() ? "" : image.error().text());
  auto j = std::make_unique<Jurisdiction>();
  j->image = image.value();
  j->view = j->image->view().value();
  // The same exclusion list is kept for every later walk. nullopt excludes nothing, just as an
  // empty list does.
  j->ex_list = std::move(ex_list);
  auto trie = build_law_name_trie(j->view, j->ex_list);
  EXPECT_TRUE(trie.ok());
  j->trie = std::move(trie.value());
  // The root table is built last because an insertion after it drops the table, as
  // TrieRootTableAndInsertAfterIt shows.
  j->trie.build_root_table();
  return j;
}

// No index, then each index version, so every case is checked against all three layouts.
constexpr NameIndexMode kModes[] = {NameIndexMode::None, NameIndexMode::V1, NameIndexMode::V2};

struct Expect {
  std::string text;
  uint64_t start;
  std::optional<uint64_t> end;  // none: no match
  // Each value pairs the law's position in the laws vector with the name's position in that law's
  // name list. For example, {1, 1} is the second 労働基準法 entry of the second law.
  std::vector<LawNameValue> values;
};

void check_all(const std::vector<Hourei>& laws, const std::vector<Expect>& cases,
               std::optional<std::vector<std::string>> ex_list = std::nullopt) {
  // A fresh dictionary is built for each mode, and the same cases must give the same match in all
  // of them.
  for (NameIndexMode mode : kModes) {
    auto j = open(laws, mode, ex_list);
    // Only NameIndexMode::None leaves the view without a name index.
    EXPECT_EQ(j->view.name_index().has_value(), mode != NameIndexMode::None);
    for (const Expect& e : cases) {
      SCOPED_TRACE(e.text + " @" + std::to_string(e.start) + " mode " + std::to_string(static_cast<int>(mode)));
      std::optional<NameMatch> m = j->match(e.text, e.start);
      // ASSERT returns from check_all at once when match presence differs, so *e.end is read only
      // when both a match and an expected end exist.
      ASSERT_EQ(m.has_value(), e.end.has_value());
      if (!m) continue;
      EXPECT_EQ(m->start_index, e.start);
      EXPECT_EQ(m->end_index, *e.end);
      EXPECT_EQ(m->values, e.values);
    }
  }
}

TEST(LawNameWalk, LongestNameWins) {
  const std::vector<Hourei> laws = {law_of("H129100010089", {name_of("H129100010089", "民法")}),
                                    law_of("H129100010090", {name_of("H129100010090", "民法典")})};
  // From 0, the longer 民法典 beats its prefix 民法. From 1, no name starts at 典, and from 3 the text
  // is used up. Empty text gives nothing. ああ民法の from 2 ends at 4. 民事 shares only its first
  // character with a name.
  check_all(laws, {
                      {"民法典第一条", 0, 3, {{1, 0}}},
                      {"民法典第一条", 1, std::nullopt, {}},
                      {"民法第三条", 0, 2, {{0, 0}}},
                      {"民法典", 3, std::nullopt, {}},
                      {"", 0, std::nullopt, {}},
                      {"ああ民法の", 2, 4, {{0, 0}}},
                      {"民事", 0, std::nullopt, {}},
                  });
  // With only 民法典 stored, 民法 is a path through the index but not a name, so 民法第三条 matches nothing.
  const std::vector<Hourei> only_long = {law_of("H129100010090", {name_of("H129100010090", "民法典")})};
  check_all(only_long, {{"民法第三条", 0, std::nullopt, {}}, {"民法典", 0, 3, {{0, 0}}}});
}

TEST(LawNameWalk, MatchingVariantsAndRepeatedNames) {
  const std::vector<Hourei> laws = {
      law_of("H408100010109", {name_of("H408100010109", "民事訴訟法", {"民訴法"})}),
      law_of("H322100010049", {name_of("H322100010049", "労働基準法"), name_of("H322100010049", "労働基準法")}),
      law_of("H999100010001", {}),
  };
  // The variant 民訴法 yields the same value as the full name. A name listed twice in one law yields
  // both entries. The law with no names adds nothing.
  check_all(laws, {
                      {"民訴法第百条", 0, 3, {{0, 0}}},
                      {"民事訴訟法", 0, 5, {{0, 0}}},
                      {"労働基準法", 0, 5, {{1, 0}, {1, 1}}},
                  });
}

TEST(LawNameWalk, ExclusionListFallsBackToShorterName) {
  // hou_cd_number_part is characters 4..8: "20001" for the long name's law.
  const std::vector<Hourei> laws = {law_of("H129100010089", {name_of("H129100010089", "民法")}),
                                    law_of("H129200010090", {name_of("H129200010090", "民法典")})};
  // Excluding 20001 removes 民法典, so the walk falls back to the shorter 民法 and ends at 2. An empty
  // list excludes nothing, so 民法典 wins again.
  check_all(laws, {{"民法典", 0, 2, {{0, 0}}}}, std::vector<std::string>{"20001"});
  check_all(laws, {{"民法典", 0, 3, {{1, 0}}}}, std::vector<std::string>{});
  // A code too short to have a number part is never left out.
  const std::vector<Hourei> short_code = {law_of("H12", {name_of("H12", "民法")})};
  check_all(short_code, {{"民法", 0, 2, {{0, 0}}}}, std::vector<std::string>{"H12"});
}

TEST(LawNameWalk, CharactersAboveTheBasicPlane) {
  const std::vector<Hourei> laws = {law_of("H100100010001", {name_of("H100100010001", "𠮷野法")}),
                                    law_of("H100100010002", {name_of("H100100010002", "吉野法")})};
  // 𠮷 counts as one character, so the match from 1 ends at 4. 吉野法 is a separate name with its own
  // value.
  check_all(laws, {{"旧𠮷野法により", 1, 4, {{0, 0}}}, {"吉野法", 0, 3, {{1, 0}}}});
}

TEST(LawNameWalk, RootOnlyIndexMatchesNothing) {
  const std::vector<Hourei> laws = {law_of("H100100010001", {})};
  for (NameIndexMode mode : {NameIndexMode::V1, NameIndexMode::V2}) {
    auto j = open(laws, mode);
    ASSERT_TRUE(j->view.name_index().has_value());
    // A law with no names leaves an index with just the root node and depth 0, which matches no
    // text.
    EXPECT_EQ(j->view.name_index()->node_count, 1u);
    EXPECT_EQ(j->view.name_index()->max_depth, 0u);
    EXPECT_FALSE(j->match("民法", 0).has_value());
  }
}

TEST(LawNameWalk, TrieRootTableAndInsertAfterIt) {
  TibboTrie trie;
  trie.insert("民法", {0, 0});
  trie.insert("𠮷野", {1, 0});
  trie.insert("", {9, 9});
  trie.build_root_table();
  ASSERT_TRUE(trie.has_root_table());
  ASSERT_NE(trie.root_child(U'民'), nullptr);
  ASSERT_NE(trie.root_child(U'𠮷'), nullptr);
  // 法 ends a name but begins none, so it is no root child before its own insertion.
  EXPECT_EQ(trie.root_child(U'法'), nullptr);
  EXPECT_EQ(trie.root_child(U'\U00020BB8'), nullptr);
  trie.insert("法", {2, 0});
  // An insertion after the table drops it, yet root_child still finds both the old and the new
  // children without the table.
  EXPECT_FALSE(trie.has_root_table());
  EXPECT_NE(trie.root_child(U'民'), nullptr);
  EXPECT_NE(trie.root_child(U'法'), nullptr);
}

// --- crafted automatons -----------------------------------------------------

struct Automaton {
  // These are the raw pieces that open_automaton writes into a name index section and the two
  // posting sections.
  uint16_t version = 1;
  std::vector<std::array<uint32_t, 3>> nodes;  // first edge, edge count, terminal
  // Each edge is a child node number and its label. open_automaton stores each label's offset and
  // length into one shared label blob.
  std::vector<std::tuple<uint32_t, std::string>> edges;
  // terminals and max_depth go into the header exactly as given, so a test can make them disagree
  // with the nodes.
  uint32_t terminals = 0;
  uint32_t max_depth = 0;
  std::string posting_offsets;
  std::string postings;
};

// Lays out the header, node table, edge table and labels in that order, and adds an empty dispatch
// table for version 2. Wraps the result in a dictionary with the remaining sections and returns
// "ok" or the open error's text.
std::string open_automaton(const Automaton& a) {
  std::string labels;
  std::string body;
  for (auto& n : a.nodes) body += u32s({n[0], n[1], n[2]});
  for (auto& [child, label] : a.edges) {
    body += u32s({child, static_cast<uint32_t>(labels.size()), static_cast<uint32_t>(label.size())});
    labels += label;
  }
  std::string s(kNameIndexMagic);
  // Each two-byte pad makes room for the set16 that follows it, at offsets 8 and 10.
  s += std::string(2, '\0');
  set16(s, 8, a.version);
  s += std::string(2, '\0');
  set16(s, 10, 40);
  // The counts follow in order: nodes, edges, terminals, maximum depth, label bytes, then dispatch
  // entries, which are nonzero only for version 2.
  s += u32s({static_cast<uint32_t>(a.nodes.size()), static_cast<uint32_t>(a.edges.size()), a.terminals, a.max_depth,
             static_cast<uint32_t>(labels.size()), a.version == 2 ? kDispatchEntries : 0, 0});
  s += body + labels;
  if (a.version == 2) s += std::string(size_t{4} * kDispatchEntries, '\0');
  // These sections are the same for every case, so results differ only by what the automaton puts
  // into sections 10, 11 and 12.
  std::vector<SectionSpec> sections = {
      {3, 1, u32s({0, 1})}, {4, 1, "A"}, {6, 1, u32s({0, 0, 0, 0, 0, 2, 2, 0})},
      {7, 1, u32s({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + u32s({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {8, 1, ""}, {10, 0, s}, {11, 0, a.posting_offsets}, {12, 0, a.postings}};
  auto r = DictionaryV2::open_bytes(assemble_dictionary(sections));
  return r.ok() ? "ok" : r.error().text();
}

// Root with edges "a" and "b", each to a terminal leaf.
Automaton two_leaves() {
  Automaton a;
  // The root (terminal 0) has two edges starting at edge 0. The leaves have no edges and are
  // terminals 1 and 2.
  a.nodes = {{0, 2, 0}, {2, 0, 1}, {2, 0, 2}};
  a.edges = {{1, "a"}, {2, "b"}};
  a.terminals = 2;
  a.max_depth = 1;
  // Three offsets bound the postings of two terminals, and each posting takes two 32-bit values.
  a.posting_offsets = u32s({0, 1, 2});
  a.postings = u32s({0, 0, 0, 1});
  return a;
}

// Each block changes one field of the valid two_leaves automaton and expects the error that change
// causes.
TEST(NameIndexValidation, CraftedAutomatons) {
  EXPECT_EQ(open_automaton(two_leaves()), "ok");

  {
    Automaton a = two_leaves();
    a.version = 2;  // a version-2 header needs 65536 dispatch entries, written here but empty
    EXPECT_EQ(open_automaton(a), "invalid dictionary: name root dispatch is incomplete");
  }
  {
    Automaton a = two_leaves();
    // Both edges now read "a", a duplicate that breaks the strict ordering.
    std::get<1>(a.edges[1]) = "a";
    EXPECT_EQ(open_automaton(a), "invalid dictionary: name index edges are not strictly sorted");
  }
  {
    Automaton a = two_leaves();
    // Node 1's only edge leads back to node 1, so node 2 is never reached.
    a.nodes = {{0, 1, 0}, {1, 1, 1}, {2, 0, 2}};
    a.edges = {{1, "a"}, {1, "b"}};
    a.max_depth = 2;
    EXPECT_EQ(open_automaton(a), "invalid dictionary: name index child or label is invalid");
  }
  {
    Automaton a = two_leaves();
    // Terminal 1 now has the empty range from 0 to 0.
    a.posting_offsets = u32s({0, 0, 2});
    EXPECT_EQ(open_automaton(a), "invalid dictionary: name terminal has no postings");
  }
  {
    Automaton a = two_leaves();
    // The deepest terminal is one edge down, so 2 disagrees with the nodes.
    a.max_depth = 2;
    EXPECT_EQ(open_automaton(a), "invalid dictionary: name index maximum depth does not match");
  }
  {
    Automaton a = two_leaves();
    a.postings = u32s({0, 0, 0, 2});
    EXPECT_EQ(open_automaton(a), "invalid dictionary: name posting is out of bounds");
  }
  {
    Automaton a = two_leaves();
    // The last offset stops at 1, leaving the second posting outside every range.
    a.posting_offsets = u32s({0, 1, 1});
    EXPECT_EQ(open_automaton(a), "invalid dictionary: orphan name postings exist");
  }
  {
    Automaton a = two_leaves();
    // Both leaves now claim terminal 1.
    a.nodes[2][2] = 1;
    EXPECT_EQ(open_automaton(a), "invalid dictionary: name terminal index is invalid");
  }
  {
    Automaton a = two_leaves();
    std::get<1>(a.edges[1]) = "\xE6";
    EXPECT_EQ(open_automaton(a), "invalid dictionary: indexed law name is not UTF-8");
  }
}

TEST(NameIndexValidation, HeaderFieldsOfTheWrongVersion) {
  DictionaryBuildOptions opt;
  for (NameIndexMode mode : {NameIndexMode::V1, NameIndexMode::V2}) {
    opt.name_index = mode;
    std::string b = build_dictionary(sample_laws(), opt).value();
    // For each version, the test writes the other version's dispatch count into the same header
    // field open_automaton fills. It then redigests, so only the header check can fail.
    const size_t at = get64(b, entry_at(entry_of(b, SectionKind::NameAutomaton)) + 8);
    set32(b, at + 32, mode == NameIndexMode::V1 ? kDispatchEntries : 0);
    redigest(b);
    auto r = DictionaryV2::open_bytes(b);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "invalid dictionary: name index header fields are invalid");
  }
}

// The decoder returns the code point and its byte length. Every bad input, the empty one included,
// gives nullopt.
TEST(NameIndexValidation, DecodeFirstChar) {
  EXPECT_EQ(decode_first_char("法")->ch, U'法');
  EXPECT_EQ(decode_first_char("𠮷")->len, 4u);
  for (std::string_view bad : {std::string_view(""), std::string_view("\x80"), std::string_view("\xC0\xAF"),
                               std::string_view("\xED\xA0\x80"), std::string_view("\xF4\x90\x80\x80"),
                               std::string_view("\xE6\xB3")}) {
    EXPECT_FALSE(decode_first_char(bad).has_value());
  }
}

}  // namespace
}  // namespace tovil_core
