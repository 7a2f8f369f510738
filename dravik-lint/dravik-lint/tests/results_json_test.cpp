/*
 * Checks how lint_results_to_json serialises LintResults. Every category appears as a key, with
 * keys in byte order. A check that did not run writes null. A check that ran writes an object
 * whose spans are {"block","end","start"}. Text that is not UTF-8 makes the whole call fail rather
 * than giving a partial or null result.
 */
#include "dravik_lint/results_json.h"

#include <gtest/gtest.h>

namespace dravik_lint {
namespace {

using dravik_lint_core::LintItem;
using dravik_lint_core::LintLevel;

// A default LintResults leaves every category empty, so each of the ten keys must appear with null
// rather than be left out.
TEST(LintResultsJson, AllKeysInByteOrderWithNullsForChecksNotRun) {
  const ResultsJson json = lint_results_to_json(LintResults{});
  ASSERT_TRUE(json.ok);
  EXPECT_EQ(json.text,
            R"({"active_voice":null,"document":null,"law_name":null,"ng_word":null,"notation_unify":null,)"
            R"("oversight":null,"passive_voice":null,"reference_resolver":null,"unamiously":null,"youjiyougo":null})");
}

TEST(LintResultsJson, EveryCategoryShape) {
  LintResults r;
  // LintItem fields in order: name, span {block, start, end}, level, message, word, replacement.
  // With std::nullopt as the replacement, "replaceTo" is left out of the ng_word object, while the
  // youjiyougo item below writes it.
  r.ng_word = std::vector<LintItem>{{"ng_word", {0, 2, 4}, LintLevel::Error, "伏せ字", "○○", std::nullopt}};
  r.youjiyougo = std::vector<LintItem>{{"QsXv", {1, 5, 8}, LintLevel::Warning, "m", "行なう", std::string("行う")}};
  r.oversight = std::vector<dravik_lint_core::VariantFinding>{{"〆切/締切り", {{"締切り", {{2, 6, 9}}, 1}}}};
  // The first list holds definitions: referrer, referee, referrer occurrences and referee
  // occurrences. The second holds undefined referrers. An empty occurrence list still writes [].
  r.reference_resolver = dravik_lint_core::ReferenceResolverOutput{
      {{{"甲", {0, 20, 21}}, {"株式会社ABC", {0, 5, 12}}, {{1, 0, 1}}, {}}}, {{"乙", {0, 30, 31}}}};
  // An empty optional id writes "id":null, not a missing key, and an empty message stays "".
  r.notation_unify = std::vector<dravik_lint_core::NotationUnifyMatch>{{std::nullopt, "お客様", "顧客", "", {1, 0, 3}}};
  r.law_name = std::vector<dravik_lint_core::LawNameSuggestion>{{"労動基準法", "労働基準法", "msg", {2, 2, 7}}};
  const ResultsJson json = lint_results_to_json(r);
  ASSERT_TRUE(json.ok) << json.error;
  EXPECT_EQ(json.text,
            R"({"active_voice":null,"document":null,)"
            R"("law_name":{"suggestions":[{"message":"msg","original":"労動基準法","span":{"block":2,"end":7,"start":2},"suggestion":"労働基準法"}]},)"
            R"("ng_word":{"lints":[{"level":"Error","message":"伏せ字","name":"ng_word","span":{"block":0,"end":4,"start":2},"word":"○○"}]},)"
            R"("notation_unify":{"matches":[{"from":"お客様","id":null,"message":"","span":{"block":1,"end":3,"start":0},"to":"顧客"}]},)"
            R"("oversight":{"inconsisitencies":[{"items":[{"count":1,"spans":[{"block":2,"end":9,"start":6}],"text":"締切り"}],"key":"〆切/締切り"}]},)"
            R"("passive_voice":null,)"
            R"("reference_resolver":{"definitions":[{"referee":{"span":{"block":0,"end":12,"start":5},"text":"株式会社ABC"},)"
            R"("referee_occurrence":[],"referrer":{"span":{"block":0,"end":21,"start":20},"text":"甲"},)"
            R"("referrer_occurrence":[{"block":1,"end":1,"start":0}]}],)"
            R"("undefined_referrers":[{"span":{"block":0,"end":31,"start":30},"text":"乙"}]},)"
            R"("unamiously":null,)"
            R"("youjiyougo":{"lints":[{"level":"Warning","message":"m","name":"QsXv","replaceTo":"行う","span":{"block":1,"end":8,"start":5},"word":"行なう"}]}})");
}

// A lone 0xFF byte can never occur in UTF-8, so the call must set ok to false, report
// kResultsNotUtf8 and leave the text empty.
TEST(LintResultsJson, BrokenTextIsAnErrorNotANullResult) {
  LintResults r;
  r.ng_word = std::vector<LintItem>{{"ng_word", {0, 0, 1}, LintLevel::Error, "m", "\xFF", std::nullopt}};
  const ResultsJson json = lint_results_to_json(r);
  EXPECT_FALSE(json.ok);
  EXPECT_EQ(json.error, kResultsNotUtf8);
  EXPECT_TRUE(json.text.empty());
}

}  // namespace
}  // namespace dravik_lint
