/*
 * Tests the compiled matcher directly on small rule sets written byte by byte with BlobBuilder and
 * decoded as preprocess rules. It covers node evaluation at line ends and with zero-width nodes,
 * word symbol modes, the per-line symbol cache and its generation counter, token merging and
 * feature assignment, the nesting bound, and a graph whose shared nodes double the paths at each
 * level. Each evaluation first needs reset_match_workspace, sized by the rule set's slot count and
 * the token count, since the workspace holds the symbol cache and the depth flag.
 */
#include <gtest/gtest.h>

#include <functional>

#include "test_support.h"
#include "youjiyougo_prebuilt/matcher.h"
#include "youjiyougo_prebuilt/prebuilt_linter.h"

namespace youjiyougo_prebuilt {
namespace {

using testing::BlobBuilder;
using testing::rule_tokens;

// A preprocess-shaped blob holding just the given nodes (no rules).
std::shared_ptr<const CompiledRuleSet> nodes_only(std::uint32_t count, const std::function<void(BlobBuilder&)>& nodes,
                                                  std::vector<std::uint32_t> phrase_patterns = {}) {
  // Writes the node count, lets the caller append exactly that many nodes, then phrase patterns
  // each with a summary, and decodes with the preprocess flag; on a decode error it records a
  // failure and returns null, which each test checks with ASSERT_TRUE.
  BlobBuilder b;
  b.header().u32(count);
  nodes(b);
  b.u32(0).u32(static_cast<std::uint32_t>(phrase_patterns.size()));
  for (auto p : phrase_patterns) b.u32(p).summary(false, false, {"x"});
  b.u32(0).list({});
  auto r = decode_compiled_rules(b.bytes, true);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : nullptr;
}

TEST(CompiledMatcher, RepeatAtTheEndOfTheTokens) {
  // 0 words(あ), 1 Repeat(0, min 0), 2 Repeat(0, min 1)
  auto rules = nodes_only(3, [](BlobBuilder& b) {
    b.words({"あ"}).byte(4).u32(0).u32(0).u32(kUnbounded).byte(4).u32(0).u32(1).u32(kUnbounded);
  });
  ASSERT_TRUE(rules);
  MatchWorkspace ws;
  const auto tokens = rule_tokens({"い", "あ"});
  reset_match_workspace(ws, rules->slot_count, tokens.size());
  // Position 2 equals the token count: a repeat with minimum 0 matches nothing there, with no span
  // and next left at 2.
  MatchOutcome zero = evaluate_node(*rules, 1, tokens, 2, MatchMode::Exact, ws);
  EXPECT_TRUE(zero.matched);
  EXPECT_FALSE(zero.has_span);
  EXPECT_EQ(zero.next, 2u);
  MatchOutcome one = evaluate_node(*rules, 2, tokens, 2, MatchMode::Exact, ws);
  // With minimum 1 the repeat fails at the end; the span fields still read 1..2 though has_span is
  // false.
  EXPECT_FALSE(one.matched);
  EXPECT_FALSE(one.has_span);
  EXPECT_EQ(one.span_start, 1u);
  EXPECT_EQ(one.span_end, 2u);
  // From position 1 the single あ meets minimum 1 and the match ends at 2.
  MatchOutcome run = evaluate_node(*rules, 2, tokens, 1, MatchMode::Exact, ws);
  EXPECT_TRUE(run.matched);
  EXPECT_EQ(run.next, 2u);
}

TEST(CompiledMatcher, NodesThatDoNotAdvance) {
  // 0 words(あ), 1 LogicalAnd[] , 2 Repeat(1, min 1), 3 LineStart, 4 Sequence[3, 0], 5 LogicalNot(0)
  auto rules = nodes_only(6, [](BlobBuilder& b) {
    b.words({"あ"}).byte(5).list({}).byte(4).u32(1).u32(1).u32(kUnbounded).byte(0).byte(3).list({3, 0}).byte(6).u32(0);
  });
  ASSERT_TRUE(rules);
  MatchWorkspace ws;
  const auto tokens = rule_tokens({"あ", "い"});
  reset_match_workspace(ws, rules->slot_count, tokens.size());
  // The repeated body, an empty LogicalAnd, matches without consuming, and the repeat stops with
  // next still 0 instead of looping.
  MatchOutcome still = evaluate_node(*rules, 2, tokens, 0, MatchMode::Exact, ws);
  EXPECT_TRUE(still.matched);
  EXPECT_EQ(still.next, 0u);
  // LineStart consumes nothing, so the span covers only the あ at 0..1.
  MatchOutcome seq = evaluate_node(*rules, 4, tokens, 0, MatchMode::Exact, ws);
  EXPECT_TRUE(seq.matched);
  EXPECT_TRUE(seq.has_span);
  EXPECT_EQ(seq.span_start, 0u);
  EXPECT_EQ(seq.span_end, 1u);
  // At position 2, past the last token, the negation of あ matches and next moves one further, to
  // 3.
  MatchOutcome past = evaluate_node(*rules, 5, tokens, 2, MatchMode::Exact, ws);
  EXPECT_TRUE(past.matched);
  EXPECT_EQ(past.next, 3u);
}

// Builds a one-node rule set and copies out its word node, for calling test_symbol on a single
// token.
Node word_node(std::vector<std::string> words) {
  BlobBuilder b;
  b.header().u32(1).words(std::move(words)).u32(0).u32(0).u32(0).list({});
  auto r = decode_compiled_rules(b.bytes, true);
  EXPECT_TRUE(r.ok());
  return r.value()->nodes[0];
}

TEST(CompiledMatcher, WordSymbolModes) {
  struct Case {
    std::vector<std::string> words;
    std::string surface;
    MatchMode mode;
    bool expected;
  };
  // NotCovered is true only when the words leave part of a nonempty surface uncovered: abab is
  // fully tiled by ab, while aba leaves an a. Contains needs some word inside the surface, and the
  // empty word is inside every one. Exact needs a word equal to the surface.
  const std::vector<Case> cases = {
      {{"ab"}, "abab", MatchMode::NotCovered, false},
      {{"ab"}, "aba", MatchMode::NotCovered, true},
      {{"ab"}, "", MatchMode::NotCovered, false},
      {{"あ", "いう"}, "あいう", MatchMode::NotCovered, false},
      {{"あ", "いう"}, "あえ", MatchMode::NotCovered, true},
      {{"x", ""}, "なに", MatchMode::Contains, true},
      {{"い", "うえ"}, "あうえ", MatchMode::Contains, true},
      {{"い", "うえ"}, "あう", MatchMode::Contains, false},
      {{"a", "b", "c", "d", "e", "f"}, "e", MatchMode::Exact, true},
      {{"a", "b", "c", "d", "e", "f"}, "g", MatchMode::Exact, false},
  };
  for (const Case& c : cases) {
    const Node n = word_node(c.words);
    EXPECT_EQ(test_symbol(n, rule_tokens({c.surface})[0], c.mode), c.expected)
        << ::testing::PrintToString(c.words) << " " << c.surface;
  }
  const Node n = word_node({"あ", "いう"});
  auto ranges = symbol_match_ranges(n, rule_tokens({"あえ"}), 0, MatchMode::NotCovered);
  ASSERT_TRUE(ranges);
  EXPECT_EQ(*ranges, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}}));
}

