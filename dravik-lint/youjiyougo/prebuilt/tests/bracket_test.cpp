/*
 * Tests the bracket checks of the prebuilt linter at two levels. bracket_scan takes rule tokens
 * and returns the index of the token to report, or nothing. decode_compiled_rules accepts or
 * refuses a main-rules blob holding a recursive bracket message, depending on its name and the
 * pairs it names.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "youjiyougo_prebuilt/prebuilt_linter.h"

namespace youjiyougo_prebuilt {
namespace {

// With the last argument true, tokens between 「 and 」 are not counted, but an unclosed 「 counts
// nothing, so {「,（} reports the paren at 1. A close with no open is reported, so {）,あ,（} gives 0.
// Inner opens pair first, so {（,あ,（,い,）} reports the outer one at 0. Only whole tokens count, so
// the single token （（ gives nothing.
TEST(BracketScan, RoundBracketsWithQuotesSkipped) {
  struct Case {
    std::vector<std::string> tokens;
    std::optional<std::size_t> report;
  };
  const std::vector<Case> cases = {
      {{"（", "あ", "）"}, std::nullopt},
      {{"（", "あ", "（", "い", "）"}, 0},
      {{"（", "）", "（"}, 2},
      {{"）", "あ", "（"}, 0},
      {{"「", "（", "」"}, std::nullopt},
      {{"「", "（"}, 1},
      {{"（", "」", "「", "）"}, std::nullopt},
      {{"（（"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bracket_scan(testing::rule_tokens(c.tokens), "（", "）", true), c.report)
        << ::testing::PrintToString(c.tokens);
  }
}

TEST(BracketScan, CornerQuotesAreCountedThemselves) {
  // Without quote skipping the corner quotes are the pair itself, and a close before any open is
  // reported at 0.
  EXPECT_EQ(bracket_scan(testing::rule_tokens({"」", "「"}), "「", "」", false), std::optional<std::size_t>(0));
  EXPECT_EQ(bracket_scan(testing::rule_tokens({"「", "「", "」"}), "「", "」", false), std::optional<std::size_t>(0));
  EXPECT_EQ(bracket_scan(testing::rule_tokens({"「", "あ", "」"}), "「", "」", false), std::nullopt);
}

// The bracket contract: the shapes the recogniser accepts and refuses.
std::string load(const testing::BlobBuilder& b) {
  auto r = decode_compiled_rules(b.bytes, false);
  return r.ok() ? "ok" : r.error();
}

// Nodes: 0 words(open, close), 1 quotes 「」, 2 LineStart, 3 Sequence[0, 5],
// 4 LogicalNot(3), 5 Choice[3, 1] (the recursion), 6 LogicalAnd[4, 2].
testing::BlobBuilder bracket_blob(const std::string& name, std::vector<std::string> pair,
                                  std::vector<std::string> quotes) {
  testing::BlobBuilder b;
  b.header().u32(7).words(pair).words(quotes).byte(0).byte(3).list({0, 5}).byte(6).u32(3).byte(2).list({3, 1});
  b.byte(5).list({4, 2});
  b.u32(1).message(name, 6, "QsXv9203, x", true, {});
  return b.u32(0).u32(0).list({0});
}

TEST(BracketRecognition, ContractShapes) {
  const std::string contract = " no longer matches the recursive bracket contract required by prebuilt";
  // Acceptance follows the name: the round-bracket message needs 「」 as its quotes, the 「」-named
  // message takes any quote pair, and the 〔〕-named message refuses a round pair.
  EXPECT_EQ(load(bracket_blob("丸括弧チェック（新１）", {"（", "）"}, {"「", "」"})), "ok");
  EXPECT_EQ(load(bracket_blob("丸括弧チェック（新１）", {"（", "）"}, {"「", "『"})),
            "message 丸括弧チェック（新１）" + contract);
  EXPECT_EQ(load(bracket_blob("鉤括弧チェック", {"「", "」"}, {"x", "y"})), "ok");
  EXPECT_EQ(load(bracket_blob("亀甲括弧チェック〔新１〕", {"（", "）"}, {"「", "」"})),
            "message 亀甲括弧チェック〔新１〕" + contract);
  // Any other name goes to the ordinary classification, which cannot lower the recursion.
  EXPECT_EQ(load(bracket_blob("括弧チェック", {"（", "）"}, {"「", "」"})),
            "message 括弧チェック cannot be lowered to the prebuilt-rule evaluator");
}

}  // namespace
}  // namespace youjiyougo_prebuilt
