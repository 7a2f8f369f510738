/*
 * Tests the two voice checkers on lines built from hand-made tokens. Table cases check which
 * phrases each checker reports under agent particles, sentence ends and the aggressive flag.
 * Further cases check message text, character spans and level, and that repeated calls keep
 * appending to the same output.
 */
#include <gtest/gtest.h>

#include "dravik_lint_core/testing/line_builder.h"
#include "voice_lint/voice_linters.h"

namespace voice_lint {
namespace {

using dravik_lint_core::LintItem;
using dravik_lint_core::LintLevel;
using dravik_lint_core::LintSpan;
using dravik_lint_core::VoiceLintOutput;
using dravik_lint_core::testing::make_line;
using dravik_lint_core::testing::output_of;
using dravik_lint_core::testing::run_linter;
using dravik_lint_core::testing::Tok;

// surface(f0, f1, f6) as the analyser gives them.
Tok tok(std::string surface, std::string f0, std::string f1 = "*", std::string f6 = "*") {
  // Only the first, second and seventh fields are set and the rest are "*", giving nine fields so
  // that every feature-count guard passes.
  return {surface, {f0, f1, "*", "*", "*", "*", f6, "*", "*"}};
}

const Tok kKitei = tok("規定", "名詞", "サ変接続");
const Tok kSa = tok("さ", "動詞", "自立", "する");
const Tok kReru = tok("れる", "動詞", "接尾", "れる");
const Tok kRe = tok("れ", "動詞", "接尾", "れる");
const Tok kMashi = tok("まし", "助動詞");
const Tok kTa = tok("た", "助動詞");
const Tok kKaka = tok("書か", "動詞", "自立", "書く");
const Tok kNiyori = tok("により", "助詞", "格助詞");
const Tok kNiyotte = tok("によって", "助詞", "格助詞");
const Tok kKuten = tok("。", "記号", "句点");
const Tok kKeiyaku = tok("契約", "名詞", "サ変接続");
const Tok kWo = tok("を", "助詞", "格助詞");
const Tok kTeiketsu = tok("締結", "名詞", "サ変接続");
const Tok kSuru = tok("する", "動詞", "自立", "する");
const Tok kHou = tok("法", "名詞", "一般");
const Tok kKou = tok("甲", "名詞", "一般");

// A null output gives an empty list, so cases without findings compare against {}.
std::vector<std::string> words(const VoiceLintOutput* out) {
  std::vector<std::string> w;
  if (out) {
    for (const LintItem& i : *out) w.push_back(i.word);
  }
  return w;
}

TEST(VoiceTest, PassiveCases) {
  struct Case {
    std::string name;
    std::vector<Tok> toks;
    bool aggressive;
    std::vector<std::string> want;
  };
  // "auxiliary first" is empty because the auxiliary has no token before it. "after a non-verb" is
  // empty because 甲 is a noun, even when aggressive.
  const std::vector<Case> cases = {
      {"サ変 passive", {kKitei, kSa, kReru}, false, {"規定される"}},
      {"サ変 passive with により", {kNiyori, kKitei, kSa, kReru}, false, {"規定される"}},
      {"chain of auxiliaries", {kKitei, kSa, kRe, kMashi, kTa}, false, {"規定されました"}},
      {"plain verb, no agent", {kKaka, kReru}, false, {}},
      {"plain verb after により", {kHou, kNiyori, kKaka, kReru}, false, {"書かれる"}},
      {"plain verb after によって", {kHou, kNiyotte, kKaka, kReru}, false, {"書かれる"}},
      {"plain verb, aggressive", {kKaka, kReru}, true, {"書かれる"}},
      {"agent in an earlier sentence", {kNiyori, kKuten, kKaka, kReru}, false, {}},
      {"agent before a 。 surface", {kNiyori, tok("。", "記号", "一般"), kKaka, kReru}, false, {}},
      {"auxiliary first", {kReru, kKitei}, true, {}},
      {"after a non-verb", {kKou, kReru}, true, {}},
  };
  for (const Case& c : cases) {
    PassiveVoiceLinter l(c.aggressive);
    auto r = run_linter(l, {{make_line(c.toks)}});
    ASSERT_FALSE(r.error.has_value());
    const auto* out = output_of(r, &dravik_lint_core::LintOutputs::passive_voice);
    EXPECT_EQ(words(out), c.want) << c.name;
    // Without findings the optional member stays unset rather than holding an empty list.
    if (c.want.empty()) {
      EXPECT_FALSE(r.outputs.passive_voice.has_value()) << c.name;
    }
  }
}

TEST(VoiceTest, PassiveMessagesAndSpans) {
  PassiveVoiceLinter l(true);
  // Each inner list is its own block, so the second item's span has block index 1. 書かれる spans
  // characters 0..4.
  auto r = run_linter(l, {{make_line({kKou, tok("は", "助詞", "係助詞"), kKitei, kSa, kReru})},
                          {make_line({kKaka, kReru})}});
  const auto* out = output_of(r, &dravik_lint_core::LintOutputs::passive_voice);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ((*out)[0].message, "受動態「規定される」が使われています。能動態「規定する」への変更を検討してください。");
  // 甲 and は take characters 0 and 1, so the five characters of 規定される run from 2 to 7.
  EXPECT_EQ((*out)[0].span, (LintSpan{0, 2, 7}));
  EXPECT_EQ((*out)[0].level, LintLevel::Info);
  EXPECT_EQ((*out)[0].name, "passive_voice");
  EXPECT_FALSE((*out)[0].replaceTo.has_value());
  EXPECT_EQ((*out)[1].message, "受動態「書かれる」が使われています。能動態「書く」への変更を検討してください。");
  EXPECT_EQ((*out)[1].span, (LintSpan{1, 0, 4}));
}

TEST(VoiceTest, ActiveCases) {
  struct Case {
    std::string name;
    std::vector<Tok> toks;
    std::vector<std::string> want;
  };
  // The active checker advances one token at a time and does not skip a chain. In the last case,
  // 契約する is therefore also reported, because the same sentence has an earlier を.
  const std::vector<Case> cases = {
      {"object and サ変 + する", {kKeiyaku, kWo, kTeiketsu, kSuru}, {"締結する"}},
      {"chain after する", {kKeiyaku, kWo, kTeiketsu, tok("し", "動詞", "自立", "する"), kTa}, {"締結した"}},
      {"no を", {kKeiyaku, kTeiketsu, kSuru}, {}},
      {"を in an earlier sentence", {kKeiyaku, kWo, kKuten, kTeiketsu, kSuru}, {}},
      {"passive construction", {kKeiyaku, kWo, kTeiketsu, kSa, kReru}, {}},
      {"two findings in one line", {kKeiyaku, kWo, kTeiketsu, kSuru, kKeiyaku, kSuru}, {"締結する", "契約する"}},
  };
  for (const Case& c : cases) {
    ActiveVoiceLinter l;
    auto r = run_linter(l, {{make_line(c.toks)}});
    ASSERT_FALSE(r.error.has_value());
    EXPECT_EQ(words(output_of(r, &dravik_lint_core::LintOutputs::active_voice)), c.want) << c.name;
  }
  ActiveVoiceLinter l;
  auto r = run_linter(l, {{make_line({kKeiyaku, kWo, kTeiketsu, kSuru})}});
  const auto* out = output_of(r, &dravik_lint_core::LintOutputs::active_voice);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ((*out)[0].message, "能動態「締結する」が使われています。文脈に応じて受動態「締結される」も検討できます。");
  // 契約を takes characters 0 to 2, so 締結する spans 3 to 7.
  EXPECT_EQ((*out)[0].span, (LintSpan{0, 3, 7}));
}

TEST(VoiceTest, BothKindsAndRepeatsStayInTheOutput) {
  PassiveVoiceLinter passive(false);
  ActiveVoiceLinter active;
  dravik_lint_core::LintContext ctx;
  // The サ変 passive needs no agent, so even the non-aggressive checker finds 規定される. The active
  // checker finds 締結する, which gives one item of each kind per pass.
  auto line = make_line({kKeiyaku, kWo, kTeiketsu, kSuru, kKitei, kSa, kReru});
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(passive.check_line(ctx, line).ok());
    ASSERT_TRUE(active.check_line(ctx, line).ok());
  }
  // Two passes over one context append again instead of replacing, so each list holds two items.
  EXPECT_EQ(ctx.outputs.passive_voice.value().size(), 2u);
  EXPECT_EQ(ctx.outputs.active_voice.value().size(), 2u);
}

}  // namespace
}  // namespace voice_lint
