// Load-time analyses through their public effects (filters via internal
// header, indexes and flags via the decoded rule set).
#include <gtest/gtest.h>

#include <functional>

#include "../src/analyses.h"
#include "test_support.h"

namespace youjiyougo_prebuilt {
namespace {

using testing::BlobBuilder;

// Records a test failure for a rejected blob and returns null, so callers can stop with
// ASSERT_TRUE.
std::shared_ptr<const CompiledRuleSet> load(const BlobBuilder& b, bool preprocess) {
  auto r = decode_compiled_rules(b.bytes, preprocess);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : nullptr;
}

// Renders each literal as "S:text" for surface literals or "F<selector>:text" for feature
// literals, keeping the filter's order.
std::vector<std::string> literal_texts(const CandidateFilter& f) {
  std::vector<std::string> out;
  for (const auto& l : f.literals) out.push_back((l.feature ? "F" + std::to_string(l.selector) + ":" : "S:") + l.text);
  return out;
}

TEST(CandidateFilters, Shapes) {
  // 0 words(a,b) 1 words(c) 2 Choice[0,1] 3 ModeWrapper(2, Contains) 4 LineStart 5 Sequence[4,0]
  // 6 Repeat(1, min 0) 7 Sequence[6,0] 8 words(x,y,z) 9 class(pos=名詞, pos1=一般) 10 LogicalAnd[8,9]
  // 11 class with relation 12 Choice[11,1] 13 Sequence[11,1]
  BlobBuilder b;
  b.header().u32(14).words({"a", "b"}).words({"c"}).byte(2).list({0, 1}).byte(7).u32(2).byte(1).byte(0);
  b.byte(3).list({4, 0}).byte(4).u32(1).u32(0).u32(kUnbounded).byte(3).list({6, 0}).words({"x", "y", "z"});
  b.klass({{0, "名詞"}, {1, "一般"}}).byte(5).list({8, 9}).klass({{0, "名詞"}}, true).byte(2).list({11, 1});
  // After the nodes come zero messages, zero phrases, zero conversions and an empty selection,
  // which the preprocess load accepts.
  b.byte(3).list({11, 1}).u32(0).u32(0).u32(0).list({});
  auto rules = load(b, true);
  ASSERT_TRUE(rules);
  const auto& n = rules->nodes;
  // A Choice gathers the literals of both branches.
  EXPECT_EQ(literal_texts(candidate_filter(n, 2, MatchMode::Exact)), (std::vector<std::string>{"S:a", "S:b", "S:c"}));
  const CandidateFilter contains = candidate_filter(n, 3, MatchMode::Exact);
  // Contains mode yields no usable literal, so the filter is unconstrained.
  EXPECT_TRUE(contains.unconstrained);
  EXPECT_TRUE(contains.literals.empty());
  // A line-start anchor followed by node 0 contributes only node 0's words and cannot match empty.
  const CandidateFilter head = candidate_filter(n, 5, MatchMode::Exact);
  EXPECT_FALSE(head.nullable);
  EXPECT_EQ(literal_texts(head), (std::vector<std::string>{"S:a", "S:b"}));
  // The min-0 repeat may be skipped, so node 1's literals come first and node 0's follow.
  EXPECT_EQ(literal_texts(candidate_filter(n, 7, MatchMode::Exact)), (std::vector<std::string>{"S:c", "S:a", "S:b"}));
  EXPECT_EQ(literal_texts(candidate_filter(n, 10, MatchMode::Exact)), (std::vector<std::string>{"F1:一般"}));
  // The class with a relation flag is not live. A Choice drops that branch, and a Sequence that
  // starts with it is not live either.
  EXPECT_FALSE(candidate_filter(n, 11, MatchMode::Exact).live);
  EXPECT_EQ(literal_texts(candidate_filter(n, 12, MatchMode::Exact)), (std::vector<std::string>{"S:c"}));
  EXPECT_FALSE(candidate_filter(n, 13, MatchMode::Exact).live);
}

TEST(Lowering, ConvertLayers) {
  // 0 words(a) 1 words(b) 2 Sequence[0,1] 3 ConvertLayer(2) 4 ConvertLayer(0)
  BlobBuilder b;
  b.header().u32(5).words({"a"}).words({"b"}).byte(3).list({0, 1});
  b.byte(8).u32(2).u32(1).str("pos").byte(0).str("N").byte(8).u32(0).u32(1).str("pos").byte(0).str("N");
  b.u32(0).u32(0).u32(0).list({});
  auto rules = load(b, true);
  ASSERT_TRUE(rules);
  // A conversion over a sequence lowers to the sequence's own steps without capture per step. Over
  // a single symbol it becomes one step on the layer node itself, captured step by step.
  auto over_sequence = lower_to_linear(rules->nodes, 3);
  ASSERT_TRUE(over_sequence);
  EXPECT_FALSE(over_sequence->capture_by_steps);
  ASSERT_EQ(over_sequence->steps.size(), 2u);
  EXPECT_EQ(over_sequence->steps[0].node, 0u);
  EXPECT_EQ(over_sequence->steps[1].node, 1u);
  auto over_symbol = lower_to_linear(rules->nodes, 4);
  ASSERT_TRUE(over_symbol);
  EXPECT_TRUE(over_symbol->capture_by_steps);
  ASSERT_EQ(over_symbol->steps.size(), 1u);
  EXPECT_EQ(over_symbol->steps[0].node, 4u);
}

TEST(ConvertTrie, MostConditionsThenLowestNumber) {
  BlobBuilder b;
  // No nodes, messages or phrases. Three conversion entries follow, each written as a condition
  // count, (selector, value) pairs, a target selector and a value.
  b.header().u32(0).u32(0).u32(0).u32(3);
  b.u32(1).u32(0).str("名詞").u32(0).str("N");
  b.u32(1).u32(0).str("名詞").u32(0).str("X");                       // same path: the first keeps it
  b.u32(2).u32(1).str("代名詞").u32(0).str("名詞").u32(0).str("ND");  // conditions out of selector order
  b.list({});
  auto rules = load(b, true);
  ASSERT_TRUE(rules);
  auto noun = testing::rule_tokens({"本"}, "名詞");
  // A plain noun meets only the shared one-condition path, so lookup returns entry 0.
  EXPECT_EQ(lookup_convert(*rules, noun[0]), std::optional<std::uint32_t>(0));
  auto tokens = testing::tokens_of({{"これ", "名詞"}});
  auto features = *tokens[0].features;
  features[1] = "代名詞";
  tokens[0].features = std::make_shared<const std::vector<std::string>>(features);
  // Setting the second feature to 代名詞 meets both conditions of entry 2, which wins over entry 0 by
  // having more conditions.
  EXPECT_EQ(lookup_convert(*rules, to_rule_token(tokens[0])), std::optional<std::uint32_t>(2));
  EXPECT_FALSE(lookup_convert(*rules, testing::rule_tokens({"。"}, "記号")[0]));
}

TEST(RuleIndexes, WhereMessagesAreFiled) {
  // 0 words(a,b) 1 class(pos=EOS) 2 Choice[0,1] 3 LogicalNot(0) 4 LineStart 5 LogicalAnd[3,4]
  // 6 Sequence[1, 0]
  BlobBuilder b;
  b.header().u32(7).words({"a", "b"}).klass({{0, "EOS"}}).byte(2).list({0, 1}).byte(6).u32(0).byte(0);
  b.byte(5).list({3, 4}).byte(3).list({1, 0});
  b.u32(5);
  b.message("words", 0, "QsXv0001", false, {"a", "b"});
  b.message("head", 0, "QsXv0002", false, {"a", "b"}, true);
  b.message("eos", 6, "QsXv0003", true, {});
  b.message("choice", 2, "QsXv0004", true, {});
  b.message("negation", 5, "QsXv0005", false, {"a"});
  // No phrases or conversions; the KEIHYO selection is message 4, then message 0.
  b.u32(0).u32(0).list({4, 0});
  auto rules = load(b, false);
  ASSERT_TRUE(rules);
  const RuleIndex& idx = rules->rule_index;
  // Word-led messages are filed under each surface word. The head-marked message and the
  // negation-led one go to the start list, the class-led one goes under selector 0 with value EOS,
  // and the Choice with a class branch goes to the always list.
  EXPECT_EQ(idx.surface.at("a"), (IdList{0, 1}));
  EXPECT_EQ(idx.surface.at("b"), (IdList{0, 1}));
  EXPECT_EQ(idx.start, (IdList{1, 4}));
  ASSERT_EQ(idx.feature.size(), 1u);
  EXPECT_EQ(idx.feature[0].first, 0u);
  EXPECT_EQ(idx.feature[0].second.at("EOS"), (IdList{2}));
  EXPECT_EQ(idx.always, (IdList{3}));
  EXPECT_EQ(rules->messages[4].fast.kind, FastMessage::Kind::LeadingNegation);

  // The view keeps only selected messages, numbered by selection position: message 4 becomes 0 and
  // message 0 becomes 1. selection_order maps each main message to its position, or to kNoMessage.
  const KeihyoView& view = keihyo_view(*rules);
  EXPECT_EQ(&view, &keihyo_view(*rules));  // built once
  EXPECT_EQ(view.index.start, (IdList{4}));
  EXPECT_EQ(view.index.surface.at("a"), (IdList{0}));
  EXPECT_TRUE(view.index.always.empty());
  EXPECT_EQ(view.selection_order, (std::vector<std::uint32_t>{1, kNoMessage, kNoMessage, kNoMessage, 0}));
}

TEST(RuleIndexes, SharingFlagsAndWordOrder) {
  // 0 words(4) 1 words(5) 2 Sequence[0,1] ; messages: two over node 2, one over node 1
  BlobBuilder b;
  b.header().u32(3).words({"d", "c", "b", "a"}).words({"e", "dd", "d", "", "b"}).byte(3).list({0, 1});
  b.u32(3).message("x", 2, "Q", false, {"d"}).message("y", 2, "Q", false, {"d"}).message("z", 1, "Q", false, {"e"});
  b.u32(0).u32(0).list({0});
  auto rules = load(b, false);
  ASSERT_TRUE(rules);
  // Node 2 is the pattern of two messages, so its result is memoised; node 0 is not.
  EXPECT_TRUE(rules->memo[2]);
  EXPECT_FALSE(rules->memo[0]);
  EXPECT_TRUE(rules->slots[1].has_value());  // referenced by node 2 and by message z
  EXPECT_FALSE(rules->slots[0].has_value());
  EXPECT_TRUE(rules->nodes[0].sorted.empty());
  // Node 1's words in byte order are "", "b", "d", "dd", "e", which are entries 3, 4, 2, 1 and 0.
  EXPECT_EQ(rules->nodes[1].sorted, (std::vector<std::uint32_t>{3, 4, 2, 1, 0}));
  EXPECT_TRUE(rules->messages[2].fast.words_all_in_symbol);
}

TEST(RuleIndexes, WordSymbolIndex) {
  // The empty word sets has_empty_word. One-character words, duplicates kept, go to single_chars
  // in sorted order. Longer words are indexed by their first character, so "あい" at entry 2 is the
  // only one indexed.
  const WordSymbolIndex idx = build_word_symbol_index({"", "あ", "あい", "い", "あ"});
  EXPECT_TRUE(idx.has_empty_word);
  EXPECT_EQ(idx.single_chars, (std::vector<char32_t>{U'あ', U'あ', U'い'}));
  EXPECT_EQ(idx.by_first_char.at(U'あ'), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(idx.by_first_char.size(), 1u);
}

}  // namespace
}  // namespace youjiyougo_prebuilt
