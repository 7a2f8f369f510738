// The out-of-table kanji check over the full 常用漢字 table, through both the
// rule-language linter and the prebuilt linter.
#include <gtest/gtest.h>

#include <set>

#include "kovo_unicode/utf.h"
#include "test_support.h"
#include "youjiyougo/builtin_rules.h"
#include "youjiyougo/dsl_linter.h"
#include "youjiyougo_prebuilt/prebuilt_linter.h"

namespace youjiyougo_prebuilt {
namespace {

using dravik_lint_core::LintItem;

constexpr std::string_view kLastSet = "set \"D4セルには空白記号が含まれるため、削除しないでください。\" {\n";

bool is_han(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

// The one-character literals of the enum in the last set of a rule text.
std::set<char32_t> usable_characters(std::string_view rules) {
  std::set<char32_t> out;
  const std::size_t set_at = rules.rfind(kLastSet);
  if (set_at == std::string_view::npos) return out;
  std::string_view body = rules.substr(set_at + kLastSet.size());
  body = body.substr(0, body.find("];\n"));
  for (std::size_t i = 0; i < body.size();) {
    if (body[i] != '"') {
      ++i;
      continue;
    }
    ++i;
    if (body[i] == '\\') ++i;
    out.insert(kovo::unicode::decode_utf8(body, i));
    ++i;  // closing quote
  }
  return out;
}

TEST(JoyoKanji, BothRuleTextsEndWithTheFullTable) {
  for (std::string_view rules : {youjiyougo::standard_rule_source(), youjiyougo::keihyo_rule_source()}) {
    ASSERT_NE(rules.rfind(kLastSet), std::string_view::npos);
    EXPECT_TRUE(rules.ends_with("message 常用漢字外チェック: %!使用可能 -> \"QsXv9401,「{matched}」は常用漢字外です。\";\n}"));
    const std::set<char32_t> usable = usable_characters(rules);
    std::size_t han = 0;
    for (char32_t c : usable) han += is_han(c) ? 1 : 0;
    // The 2,136 characters of the table and the four JIS X 0208 forms that
    // the table lets stand in for 𠮟 塡 剝 頰.
    EXPECT_EQ(han, 2136u + 4u);
    for (char32_t c : {U'一', U'語', U'憂', U'鬱', U'彙', U'𠮟', U'叱', U'剥', U'々', U'ー', U'Ａ', U'"', U'\\'}) {
      EXPECT_TRUE(usable.count(c)) << static_cast<std::uint32_t>(c);
    }
    for (char32_t c : {U'鞄', U'之', U'於', U'呆', U'洩', U'輌', U'薔'}) {
      EXPECT_FALSE(usable.count(c)) << static_cast<std::uint32_t>(c);
    }
  }
}

// The stretches that the check reports in a line, in order.
std::vector<std::string> reported(dravik_lint_core::Linter& linter, const std::string& text) {
  dravik_lint_core::TextLine line{std::nullopt, text, testing::analyse(text)};
  dravik_lint_core::LintContext ctx;
  ctx.tokenizer_name = "mecab";
  auto status = linter.check_line(ctx, line);
  EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().display_text());
  std::vector<std::string> out;
  if (!ctx.outputs.youjiyougo) return out;
  for (const LintItem& item : *ctx.outputs.youjiyougo) {
    if (item.message == "QsXv9401,「" + item.word + "」は常用漢字外です。") out.push_back(item.word);
  }
  return out;
}

TEST(JoyoKanji, OutOfTableKanjiAreReportedByBothLinters) {
  ASSERT_TRUE(testing::analyser().ok()) << testing::analyser().failure;
  auto dsl = youjiyougo::build_youjiyougo_dsl_linter(youjiyougo::standard_rule_source(),
                                                     youjiyougo::base_definitions_source());
  ASSERT_TRUE(dsl.ok()) << dsl.error().display_text();
  auto prebuilt = new_prebuilt_youjiyougo_linter(RuleVariant::JBN);
  ASSERT_TRUE(prebuilt.ok()) << prebuilt.error().display_text();

  struct Case {
    std::string text;
    std::vector<std::string> stretches;
  };
  const Case cases[] = {
      {"鞄を持って出社する。", {"鞄"}},
      {"この語は憂鬱の意味である。", {}},  // 鬱 entered the table in 2010
      {"語彙を増やす。", {}},
      {"部下を叱責する。", {}},              // permitted form of 𠮟
      {"資格を剥奪する。", {}},              // permitted form of 剝
      {"この件は之を準用する。", {"之"}},
      {"各々の人々が㈱ＡＢＣの①から③までを確認する。", {}},
      {"Café résumé – «test» • 100 %", {}},
      {"鞄と鬱と鰯", {"鞄", "鰯"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reported(*dsl.value(), c.text), c.stretches) << c.text;
    EXPECT_EQ(reported(*prebuilt.value(), c.text), c.stretches) << c.text;
  }
}

}  // namespace
}  // namespace youjiyougo_prebuilt
