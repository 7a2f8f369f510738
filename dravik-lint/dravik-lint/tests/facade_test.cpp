/*
 * Tests the facade with fake tokenizers and test factories. It covers which linters each flag puts
 * into the Japanese and English stores and in what order, how create fails, the memo of the last
 * answer and what clears it, cancellation between steps, merging per-language runs, the youjiyougo
 * rule texts, dropping unamiously findings that oversight covers, and the debug texts. EmitLinter
 * and Counters count the lines each linter sees and the notation builds, so a test can tell
 * whether a check really ran or was answered from the memo. Each test builds its own linter
 * through make, except the merge and drop tests, which work on LintResults directly.
 */
#include <gtest/gtest.h>

#include "dravik_lint_core/testing/fake_tokenizer.h"
#include "dravik_lint/dravik_linter.h"
#include "dravik_lint_core/rule_records.h"
#include "youjiyougo/dsl_linter.h"

namespace dravik_lint {
namespace {

using dravik_lint_core::LintContext;
using dravik_lint_core::LintItem;
using dravik_lint_core::LintSpan;
using dravik_lint_core::LintStatus;
using dravik_lint_core::NotationUnifyRule;
using dravik_lint_core::VariantEntry;
using dravik_lint_core::VariantFinding;
using dravik_lint_core::testing::FakeTokenizer;

using ItemMember = std::optional<std::vector<LintItem>> dravik_lint_core::LintOutputs::*;

// Emits one LintItem per line (word = line text) into its member of the
// outputs, or only counts the lines when it has none.
class EmitLinter : public dravik_lint_core::Linter {
 public:
  // A null member makes the linter only count lines. A null counter skips counting.
  EmitLinter(std::string name, ItemMember member, int* lines)
      : name_(std::move(name)), member_(member), lines_(lines) {}
  std::string_view name() const override { return name_; }
  bool wants_check_line() const override { return true; }
  LintStatus check_line(LintContext& ctx, const dravik_lint_core::TextLine& line) override {
    if (lines_) ++*lines_;
    if (member_ == nullptr) return {};
    LintItem item;
    item.name = name_;
    item.word = line.text;
    // Writes through the member pointer, so one class can stand in for any list-valued category.
    dravik_lint_core::output_list(ctx.outputs.*member_).push_back(item);
    return {};
  }

 private:
  std::string name_;
  ItemMember member_;
  int* lines_;
};

struct Counters {
  int lines = 0;
  int notation_builds = 0;
};

// Only the ng-word and notation slots are filled. Turning on a linter whose slot is empty, such as
// law_name, makes create fail. youjiyougo still works because the facade builds it itself.
LinterFactories test_factories(Counters* c) {
  LinterFactories f;
  f.new_ng_word_linter = [c]() -> LinterBuild {
    return std::make_unique<EmitLinter>("ng_word", &dravik_lint_core::LintOutputs::ng_word, &c->lines);
  };
  f.new_ngword_en_linter = [c]() -> LinterBuild {
    return std::make_unique<EmitLinter>("ngword_en", &dravik_lint_core::LintOutputs::ngword_en, &c->lines);
  };
  f.new_notation_unify_linter = [c](std::vector<NotationUnifyRule> rules, int) -> LinterBuild {
    ++c->notation_builds;
    // Fails on an empty from in the first rule, like the real builder, so the error path of create
    // and of store rebuilds can be tested.
    if (!rules.empty() && rules[0].from.empty()) return LintError::check_error("empty pattern");
    return std::make_unique<EmitLinter>("notation_unify", nullptr, nullptr);
  };
  return f;
}

DravikLinter make(const LinterConfig& config, Counters* c) {
  auto r = create(std::make_unique<FakeTokenizer>("test::FacadeJa"),
                  std::make_unique<FakeTokenizer>("test::FacadeEn"), config, test_factories(c));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display_text());
  return std::move(r).value();
}

std::vector<std::string> names(const dravik_lint_core::LintStore& store) {
  std::vector<std::string> out;
  for (const auto& l : store.linters()) out.emplace_back(l->name());
  return out;
}

// With every flag off, both stores are empty, and every category and the document stay absent in
// the results.
TEST(Facade, AllFlagsOffGivesEmptyStoresAndResults) {
  Counters c;
  DravikLinter linter = make(LinterConfig{}, &c);
  EXPECT_TRUE(linter.ja_store.linters().empty());
  EXPECT_TRUE(linter.en_store.linters().empty());
  auto r = check(linter, {"本文です。", "English text here."}, std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value().ng_word || r.value().youjiyougo || r.value().document);
}

TEST(Facade, ConstructionOrder) {
  Counters c;
  LinterConfig config;
  config.ng_word = true;
  config.youjiyougo = true;
  config.notation_unify_ja = true;
  config.youjiyougo_keihyo = false;
  config.passive_voice_aggressive = true;  // without passive_voice: no effect
  DravikLinter linter = make(config, &c);
  // The Japanese order is ng_word, youjiyougo, notation_unify. Only the Japanese notation flag is
  // on, so the English store gets no notation linter.
  EXPECT_EQ(names(linter.ja_store), (std::vector<std::string>{"ng_word", "youjiyougo", "notation_unify"}));
  // With the ng_word flag on, the English store receives both the general ng-word linter and the
  // English one.
  EXPECT_EQ(names(linter.en_store), (std::vector<std::string>{"ng_word", "ngword_en"}));
}

TEST(Facade, MissingConstructorOrFailingRowEndsCreate) {
  Counters c;
  LinterConfig config;
  config.ng_word = true;
  config.law_name = true;
  auto r = create(std::make_unique<FakeTokenizer>(), std::make_unique<FakeTokenizer>(), config,
                  test_factories(&c));
  ASSERT_FALSE(r.ok());
  // A missing constructor is reported under the linter's name. A failing builder's own error text
  // is passed through unchanged.
  EXPECT_EQ(r.error().display_text(), "Check failed: \"Linter not available in this build: law_name\"");
  LinterConfig bad;
  bad.notation_unify_ja = true;
  bad.notation_unify_rules_ja = {NotationUnifyRule{std::nullopt, "", "x", "m"}};
  auto b = create(std::make_unique<FakeTokenizer>(), std::make_unique<FakeTokenizer>(), bad,
                  test_factories(&c));
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().text(), "empty pattern");
}