TEST(CompiledMatcher, SymbolCacheIsPerLine) {
  // The word symbol is referenced twice, so it has a cache slot.
  auto rules = nodes_only(2, [](BlobBuilder& b) { b.words({"あ"}).byte(3).list({0, 0}); });
  ASSERT_TRUE(rules);
  // A word symbol used twice gets a cache slot, checked here before the cache layout is read.
  ASSERT_TRUE(rules->slots[0].has_value());
  MatchWorkspace ws;
  const auto tokens = rule_tokens({"あ", "い"});
  reset_match_workspace(ws, rules->slot_count, tokens.size());
  EXPECT_TRUE(test_symbol_cached(*rules, 0, tokens, 0, MatchMode::Exact, ws));
  // The cache holds three bytes per token and slot; token 0 in slot s starts at (0 + 2 × s) × 3
  // for this two-token line.
  const std::size_t at = (0 + tokens.size() * *rules->slots[0]) * 3;
  // A stored true is generation × 2 + 1 and a stored false is generation × 2, so entries from
  // earlier generations never read as current.
  EXPECT_EQ(ws.symbol_cache[at], ws.generation * 2 + 1);
  // A stored answer is taken as it stands, however the token changed.
  ws.symbol_cache[at] = static_cast<std::uint8_t>(ws.generation * 2);
  EXPECT_FALSE(test_symbol_cached(*rules, 0, tokens, 0, MatchMode::Exact, ws));
  reset_match_workspace(ws, rules->slot_count, tokens.size());
  EXPECT_TRUE(test_symbol_cached(*rules, 0, tokens, 0, MatchMode::Exact, ws));
}

