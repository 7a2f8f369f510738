/*
 * Provides two duration passes: payment deadlines in days and contract terms in months. Each keeps
 * a pattern match only when its sentence mentions a payment or term keyword and no digit stands
 * directly before the value. Terms given in years are converted to months, and values that read as
 * part of a calendar date are skipped. Both passes record a period label found near the value as
 * source_label.
 */
#include <array>
#include <charconv>

#include "kovo_unicode/utf.h"
#include "normalize.h"
#include "passes.h"
#include "patterns.h"

namespace variable_extractor {

namespace {

// Compared against the lowercased context, so English words match in any case.
constexpr std::array<std::string_view, 6> kPaymentContextWords = {"支払", "請求", "検収", "payment", "invoice", "payable"};

constexpr std::array<std::string_view, 17> kTermContextKeywords = {
    "秘密保持期間", "解約予告期間", "自動更新期間", "契約期間", "有効期間", "更新期間", "利用期間", "保証期間",
    "存続期間", "通知期間", "期間は", "term", "effective period", "renewal period", "notice period",
    "warranty period", "valid for"};

constexpr std::array<std::string_view, 5> kEraNames = {"明治", "大正", "昭和", "平成", "令和"};

// A year count of 1000 or more is taken as a calendar year, not a duration.
constexpr int64_t kYearNumber = 1000;

// Plain substring search, so "term" is also found inside longer words such as "termination".
template <std::size_t N>
bool mentions_any(std::string_view lowered_context, const std::array<std::string_view, N>& words) {
  for (std::string_view w : words) {
    if (lowered_context.find(w) != std::string_view::npos) return true;
  }
  return false;
}

// Rejects a match that begins inside a longer number, such as a "0日" match within "30日".
bool digit_before(std::string_view text, std::size_t vs) { return vs > 0 && is_any_digit(char_before(text, vs)); }

}  // namespace

void payment_due_pass(std::string_view text, VariableCollector& collector) {
  const Pattern& pattern = payment_due_pattern();
  const auto group = static_cast<std::size_t>(pattern.group_index("value"));
  for_each_match(pattern, text, [&](const kovo::regex::Match& m) {
    const kovo::regex::Span span = m.span(group);
    if (digit_before(text, span.begin)) return true;
    const std::string context = kovo::unicode::to_ascii_lower(evidence_context(text, span.begin, span.end));
    if (!mentions_any(context, kPaymentContextWords)) return true;
    const std::string_view raw = text.substr(span.begin, span.size());
    // The normalized value keeps only the digits, with the unit recorded as "day".
    return accept_variable(collector,
                           make_variable(text, VariableField::payment_due_days, ValueKind::duration_days,
                                         {span.begin, span.end}, raw, digits_only(raw), std::string("day"),
                                         std::nullopt, find_period_label(text, span.begin, span.end),
                                         ConfidenceTier::high, "payment deadline context"));
  });
}

void term_pass(std::string_view text, VariableCollector& collector) {
  const Pattern& pattern = term_pattern();
  const auto value_group = static_cast<std::size_t>(pattern.group_index("value"));
  const auto unit_group = static_cast<std::size_t>(pattern.group_index("unit"));
  for_each_match(pattern, text, [&](const kovo::regex::Match& m) {
    const std::size_t vs = m.span(value_group).begin;
    const std::size_t ve = m.span(value_group).end;
    const std::size_t us = m.span(unit_group).begin;
    const std::size_t ue = m.span(unit_group).end;
    if (digit_before(text, vs)) return true;
    const std::string context = kovo::unicode::to_ascii_lower(evidence_context(text, vs, ue));
    if (!mentions_any(context, kTermContextKeywords)) return true;
    const std::string digits = digits_only(text.substr(vs, ve - vs));
    int64_t n = 0;
    const auto [end_ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Skips values that fail to parse, leave characters unread or overflow int64_t, and skips
    // zero.
    if (ec != std::errc() || end_ptr != digits.data() + digits.size() || n == 0) return true;
    int64_t months = n;
    // A unit starting with "年" counts years, so "3年" becomes 36 months.
    if (text.substr(us, ue - us).starts_with("年")) {
      if (n >= kYearNumber) return true;
      // Trailing white space is trimmed, so "令和 5年" is caught by the era check just as "令和5年" is.
      const std::string_view before = trim_trailing_white_space(text.substr(0, vs));
      for (std::string_view era : kEraNames) {
        if (before.ends_with(era)) return true;
      }
      // Skips the match when calendar_month_pattern finds a match in the text after the unit.
      if (calendar_month_pattern().search(text.substr(ue))) return true;
      months = n * 12;
    }
    // The raw value and span cover both the number and its unit, as in "3年", which is normalized
    // to "36".
    const std::string_view raw = text.substr(vs, ue - vs);
    return accept_variable(collector, make_variable(text, VariableField::term_months, ValueKind::duration_months,
                                                    {vs, ue}, raw, std::to_string(months), std::string("month"),
                                                    std::nullopt, find_period_label(text, vs, ue),
                                                    ConfidenceTier::high, "document term context"));
  });
}

}  // namespace variable_extractor