TEST(Facade, MemoAnswersRepeatsAndNotationStoreDropsIt) {
  Counters c;
  LinterConfig config;
  config.ng_word = true;
  DravikLinter linter = make(config, &c);
  const std::vector<std::string> texts = {"甲 乙", "丙"};
  auto first = check(linter, texts, std::nullopt);
  ASSERT_TRUE(first.ok());
  const int after_first = c.lines;
  // Two texts with one line each give two checked lines.
  EXPECT_EQ(after_first, 2);
  auto second = check(linter, texts, std::nullopt);
  ASSERT_TRUE(second.ok());
  // An identical request is answered from the memo, so no linter runs again.
  EXPECT_EQ(c.lines, after_first);
  EXPECT_EQ(second.value().ng_word, first.value().ng_word);
  // Clearing the returned list does not reach the memo: the next answer still has items.
  second.value().ng_word->clear();  // the caller's own copy
  EXPECT_FALSE(check(linter, texts, std::nullopt).value().ng_word->empty());

  ASSERT_TRUE(check(linter, texts, Language::Ja).ok());  // another key: runs
  // An explicit language is another memo key, so both lines run again and the count becomes 4.
  EXPECT_EQ(c.lines, after_first * 2);

  // A cancel callback that answers true at once ends the check with a Cancelled error.
  auto cancelled = check_with_cancel(linter, texts, Language::Ja, [] { return true; });
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().kind(), LintError::Kind::Cancelled);

  ASSERT_TRUE(build_notation_unify_store(linter, {NotationUnifyRule{std::nullopt, "a", "b", "m"}}).ok());
  ASSERT_TRUE(build_notation_unify_store(linter, {NotationUnifyRule{"id", "c", "d", "m"}}).ok());
  // The second build replaces the notation linter instead of adding one, and a rebuild clears the
  // memo.
  EXPECT_EQ(names(linter.ja_store), (std::vector<std::string>{"ng_word", "notation_unify"}));
  EXPECT_FALSE(linter.memo.has_value());
  EXPECT_FALSE(build_notation_unify_store(linter, {NotationUnifyRule{std::nullopt, "", "b", "m"}}).ok());
  // A failed build leaves the store as it was, still with two linters.
  EXPECT_EQ(linter.ja_store.linters().size(), 2u);
}

