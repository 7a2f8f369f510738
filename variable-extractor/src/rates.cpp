/*
 * Finds percentages and decides what each one measures. percentage_pass runs the percentage
 * pattern and drops values that are the second half of a range or continue another number. It
 * normalises the rest to a decimal string with a sign. The field comes from the rate context
 * rules, searched in the value's sentence up to the next '.'. Without a rule, a rate label before
 * the value raises the confidence but keeps the generic field. Each variable goes to
 * accept_variable, whose answer decides whether the scan goes on.
 */
#include <array>

#include "kovo_unicode/utf.h"
#include "normalize.h"
#include "passes.h"
#include "patterns.h"

namespace variable_extractor {

namespace {

// find_keyword_label gives each keyword's last whole-word occurrence in the prefix. rate_label
// keeps the one starting latest, and on equal positions the keyword later in this list. With the
// prefix "interest rate ", "rate" starts at 9 and "interest rate" at 0, so "rate" becomes the
// label.
constexpr std::array<std::string_view, 18> kRateLabelKeywords = {
    "late payment interest", "default interest", "liquidated damages", "termination fee", "cancellation fee",
    "success fee", "liability cap", "commission rate", "discount rate", "tax rate", "royalty rate", "ownership ratio",
    "shareholding ratio", "interest rate", "annual percentage rate", "percentage", "rate", "ratio"};

constexpr std::array<std::string_view, 5> kSigns = {"+", "-", "−", "－", "＋"};

// These are the comma, hyphen-minus and full stop (0x2C to 0x2E), en and em dash, tilde, their
// full-width forms, full-width tilde, minus sign and wave dash.
bool is_range_separator(char32_t c) {
  return (c >= 0x2C && c <= 0x2E) || c == 0x2013 || c == 0x2014 || c == U'~' || (c >= 0xFF0C && c <= 0xFF0E) ||
         c == 0xFF5E || c == 0x2212 || c == 0x301C;
}

bool starts_with_sign(std::string_view value) {
  for (std::string_view s : kSigns) {
    if (value.starts_with(s)) return true;
  }
  return false;
}

// The second half of a range or a number that continues another one.
bool continues_a_number(std::string_view text, std::size_t vs, std::string_view value) {
  // When vs is 0 the search would start below zero, so 0 is used, and the line start is forced to
  // 0 on the next line. Only the current line before the value is examined.
  std::size_t line_start = text.find_last_of("\r\n", vs == 0 ? 0 : vs - 1);
  line_start = (vs == 0 || line_start == std::string_view::npos) ? 0 : line_start + 1;
  const std::string_view p = trim_trailing_white_space(text.substr(line_start, vs - line_start));
  if (p.empty()) return false;
  std::size_t c_start = 0;
  const char32_t c = char_before(p, p.size(), &c_start);
  // A value right after a digit is skipped, with trailing white space in between ignored.
  if (is_any_digit(c)) return true;
  if (starts_with_sign(value) && is_percent_text(p)) return true;
  // Example: in "5-10%" the value "10%" follows "5-", a separator after a digit, so it is skipped.
  // In "5%～10%" the text before the separator is "5%", which is passed to is_percent_text.
  if (is_range_separator(c)) {
    const std::string_view p2 = trim_trailing_white_space(p.substr(0, c_start));
    if (!p2.empty() && (is_any_digit(char_before(p2, p2.size())) || is_percent_text(p2))) return true;
  }
  return false;
}

// A label that the rate label pattern finds at the end of the prefix wins. Only without one are
// the English keywords searched, with ASCII letters lowered.
std::optional<std::string> rate_label(std::string_view text, std::size_t vs) {
  const std::size_t ws = sentence_window(text, vs, vs).first;
  const std::string_view prefix = text.substr(ws, vs - ws);
  if (auto label = label_at_end(rate_label_pattern(), prefix)) return label;
  const std::string lowered = kovo::unicode::to_ascii_lower(prefix);
  std::optional<std::pair<std::size_t, std::string>> best;
  for (std::string_view keyword : kRateLabelKeywords) {
    auto found = find_keyword_label(prefix, lowered, keyword);
    if (found && (!best || found->first >= best->first)) best = std::move(found);
  }
  if (!best) return std::nullopt;
  return std::move(best->second);
}

}  // namespace

void percentage_pass(std::string_view text, VariableCollector& collector) {
  const Pattern& pattern = percentage_pattern();
  const auto group = static_cast<std::size_t>(pattern.group_index("value"));
  for_each_match(pattern, text, [&](const kovo::regex::Match& m) {
    const kovo::regex::Span span = m.span(group);
    const std::size_t vs = span.begin;
    const std::size_t ve = span.end;
    const std::string_view raw = text.substr(vs, ve - vs);
    if (continues_a_number(text, vs, raw)) return true;
    const std::string n = normalize_ascii_width(raw);
    // The sign is read from the width-normalised text. A value whose decimal is "0" gets no minus
    // here, so "-0%" yields "0".
    const bool negative = kovo::unicode::trim_leading_white_space(n).starts_with("-");
    std::optional<std::string> decimal = normalize_decimal(n);
    // A value that normalize_decimal rejects is skipped, and the scan continues.
    if (!decimal) return true;
    std::string normalized = (negative && *decimal != "0") ? "-" + *decimal : std::move(*decimal);

    const auto [ws, we] = sentence_window(text, vs, ve);
    // The context ends at the first '.' after the value inside the sentence window, whatever that
    // dot belongs to, or else at the window's end.
    std::size_t context_end = text.substr(0, we).find('.', ve);
    if (context_end == std::string_view::npos) context_end = we;
    const std::string_view context = text.substr(ws, context_end - ws);
    const std::string lowered = kovo::unicode::to_ascii_lower(context);
    // The value offsets are passed relative to the context. The chosen rule's position and length
    // index the same context, which is where the label text comes from.
    const std::optional<RuleChoice> rule =
        select_context_rule(context, lowered, vs - ws, ve - ws, rate_context_rules(), RuleForm::Rate);

    VariableField field = VariableField::percentage;
    ConfidenceTier tier = ConfidenceTier::medium;
    std::string_view reason = "percentage pattern without a specific semantic label";
    std::optional<std::string> label;
    if (rule) {
      field = rule->rule->field;
      tier = ConfidenceTier::high;
      reason = rule->rule->reason;
      label = std::string(context.substr(rule->position, rule->length));
    } else if ((label = rate_label(text, vs))) {
      tier = ConfidenceTier::high;
      reason = "explicit rate label";
    }
    // The unit is always "percent". The accept_variable result is returned to for_each_match, so
    // false ends the pass.
    return accept_variable(collector, make_variable(text, field, ValueKind::percentage, {vs, ve}, raw,
                                                    std::move(normalized), std::string("percent"), std::nullopt,
                                                    std::move(label), tier, reason));
  });
}

}  // namespace variable_extractor
