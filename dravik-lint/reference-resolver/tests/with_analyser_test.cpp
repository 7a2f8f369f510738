// The Japanese resolver over the real analyser and IPADIC.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "dravik_lint_core/testing/line_builder.h"
#include "mecab_dict/mecab_dict.h"
#include "reference_resolver/ja_resolver.h"

namespace reference_resolver {
namespace {

TEST(JaResolverAnalyserTest, ContractLines) {
  // The directory name carries the process id, so concurrent runs of this test get separate
  // directories.
  const auto dir = std::filesystem::temp_directory_path() / ("resolver_analyser_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  mecab_dict::LoadedTokenizer t = mecab_dict::load_mecab_tokenizer_in(dir);
  ASSERT_TRUE(t.ok()) << t.failure;
  // A failed tokenize records a test failure but still returns the line, without tokens.
  auto line = [&](const std::string& text) {
    dravik_lint_core::TextLine l;
    l.text = text;
    auto r = t.tokenizer->tokenize(text);
    EXPECT_TRUE(r.ok());
    if (r.ok()) l.tokens = r.value();
    return l;
  };
  JaReferenceResolver resolver(false);
  auto run = dravik_lint_core::testing::run_linter(
      resolver, {{line("本契約は、株式会社ABC（以下「甲」という。）と乙との間で締結される。")},
                 {line("甲は、本契約に基づき、株式会社ABCの名において支払う。")}});
  const auto* out = dravik_lint_core::testing::output_of(run, &dravik_lint_core::LintOutputs::reference_resolver);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->definitions.size(), 1u);
  const Definition& d = out->definitions[0];
  EXPECT_EQ(d.referrer.text, "甲");
  EXPECT_EQ(d.referee.text, "株式会社ABC");
  // Spans are a line index and character offsets with the end exclusive, and only the second
  // line's occurrences are expected. In 甲は、本契約に基づき、株式会社ABC…, 甲 is character 0, and 株式会社ABC starts
  // after eleven characters and runs seven, giving 11 to 18.
  EXPECT_EQ(d.referrer_occurrence, (std::vector<dravik_lint_core::LintSpan>{{1, 0, 1}}));
  EXPECT_EQ(d.referee_occurrence, (std::vector<dravik_lint_core::LintSpan>{{1, 11, 18}}));
  std::vector<std::string> undefined;
  for (const auto& u : out->undefined_referrers) undefined.push_back(u.text);
  // 本契約 is never defined in either line, so it should be reported as undefined.
  EXPECT_NE(std::find(undefined.begin(), undefined.end(), "本契約"), undefined.end());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace reference_resolver