TEST(Facade, MixedTextsRunJapaneseThenEnglish) {
  Counters c;
  LinterConfig config;
  config.ng_word = true;
  DravikLinter linter = make(config, &c);
  // Automatic detection gives one entry per language, with the Japanese entry first.
  auto entries = run_linters_on_paragraphs(linter, {"英語の文", "An English sentence here."},
                                           std::nullopt, [] { return false; });
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries.value().size(), 2u);
  EXPECT_EQ(entries.value()[0].language, Language::Ja);
  auto r = check(linter, {"英語の文", "An English sentence here."}, std::nullopt);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.value().ng_word);
  // Merged findings keep the run order, so the Japanese item comes before the English one.
  EXPECT_EQ(r.value().ng_word->front().word, "英語の文");
  EXPECT_EQ(r.value().ng_word->back().word, "An English sentence here.");
  auto none = run_linters_on_paragraphs(linter, {}, std::nullopt, [] { return false; });
  EXPECT_TRUE(none.value().empty());
  // With no texts, detection gives no entries, but a forced language still gives one run.
  auto ja = run_linters_on_paragraphs(linter, {}, Language::Ja, [] { return false; });
  EXPECT_EQ(ja.value().size(), 1u);
}

TEST(Facade, CancelBetweenTheStoresKeepsTheMemo) {
  Counters c;
  LinterConfig config;
  config.ng_word = true;
  DravikLinter linter = make(config, &c);
  const std::vector<std::string> texts = {"日本語の文", "English text here."};
  int asked = 0;
  // 1 check start, 2 after detection, 3-6 inside the Japanese run (after
  // segmentation, two blocks, one line), 7 between the stores.
  auto r = check_with_cancel(linter, texts, std::nullopt, [&] { return ++asked == 7; });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LintError::Kind::Cancelled);
  // Cancelling between the stores keeps the finished Japanese work out of the memo.
  EXPECT_EQ(c.lines, 1);  // the Japanese line ran, the English one did not
  EXPECT_FALSE(linter.memo.has_value());
}

// Lists from each run are appended in run order, and English ngword_en items join ng_word, giving
// 1 + 2 = 3 items. An empty list or an empty resolver output leaves its category absent. Only the
// first run's document is kept.
TEST(Facade, MergeAppendsEachCheckAndKeepsTheFirstDocument) {
  auto item = [](std::string word) {
    LintItem i;
    i.word = std::move(word);
    return i;
  };
  RunEntry ja{Language::Ja, {}};
  ja.output.outputs.ng_word = std::vector<LintItem>{item("甲")};
  ja.output.outputs.youjiyougo = std::vector<LintItem>{};  // ran, found nothing
  ja.output.document = dravik_lint_core::LintDocument{{{{"甲", {}}}}};
  RunEntry en{Language::En, {}};
  en.output.outputs.ngword_en = std::vector<LintItem>{item("a"), item("b")};
  en.output.outputs.reference_resolver = dravik_lint_core::ReferenceResolverOutput{};  // nothing found
  en.output.document = dravik_lint_core::LintDocument{};
  LintResults results;
  merge_run_entry(results, std::move(ja));
  merge_run_entry(results, std::move(en));
  ASSERT_TRUE(results.ng_word);
  ASSERT_EQ(results.ng_word->size(), 3u);
  EXPECT_EQ(results.ng_word->front().word, "甲");
  EXPECT_EQ(results.ng_word->back().word, "b");
  EXPECT_FALSE(results.youjiyougo);
  EXPECT_FALSE(results.reference_resolver);
  ASSERT_TRUE(results.document);
  EXPECT_EQ(results.document->size(), 1u);
}

TEST(Facade, YoujiyougoRunsTheBuiltInRules) {
  Counters c;
  LinterConfig config;
  config.youjiyougo = true;
  DravikLinter linter = make(config, &c);
  // The fake tokenizer splits at blanks: "。" is a token of its own.
  auto r = check(linter, {"。 本文"}, Language::Ja);
  ASSERT_TRUE(r.ok()) << r.error().display_text();
  ASSERT_TRUE(r.value().youjiyougo);
  EXPECT_EQ(r.value().youjiyougo->front().message, "QsXv9104, 文頭に句点「。」があります。");
}

