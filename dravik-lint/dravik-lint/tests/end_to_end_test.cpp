/*
 * Runs the facade over the built-in dictionary tokenizer with only youjiyougo and document output
 * turned on. It checks one rule finding's message prefix, its word and its span, whose offsets run
 * across the whole block, past a line break. It also checks that the document, taken from the
 * Japanese store, has an empty first line for the English block.
 */
#include <gtest/gtest.h>

#include "dravik_lint/dravik_linter.h"
#include "english_tokenizer/english_tokenizer.h"
#include "mecab_dict/mecab_dict.h"

namespace dravik_lint {
namespace {

TEST(EndToEnd, RuleLinterOverAnalysedTextWithBlockOffsets) {
  auto ja = mecab_dict::load_mecab_tokenizer();
  ASSERT_TRUE(ja.ok()) << ja.failure;
  LinterConfig config;
  config.youjiyougo = true;
  config.output_document = true;
  auto built = create(std::move(ja.tokenizer),
                      std::make_unique<english_tokenizer::EnglishTokenizer>(false, true), config);
  ASSERT_TRUE(built.ok()) << built.error().display_text();
  DravikLinter& linter = built.value();
  const std::vector<std::string> texts = {
      "第1条　甲は、乙に対し業務を委託する。",
      "本契約は締結日から効力を生じる。\r\n乙は検査を行なう。",
      "The parties agree as follows.",
  };
  auto r = check(linter, texts, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error().display_text();
  ASSERT_TRUE(r.value().youjiyougo);
  const auto& items = *r.value().youjiyougo;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].message.substr(0, 8), "QsXv1209");
  EXPECT_EQ(items[0].word, "行なう");
  // Second block: the first line has 16 characters plus one for its break.
  EXPECT_EQ(items[0].span, (dravik_lint_core::LintSpan{1, 17 + 5, 17 + 8}));
  ASSERT_TRUE(r.value().document);
  // There are three entries, one per input text, even though one text is English.
  EXPECT_EQ(r.value().document->size(), 3u);  // the Japanese store's document
  EXPECT_TRUE((*r.value().document)[2][0].empty());  // English block skipped there
}

}  // namespace
}  // namespace dravik_lint