TEST(CompiledMatcher, GenerationWraps) {
  MatchWorkspace ws;
  reset_match_workspace(ws, 1, 2);
  ws.symbol_cache.assign(6, 0xFF);
  ws.generation = 126;
  // From 126 the generation steps to 127 without clearing, so the old 0xFF bytes stay. The next
  // step wraps to 1 and zeroes all six bytes (one slot × two tokens × three), since 128 × 2 + 1 =
  // 257 would not fit in a byte.
  reset_match_workspace(ws, 1, 2);
  EXPECT_EQ(ws.generation, 127);
  EXPECT_EQ(ws.symbol_cache[0], 0xFF);
  reset_match_workspace(ws, 1, 2);
  EXPECT_EQ(ws.generation, 1);
  EXPECT_EQ(ws.symbol_cache, std::vector<std::uint8_t>(6, 0));
}

TEST(CompiledMatcher, MergeAndAssign) {
  auto base = testing::tokens_of({{"a", "名詞"}, {"b", "名詞"}, {"c", "名詞"}, {"d", "名詞"}, {"e", "名詞"},
                                  {"f", "名詞"}, {"g", "名詞"}});
  std::vector<RuleToken> tokens;
  for (const auto& t : base) tokens.push_back(to_rule_token(t));
  // Merges tokens 2 up to 6, exclusive, into one token cdef: feature entries 6 and 8 take the
  // merged surface, entry 0 keeps the part of speech, and the offsets run from token 2 to byte 6,
  // each letter being one byte.
  auto merged = merge_rule_tokens(tokens, 2, 6);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->surface_text(), "cdef");
  EXPECT_EQ((*merged->features)[6], "cdef");
  EXPECT_EQ((*merged->features)[8], "cdef");
  EXPECT_EQ((*merged->features)[0], "名詞");
  EXPECT_EQ(merged->char_offset, 2u);
  EXPECT_EQ(merged->byte_start, 2u);
  EXPECT_EQ(merged->byte_end, 6u);
  EXPECT_EQ((*tokens[2].features)[6], "c");  // the shared list is copied, not changed
  // An empty range and a range past the seven tokens give nothing.
  EXPECT_FALSE(merge_rule_tokens(tokens, 3, 3));
  EXPECT_FALSE(merge_rule_tokens(tokens, 5, 8));
  RuleToken t = tokens[0];
  // Feature 9 is the surface, so assigning it changes surface_text.
  assign_token_feature(t, 9, std::string_view("z"));
  EXPECT_EQ(t.surface_text(), "z");
  const auto before = t.features;
  // Assigning index 12 leaves the feature list pointer as it was.
  assign_token_feature(t, 12, std::string_view("z"));
  EXPECT_EQ(t.features, before);
  // feature_value reads the assigned N while the shared list still holds 名詞, so the assignment is
  // kept outside that list.
  assign_token_feature(t, 0, std::string_view("N"));
  EXPECT_EQ(feature_value(t, 0), std::optional<std::string_view>("N"));
  EXPECT_EQ((*t.features)[0], "名詞");
}