// The facade compiles the rule texts itself; the prebuilt rule set is for the
// stores that the proofreading service assembles on its own.
TEST(Facade, YoujiyougoFlagsChooseTheRuleTextOfTheRuleLanguageLinter) {
  Counters c;
  struct Case {
    bool youjiyougo, keihyo;
    bool has_linter;
    bool finds_9104;  // a rule of the standard text that the KEIHYO text leaves out
  };
  // Cases: the standard text finds rule 9104; the KEIHYO text does not; and with youjiyougo off,
  // keihyo alone builds no linter.
  const Case cases[] = {
      {true, false, true, true},
      {true, true, true, false},
      {false, true, false, false},
  };
  for (const Case& k : cases) {
    LinterConfig config;
    config.youjiyougo = k.youjiyougo;
    config.youjiyougo_keihyo = k.keihyo;
    DravikLinter linter = make(config, &c);
    const auto& linters = linter.ja_store.linters();
    ASSERT_EQ(linters.size(), k.has_linter ? 1u : 0u);
    if (k.has_linter) {
      EXPECT_EQ(linters[0]->name(), "youjiyougo");
      // The facade's youjiyougo linter must be the DSL linter type, not one taken from the test
      // factories.
      EXPECT_NE(dynamic_cast<const youjiyougo::YoujiyougoDslLinter*>(linters[0].get()), nullptr);
    }
    EXPECT_TRUE(linter.en_store.linters().empty());
    auto r = check(linter, {"。 本文"}, Language::Ja);
    ASSERT_TRUE(r.ok()) << r.error().display_text();
    bool found = false;
    if (r.value().youjiyougo) {
      for (const auto& item : *r.value().youjiyougo) found = found || item.message.starts_with("QsXv9104");
    }
    EXPECT_EQ(found, k.finds_9104) << k.youjiyougo << k.keihyo;
  }
}

// Builds one group with key "k" and a single entry, with count 1, over the given spans.
VariantFinding finding(std::vector<LintSpan> spans) {
  return VariantFinding{"k", {VariantEntry{"t", std::move(spans), 1}}};
}

TEST(DropUnamiously, Sweep) {
  struct Case {
    std::vector<LintSpan> oversight;
    std::vector<LintSpan> unamiously;
    bool kept;
  };
  // A group is dropped only when all of its spans lie in the same block inside an oversight span.
  // 3..5 within 1..10 is dropped. 5..12 runs past 10, another block does not count, one span of
  // 1..20 outside 0..10 keeps the whole group, and a group with no spans is kept.
  const Case cases[] = {
      {{{0, 1, 10}}, {{0, 3, 5}}, false},
      {{{0, 1, 10}}, {{0, 5, 12}}, true},
      {{{0, 1, 10}}, {{1, 3, 5}}, true},
      {{{0, 0, 10}}, {{0, 1, 20}, {0, 2, 3}}, true},
      {{{0, 1, 10}}, {}, true},
  };
  for (const Case& c : cases) {
    LintResults r;
    r.oversight = std::vector<VariantFinding>{finding(c.oversight)};
    r.unamiously = std::vector<VariantFinding>{finding(c.unamiously)};
    drop_unamiously_within_oversight(r);
    // The category stays present even when all its groups are dropped.
    ASSERT_TRUE(r.unamiously);
    EXPECT_EQ(r.unamiously->size(), c.kept ? 1u : 0u);
  }
  LintResults only;
  only.unamiously = std::vector<VariantFinding>{finding({{0, 3, 5}})};
  // With no oversight findings, nothing is dropped.
  drop_unamiously_within_oversight(only);
  EXPECT_EQ(only.unamiously->size(), 1u);
}

TEST(LinterConfigText, DebugForm) {
  LinterConfig c;
  c.ng_word = true;
  c.notation_unify_rules_ja = {NotationUnifyRule{"r1", "a", "b", "m"}};
  const std::string text = debug_text(c);
  // rfind from position 0 returning 0 means the text starts with this prefix.
  EXPECT_EQ(text.rfind("LinterConfig { output_document: false, ng_word: true, unamiously: false, ", 0), 0u);
  // Rule lists use the rule's own debug form, with an optional id written as Some("...").
  EXPECT_NE(text.find("notation_unify_rules_ja: [NotationUnifyRule { id: Some(\"r1\"), from: \"a\", to: \"b\", message: \"m\" }]"),
            std::string::npos);
  EXPECT_EQ(language_debug_text(std::nullopt), "None");
  EXPECT_EQ(language_debug_text(Language::En), "Some(En)");
}

}  // namespace
}  // namespace dravik_lint
