/*
 * Tests the compiled extraction patterns directly. It checks each pattern text's exact length,
 * what the named groups capture on sample inputs, and that each accessor returns one shared
 * object. It also checks that successive matches neither overlap nor lose the boundary before
 * them. Finally, it checks that each engine pattern matches like its written text compiled by
 * kovo::regex::Regex, over thousands of random texts built from pieces that reach into every
 * pattern. first_group and matches_of turn matches into strings so results can be compared as
 * plain tables.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kovo_regex/regex.h"
#include "patterns.h"

namespace variable_extractor {
namespace {

TEST(ExtractionPatterns, TextsAreCopiedWhole) {
  struct Case {
    const char* text;
    std::size_t bytes;
  };
  // Exact byte lengths fail on any change to a pattern text, so an edit to a pattern must update
  // its length here too.
  const Case cases[] = {
      {pattern_text::kLabeledValue, 98},        {pattern_text::kOrganizationPrefix, 211},
      {pattern_text::kOrganizationSuffix, 128}, {pattern_text::kEnglishOrganization, 120},
      {pattern_text::kPostalAddress, 90},       {pattern_text::kEmail, 47},
      {pattern_text::kPhone, 227},              {pattern_text::kMoney, 586},
      {pattern_text::kPercentage, 186},         {pattern_text::kPaymentDue, 89},
      {pattern_text::kTerm, 87},                {pattern_text::kCalendarMonth, 41},
      {pattern_text::kDurationLabel, 180},      {pattern_text::kMoneyLabel, 243},
      {pattern_text::kRateLabel, 218},
  };
  for (const Case& c : cases) EXPECT_EQ(std::strlen(c.text), c.bytes) << c.text;
}

std::string first_group(const Pattern& re, std::string_view text, const char* group) {
  kovo::regex::Match m;
  if (re.find(text, 0, m) != kovo::regex::Status::matched) return "<none>";
  // A null group means the whole match, group 0.
  const int index = group == nullptr ? 0 : re.group_index(group);
  return std::string(m.group_text(text, static_cast<std::size_t>(index)));
}

TEST(ExtractionPatterns, CaptureWhatTheyAreWrittenFor) {
  struct Case {
    const Pattern& (*pattern)();
    const char* text;
    const char* group;
    const char* expected;
  };
  // A value one character longer than the pattern takes; it lives as long as the
  // table that points into it.
  const std::string overlong_value = "氏名：" + std::string(121, 'x');
  // The label ends at the first colon, so "a: b: c" keeps "b: c" as the value. A space before CR,
  // an overlong label and an overlong value all fail the pattern alone; the labeled pass still
  // finds the CR case. Ideographic spaces around the value are not captured. Full-width phone
  // digits and a bare number with no currency do not match. For 1000日以内 the value is only the last
  // three digits.
  const Case cases[] = {
      {labeled_value_pattern, "氏名：山田太郎", "label", "氏名"},
      {labeled_value_pattern, "氏名：山田太郎", "value", "山田太郎"},
      {labeled_value_pattern, "a: b: c", "value", "b: c"},
      {labeled_value_pattern, "担当: 山田 \r\n", "value", "<none>"},
      {labeled_value_pattern, "あいうえおかきくけこさしすせそたちつてとなにぬねの：x", "value", "<none>"},
      {labeled_value_pattern, overlong_value.c_str(), "value", "<none>"},
      {labeled_value_pattern, "氏名\u3000：\u3000山田\u3000\n", "value", "山田"},
      {phone_pattern, "TEL：03-1234-5678", "value", "03-1234-5678"},
      {phone_pattern, "+81 3 1234 5678", "value", "+81 3 1234 5678"},
      {phone_pattern, "０３-１２３４-５６７８", "value", "<none>"},
      {phone_pattern, "TEL\u300003-1234-5678", nullptr, "TEL\u300003-1234-5678"},
      {money_pattern, "金1,000万円", "value", "金1,000万円"},
      {money_pattern, "1兆2,000億円", "value", "1兆2,000億円"},
      {money_pattern, "USD 1,200.50", "value", "USD 1,200.50"},
      {money_pattern, "1,000", "value", "<none>"},
      {english_organization_pattern, "Acme Trading Co., Ltd. is", "value", "Acme Trading Co., Ltd"},
      {english_organization_pattern, "acme inc", "value", "acme inc"},
      // The word boundary is Unicode's: kana are word characters.
      {english_organization_pattern, "Acme Trading Co., Ltd.と", "value", "Acme Trading Co., Ltd."},
      {english_organization_pattern, "はAcme Inc", "value", "<none>"},
      {english_organization_pattern, "「Acme Inc」", "value", "Acme Inc"},
      {percentage_pattern, "５．５％", "value", "５．５％"},
      {percentage_pattern, "5.5 percent", "value", "5.5 percent"},
      {percentage_pattern, "5 percentages", "value", "<none>"},
      {percentage_pattern, "5 PERCENT", "value", "5 PERCENT"},
      {percentage_pattern, "5 percentです", "value", "<none>"},
      {percentage_pattern, "5 percentage。", "value", "5 percentage"},
      {payment_due_pattern, "30日以内", "value", "30"},
      {payment_due_pattern, "1000日以内", "value", "000"},
      {term_pattern, "12ヶ月", "unit", "ヶ月"},
      {term_pattern, "2年間", "unit", "年間"},
      {calendar_month_pattern, "\u3000 4月", nullptr, "\u3000 4月"},
      {calendar_month_pattern, "x4月", nullptr, "<none>"},
      {duration_label_pattern, "契約期間は", "label", "契約期間"},
      {duration_label_pattern, "期間：", "label", "期間"},
      {duration_label_pattern, "本契約の有効期間は", "label", "本契約の有効期間"},
      {duration_label_pattern, "契約期間は\n", "label", "<none>"},
      {money_label_pattern, "成功報酬は", "label", "成功報酬"},
      {money_label_pattern, "報酬は", "label", "<none>"},
      {money_label_pattern, "代金は", "label", "代金"},
      {money_label_pattern, "なお\u3000月額料金は", "label", "月額料金"},
      {rate_label_pattern, "遅延損害金の利率は年", "label", "遅延損害金の利率"},
      {rate_label_pattern, "手数料率は", "label", "手数料率"},
      {rate_label_pattern, "割合は", "label", "<none>"},
      {postal_address_pattern, "１００－０００１ 東京都千代田区", "value", "東京都千代田区"},
      {postal_address_pattern, "100-0001東京都千代田区", "value", "<none>"},
      {postal_address_pattern, "〒100-0001\u3000東京都千代田区", "value", "東京都千代田区"},
      {email_pattern, "mail: Taro.Yamada@example.co.jp.", nullptr, "Taro.Yamada@example.co.jp"},
      {email_pattern, "担当abc@example.com", nullptr, "<none>"},
      {email_pattern, "担当：abc@example.com", nullptr, "abc@example.com"},
      {email_pattern, "x.y@example.comです", nullptr, "<none>"},
      {email_pattern, "a-.b@example.jp", nullptr, "a-.b@example.jp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_group(c.pattern(), c.text, c.group), c.expected) << c.text;
  }
}

TEST(ExtractionPatterns, AccessorReturnsOneSharedObject) {
  // Two calls give the same address, so the accessor builds its pattern once and shares it.
  EXPECT_EQ(&money_pattern(), &money_pattern());
}

TEST(ExtractionPatterns, MatchesDoNotOverlapAndBoundariesSeeThePreviousMatch) {
  // The second address starts right after the first one's boundary character.
  std::vector<std::string> found;
  const std::string text = "a@b.cc x@y.zz,q@r.st";
  email_pattern().for_each_match(text, [&](const kovo::regex::Match& m) {
    found.emplace_back(m.group_text(text));
    return true;
  });
  EXPECT_EQ(found, (std::vector<std::string>{"a@b.cc", "x@y.zz", "q@r.st"}));
  found.clear();
  // The dot after Inc is followed by a word character, so it stays inside the name, and the match
  // runs on to the last suffix as a single name.
  const std::string companies = "Acme Inc.Beta Inc Gamma LLC";
  english_organization_pattern().for_each_match(companies, [&](const kovo::regex::Match& m) {
    found.emplace_back(m.group_text(companies));
    return true;
  });
  EXPECT_EQ(found, (std::vector<std::string>{"Acme Inc.Beta Inc Gamma LLC"}));
}

// The engine forms against the written patterns on a backtracking engine with
// Unicode classes: every match, with every named group, must be the same.
struct Compared {
  // Accessor for the engine form; it must agree with the pattern text in written.
  const Pattern& (*engine)();
  const char* written;
};

// Each match of `pattern` (a Pattern or a backtracking Regex) as its whole
// span and the spans of the named groups.
template <typename AnyPattern>
std::vector<std::string> matches_of(const AnyPattern& pattern, std::string_view text,
                                    const std::vector<std::string>& names) {
  std::vector<std::string> out;
  pattern.for_each_match(text, [&](const kovo::regex::Match& m) {
    // Each line records the whole match's byte span and every named group's span, or none, so any
    // difference in position or grouping shows up as a differing line.
    std::string line = std::to_string(m.begin()) + "-" + std::to_string(m.end());
    for (const std::string& name : names) {
      const int g = pattern.group_index(name);
      const kovo::regex::Span& s = m.span(static_cast<std::size_t>(g));
      line += " " + name + (s.matched() ? "=" + std::to_string(s.begin) + "-" + std::to_string(s.end) : "=none");
    }
    out.push_back(line);
    return true;
  });
  return out;
}

TEST(ExtractionPatterns, EngineFormsMatchLikeTheWrittenPatterns) {
  const Compared compared[] = {
      {labeled_value_pattern, pattern_text::kLabeledValue},
      {organization_prefix_pattern, pattern_text::kOrganizationPrefix},
      {organization_suffix_pattern, pattern_text::kOrganizationSuffix},
      {english_organization_pattern, pattern_text::kEnglishOrganization},
      {postal_address_pattern, pattern_text::kPostalAddress},
      {email_pattern, pattern_text::kEmail},
      {phone_pattern, pattern_text::kPhone},
      {money_pattern, pattern_text::kMoney},
      {percentage_pattern, pattern_text::kPercentage},
      {payment_due_pattern, pattern_text::kPaymentDue},
      {term_pattern, pattern_text::kTerm},
      {calendar_month_pattern, pattern_text::kCalendarMonth},
      {duration_label_pattern, pattern_text::kDurationLabel},
      {money_label_pattern, pattern_text::kMoneyLabel},
      {rate_label_pattern, pattern_text::kRateLabel},
  };
  // Pieces that reach into every pattern, with the characters whose class
  // differs between ASCII and Unicode rules (kana, full-width digits,
  // ideographic and no-break spaces, the Kelvin sign and the long s).
  const std::vector<std::string> pieces = {
      "A", "c", "m", "e", "x", " ", "Inc", "Co", "Ltd", "LLC", "Corp", "Limited", ".", ",", "'", "&", "-", "_",
      "percent", "age", "%", "％", "パーセント", "5", "５", "0", "03", "1234", "+81", "@", "jp", "com", "と", "は", "が",
      "株式会社", "合同会社", "一般社団法人", "サンプル", "甲", "\n", "\r", "\t", "：", ":", "\u3000", "\u00a0", "円",
      "万", "億", "兆", "金", "¥", "USD", "$", "日", "以内", "後", "年", "間", "ヶ月", "月", "期間", "料金", "利率", "の",
      "〒", "ー", "－", "、", "。", "（", "）", "「", "\u212a", "\u017f", "TEL", "電話", "=", "．", "，"};
  // A fixed seed gives the same texts on every run, so a reported difference can be reproduced.
  std::mt19937 random(20261217);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  // Each text is 1 to 14 pieces drawn with repeats, and 6000 texts are made.
  std::uniform_int_distribution<int> length(1, 14);
  std::vector<std::string> texts;
  for (int i = 0; i < 6000; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[piece(random)];
    texts.push_back(std::move(text));
  }
  const std::vector<std::string> names = {"label", "value", "unit"};
  for (const Compared& c : compared) {
    // The written text must compile on the backtracking engine; otherwise there is no reference to
    // compare against.
    auto written = kovo::regex::Regex::compile(c.written);
    ASSERT_TRUE(written.ok()) << c.written;
    std::vector<std::string> present;
    for (const std::string& name : names) {
      // Only groups the written pattern defines are compared; group_index is negative for a name
      // it lacks.
      if (written.value().group_index(name) >= 0) present.push_back(name);
    }
    int differences = 0;
    for (const std::string& text : texts) {
      const auto expected = matches_of(written.value(), text, present);
      const auto actual = matches_of(c.engine(), text, present);
      // All differing texts are counted, but only the first three per pattern are printed, to keep
      // the output readable.
      if (expected != actual && ++differences <= 3) {
        ADD_FAILURE() << c.written << "\non: " << text << "\nwritten: " << ::testing::PrintToString(expected)
                      << "\nengine:  " << ::testing::PrintToString(actual);
      }
    }
    EXPECT_EQ(differences, 0) << c.written;
  }
}

}  // namespace
}  // namespace variable_extractor