TEST(CompiledMatcher, NestingIsBounded) {
  // A Choice whose only alternative is itself.
  auto rules = nodes_only(1, [](BlobBuilder& b) { b.byte(2).list({0}); });
  ASSERT_TRUE(rules);
  MatchWorkspace ws;
  const auto tokens = rule_tokens({"あ"});
  reset_match_workspace(ws, rules->slot_count, tokens.size());
  // A Choice whose alternative is itself recurses until the depth bound: the result is no match
  // with depth_exceeded set, evaluate_capturing fails the same way, and only a reset clears the
  // flag.
  EXPECT_FALSE(evaluate_node(*rules, 0, tokens, 0, MatchMode::Exact, ws).matched);
  EXPECT_TRUE(ws.depth_exceeded);
  EXPECT_FALSE(evaluate_capturing(*rules, 0, tokens, 0, MatchMode::Exact, ws).matched);
  reset_match_workspace(ws, rules->slot_count, tokens.size());
  EXPECT_FALSE(ws.depth_exceeded);
}

}  // namespace
}  // namespace youjiyougo_prebuilt

namespace youjiyougo_prebuilt {
namespace {

// Node k (k < depth) is Choice[k+1, k+1]; the last node is a word symbol.
// Walked naively, the graph has 2^depth paths.
std::vector<std::uint8_t> doubling_blob(std::uint32_t depth, bool preprocess) {
  // Each of the depth Choice nodes lists the next node twice, so 200 levels give 2^200 paths while
  // the blob grows linearly; the last node matches x or y.
  BlobBuilder b;
  b.header().u32(depth + 1);
  for (std::uint32_t k = 0; k < depth; ++k) b.byte(2).list({k + 1, k + 1});
  b.words({"x", "y"});
  if (preprocess) {
    b.u32(0).u32(0).u32(0).list({});
  } else {
    // The main form adds one message on node 0 and one phrase summary.
    b.u32(1).message("m", 0, "QsXv0001, m", true, {});
    b.u32(1).u32(0).summary(true, false, {});  // a main-rules phrase: analysed, never run
    b.u32(0).list({0});
  }
  return b.bytes;
}

TEST(Bounds, SharedGraphsLoadInLinearTimeAndEvaluationStops) {
  // Decoding must not walk each path; the message gets no fast kind but does get a linear form.
  auto main = decode_compiled_rules(doubling_blob(200, false), false);
  ASSERT_TRUE(main.ok()) << main.error();
  EXPECT_EQ(main.value()->messages[0].fast.kind, FastMessage::Kind::None);
  ASSERT_TRUE(main.value()->messages[0].linear.has_value());
  auto pre = decode_compiled_rules(doubling_blob(1, true), true);
  ASSERT_TRUE(pre.ok()) << pre.error();
  auto pair = std::make_shared<BuiltinRuleSets>();
  pair->main = main.value();
  pair->preprocess = pre.value();
  auto linter = new_prebuilt_linter_over(pair, RuleVariant::JBN);
  // z matches neither word, so every path is tried until evaluation hits its bound, and the line
  // fails with kEvaluationBoundText instead of giving items.
  auto r = linter->evaluate_line(testing::tokens_of({{"z", "名詞"}}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), kEvaluationBoundText);
  // A matching token is found on the first path and never hits the bound.
  auto hit = linter->evaluate_line(testing::tokens_of({{"x", "名詞"}}));
  ASSERT_TRUE(hit.ok()) << hit.error().display_text();
  ASSERT_EQ(hit.value().size(), 1u);
  EXPECT_EQ(hit.value()[0].word, "x");
}

}  // namespace
}  // namespace youjiyougo_prebuilt
