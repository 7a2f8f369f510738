#include <gtest/gtest.h>

#include <cstring>

#include "patterns.h"

namespace variable_extractor {
namespace {

TEST(ExtractionPatterns, TextsAreCopiedWhole) {
  struct Case {
    const char* text;
    std::size_t bytes;
  };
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

std::string first_group(const kovo::regex::Regex& re, std::string_view text, const char* group) {
  kovo::regex::Match m;
  if (re.find(text, 0, m) != kovo::regex::Status::matched) return "<none>";
  const int index = group == nullptr ? 0 : re.group_index(group);
  return std::string(m.group_text(text, static_cast<std::size_t>(index)));
}

TEST(ExtractionPatterns, CaptureWhatTheyAreWrittenFor) {
  struct Case {
    const kovo::regex::Regex& (*pattern)();
    const char* text;
    const char* group;
    const char* expected;
  };
  const Case cases[] = {
      {labeled_value_pattern, "氏名：山田太郎", "label", "氏名"},
      {labeled_value_pattern, "氏名：山田太郎", "value", "山田太郎"},
      {labeled_value_pattern, "a: b: c", "value", "b: c"},
      {labeled_value_pattern, "担当: 山田 \r\n", "value", "<none>"},
      {labeled_value_pattern, "あいうえおかきくけこさしすせそたちつてとなにぬねの：x", "value", "<none>"},
      {phone_pattern, "TEL：03-1234-5678", "value", "03-1234-5678"},
      {phone_pattern, "+81 3 1234 5678", "value", "+81 3 1234 5678"},
      {phone_pattern, "０３-１２３４-５６７８", "value", "<none>"},
      {money_pattern, "金1,000万円", "value", "金1,000万円"},
      {money_pattern, "1兆2,000億円", "value", "1兆2,000億円"},
      {money_pattern, "USD 1,200.50", "value", "USD 1,200.50"},
      {money_pattern, "1,000", "value", "<none>"},
      {english_organization_pattern, "Acme Trading Co., Ltd. is", "value", "Acme Trading Co., Ltd"},
      {english_organization_pattern, "acme inc", "value", "acme inc"},
      {percentage_pattern, "５．５％", "value", "５．５％"},
      {percentage_pattern, "5.5 percent", "value", "5.5 percent"},
      {percentage_pattern, "5 percentages", "value", "<none>"},
      {payment_due_pattern, "30日以内", "value", "30"},
      {payment_due_pattern, "1000日以内", "value", "000"},
      {term_pattern, "12ヶ月", "unit", "ヶ月"},
      {term_pattern, "2年間", "unit", "年間"},
      {duration_label_pattern, "契約期間は", "label", "契約期間"},
      {duration_label_pattern, "期間：", "label", "期間"},
      {duration_label_pattern, "本契約の有効期間は", "label", "本契約の有効期間"},
      {money_label_pattern, "成功報酬は", "label", "成功報酬"},
      {money_label_pattern, "報酬は", "label", "<none>"},
      {money_label_pattern, "代金は", "label", "代金"},
      {rate_label_pattern, "遅延損害金の利率は年", "label", "遅延損害金の利率"},
      {rate_label_pattern, "手数料率は", "label", "手数料率"},
      {rate_label_pattern, "割合は", "label", "<none>"},
      {postal_address_pattern, "１００－０００１ 東京都千代田区", "value", "東京都千代田区"},
      {postal_address_pattern, "100-0001東京都千代田区", "value", "<none>"},
      {email_pattern, "mail: Taro.Yamada@example.co.jp.", nullptr, "Taro.Yamada@example.co.jp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_group(c.pattern(), c.text, c.group), c.expected) << c.text;
  }
}

TEST(ExtractionPatterns, AccessorReturnsOneSharedObject) {
  EXPECT_EQ(&money_pattern(), &money_pattern());
}

}  // namespace
}  // namespace variable_extractor
