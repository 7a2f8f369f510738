#include "patterns.h"

#include <cstdio>
#include <cstdlib>

namespace variable_extractor {

namespace pattern_text {
const char* const kLabeledValue = R"((?m)^(?P<label>[^\r\n:：]{1,24})[^\S\r\n]*[:：][^\S\r\n]*(?P<value>\S[^\r\n]{0,119}?)[^\S\r\n]*$)";
const char* const kOrganizationPrefix = R"((?P<value>(?:株式会社|合同会社|合名会社|合資会社|有限会社|一般社団法人|一般財団法人|学校法人|医療法人|社会福祉法人)[^\s、，,。()（）「」【】\[\]:：]{1,80}))";
const char* const kOrganizationSuffix = R"((?P<value>[^\s、，,。()（）「」【】\[\]:：]{1,80}(?:株式会社|合同会社|合名会社|合資会社|有限会社)))";
const char* const kEnglishOrganization = R"((?i)\b(?P<value>[A-Z][A-Za-z0-9&.,'\- ]{1,70}[^\S\r\n](?:Inc\.?|LLC|Ltd\.?|Limited|Corporation|Corp\.?|Company|Co\.?))\b)";
const char* const kPostalAddress = R"(〒?[^\S\r\n]*[0-9０-９]{3}[\-ー－]?[0-9０-９]{4}[^\S\r\n]+(?P<value>[^\r\n]{4,100}))";
const char* const kEmail = R"((?i)\b[A-Z0-9._%+\-]+@[A-Z0-9.\-]+\.[A-Z]{2,}\b)";
const char* const kPhone = R"((?x)(?:(?:電話|TEL|Tel|tel|Phone|phone|携帯)[^\S\r\n]*[:：]?[^\S\r\n]*)?(?P<value>(?:\+81(?:[^\S\r\n]|\-)?(?:0)?[1-9](?:[0-9]|[^\S\r\n]|\-){7,13})|(?:0[1-9][0-9]{0,3}(?:[^\S\r\n]|\-)?[0-9]{1,4}(?:[^\S\r\n]|\-)?[0-9]{3,4})))";
const char* const kMoney = R"((?x)(?P<value>(?:金[^\S\r\n]*)?(?:[0-9０-９][0-9０-９,，]*[^\S\r\n]*兆[^\S\r\n]*(?:[0-9０-９][0-9０-９,，]*[^\S\r\n]*億)?[^\S\r\n]*(?:[0-9０-９][0-9０-９,，]*[^\S\r\n]*万)?[^\S\r\n]*円?|[0-9０-９][0-9０-９,，]*[^\S\r\n]*億[^\S\r\n]*(?:[0-9０-９][0-9０-９,，]*[^\S\r\n]*万)?[^\S\r\n]*円?|[0-9０-９][0-9０-９,，]*[^\S\r\n]*(?:億|万|千)?[^\S\r\n]*円|[¥￥][^\S\r\n]*[0-9０-９][0-9０-９,，]*|(?:USD|EUR)[^\S\r\n]*[0-9][0-9,]*(?:\.[0-9]+)?|[\$€][^\S\r\n]*[0-9][0-9,]*(?:\.[0-9]+)?|[0-9][0-9,]*(?:\.[0-9]+)?[^\S\r\n]*(?:米ドル|ユーロ))))";
const char* const kPercentage = R"((?i)(?P<value>(?:[+\-−－＋][^\S\r\n]*)?(?:(?:[0-9０-９]{1,3}(?:[,，][0-9０-９]{3})+)|[0-9０-９]+)(?:[.．][0-9０-９]+)?[^\S\r\n]*(?:%|％|パーセント|percent(?:age)?\b)))";
const char* const kPaymentDue = R"((?P<value>[0-9０-９]{1,3})[^\S\r\n]*(?:日|営業日)[^\S\r\n]*(?:以内|経過後|後))";
const char* const kTerm = R"((?P<value>[0-9０-９]{1,4})[^\S\r\n]*(?P<unit>か月|ヶ月|箇月|月間|年(?:間)?))";
const char* const kCalendarMonth = R"(^[^\S\r\n]*[0-9０-９]{1,2}[^\S\r\n]*月)";
const char* const kDurationLabel = R"((?:^|[\s、，,。;；()（）「」【】\[\]])(?P<label>[一-龯々ぁ-んァ-ヶA-Za-z0-9・ー]{0,20}(?:期間|期限|期日|日数))[^\S\r\n]*(?:は|を|が|:|：)?[^\S\r\n]*$)";
const char* const kMoneyLabel = R"((?:^|[\s、，,。;；()（）「」【】\[\]])(?P<label>[一-龯々ぁ-んァ-ヶA-Za-z0-9・ー]{1,20}(?:金額|代金|料金|費用|報酬|賃料|手数料|価格|単価|予算|金|料|費|額))[^\S\r\n]*(?:は|を|が|:|：|=)?[^\S\r\n]*$)";
const char* const kRateLabel = R"((?:^|[\s、，,。;；()（）「」【】\[\]])(?P<label>[一-龯々ぁ-んァ-ヶA-Za-z0-9・ーの]{1,24}(?:率|割合|比率|利息|金利|歩合))[^\S\r\n]*(?:は|を|が|:|：|=)?[^\S\r\n]*(?:年|月)?[^\S\r\n]*$)";
}  // namespace pattern_text

namespace {

// The patterns need no backtracking beyond a few characters, so the work of
// one search grows only with the text; the bound is set far above what a
// 2 MiB text needs while still stopping a runaway search.
constexpr uint32_t kMatchLimit = 200'000'000;

kovo::regex::Regex compile_or_die(const char* text, const char* failure) {
  kovo::regex::Options options;
  options.match_limit = kMatchLimit;
  auto compiled = kovo::regex::Regex::compile(text, options);
  if (!compiled.ok()) {
    std::fprintf(stderr, "%s: %s\n", failure, compiled.error().message.c_str());
    std::abort();
  }
  return std::move(compiled).value();
}

}  // namespace

#define VARIABLE_PATTERN(name, text, failure)                                 \
  const kovo::regex::Regex& name() {                                          \
    static const kovo::regex::Regex compiled = compile_or_die(text, failure); \
    return compiled;                                                          \
  }

VARIABLE_PATTERN(labeled_value_pattern, pattern_text::kLabeledValue, "valid labeled value regex")
VARIABLE_PATTERN(organization_prefix_pattern, pattern_text::kOrganizationPrefix, "valid organization prefix regex")
VARIABLE_PATTERN(organization_suffix_pattern, pattern_text::kOrganizationSuffix, "valid organization suffix regex")
VARIABLE_PATTERN(english_organization_pattern, pattern_text::kEnglishOrganization, "valid English organization regex")
VARIABLE_PATTERN(postal_address_pattern, pattern_text::kPostalAddress, "valid postal address regex")
VARIABLE_PATTERN(email_pattern, pattern_text::kEmail, "valid email regex")
VARIABLE_PATTERN(phone_pattern, pattern_text::kPhone, "valid phone regex")
VARIABLE_PATTERN(money_pattern, pattern_text::kMoney, "valid money regex")
VARIABLE_PATTERN(percentage_pattern, pattern_text::kPercentage, "valid percentage regex")
VARIABLE_PATTERN(payment_due_pattern, pattern_text::kPaymentDue, "valid payment due regex")
VARIABLE_PATTERN(term_pattern, pattern_text::kTerm, "valid term regex")
VARIABLE_PATTERN(calendar_month_pattern, pattern_text::kCalendarMonth, "valid calendar month regex")
VARIABLE_PATTERN(duration_label_pattern, pattern_text::kDurationLabel, "valid Japanese duration label regex")
VARIABLE_PATTERN(money_label_pattern, pattern_text::kMoneyLabel, "valid Japanese money label regex")
VARIABLE_PATTERN(rate_label_pattern, pattern_text::kRateLabel, "valid Japanese rate label regex")

#undef VARIABLE_PATTERN

void for_each_match(const kovo::regex::Regex& pattern, std::string_view text,
                    const std::function<bool(const kovo::regex::Match&)>& visit) {
  (void)pattern.for_each_match(text, visit);
}

}  // namespace variable_extractor
