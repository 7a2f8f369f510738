/*
 * Finds money amounts, normalises them and picks their field. Each match of money_pattern's value
 * group is width-folded and classed as USD or EUR by its markers, and as JPY otherwise. Dollar and
 * euro values become canonical decimals; yen values become integer strings. A context rule in the
 * value's sentence can set a specific amount field at high confidence; otherwise the generic
 * amount field at medium is used. The label comes from find_money_label, or else from the rule's
 * matched span.
 */
#include <array>

#include "kovo_unicode/utf.h"
#include "normalize.h"
#include "passes.h"
#include "patterns.h"

namespace variable_extractor {

namespace {

struct UnitFactor {
  std::string_view unit;
  int64_t factor;
};
// Units are tried from largest to smallest, and each one consumes the text before it, so they must
// appear in descending order.
constexpr std::array<UnitFactor, 4> kYenUnits = {{
    {"兆", 1'000'000'000'000}, {"億", 100'000'000}, {"万", 10'000}, {"千", 1'000}}};

// Every occurrence is deleted before parsing, both the full-width and half-width yen signs
// included.
constexpr std::array<std::string_view, 6> kDroppedFromYen = {" ", ",", "円", "金", "￥", "¥"};

bool contains_any(std::string_view text, std::initializer_list<std::string_view> markers) {
  for (std::string_view m : markers) {
    if (text.find(m) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

// E.g. "1億2,500万円" loses "," and "円", giving "1億2500万". 億 gives 1×100000000, 万 gives 2500×10000,
// and the empty tail gives 0, for 125000000. "5千3万" gives nothing, because "5千3" before 万 is not a
// number.
std::optional<int64_t> parse_yen_amount(std::string_view text) {
  std::string rest(text);
  for (std::string_view dropped : kDroppedFromYen) {
    // `at` is not advanced after an erase, so adjacent repeats are removed as well.
    for (std::size_t at = rest.find(dropped); at != std::string::npos; at = rest.find(dropped, at)) {
      rest.erase(at, dropped.size());
    }
  }
  int64_t total = 0;
  std::string_view remaining = rest;
  for (const UnitFactor& u : kYenUnits) {
    const std::size_t at = remaining.find(u.unit);
    if (at == std::string_view::npos) continue;
    const std::optional<int64_t> group = parse_group_number(remaining.substr(0, at));
    int64_t part = 0;
    // An unparsable group or an overflow of the multiply or the add gives nothing instead of a
    // wrapped value.
    if (!group || __builtin_mul_overflow(*group, u.factor, &part) || __builtin_add_overflow(total, part, &total)) {
      return std::nullopt;
    }
    remaining.remove_prefix(at + u.unit.size());
  }
  // Whatever follows the last unit, or the whole string when no unit appears, counts as ones; text
  // reduced to nothing gives 0.
  const std::optional<int64_t> last = parse_group_number(remaining);
  if (!last || __builtin_add_overflow(total, *last, &total)) return std::nullopt;
  return total;
}

void money_pass(std::string_view text, VariableCollector& collector) {
  const Pattern& pattern = money_pattern();
  const auto group = static_cast<std::size_t>(pattern.group_index("value"));
  for_each_match(pattern, text, [&](const kovo::regex::Match& m) {
    const kovo::regex::Span span = m.span(group);
    const std::string_view raw = text.substr(span.begin, span.size());
    const std::string n = normalize_ascii_width(raw);
    std::string unit;
    std::optional<std::string> normalized;
    // USD is tested first, so text with both dollar and euro markers is USD; text without any
    // marker defaults to JPY.
    if (contains_any(n, {"USD", "$", "米ドル"})) {
      unit = "USD";
      // Currency letters and separators are ignored; e.g. "$1,250.50" gives "1250.5".
      normalized = normalize_decimal(n);
    } else if (contains_any(n, {"EUR", "€", "ユーロ"})) {
      unit = "EUR";
      normalized = normalize_decimal(n);
    } else {
      unit = "JPY";
      if (const auto yen = parse_yen_amount(n)) normalized = std::to_string(*yen);
    }
    // A match whose amount cannot be normalised is skipped, and the loop continues.
    if (!normalized) return true;
    const auto [ws, we] = sentence_window(text, span.begin, span.end);
    const std::string_view window = text.substr(ws, we - ws);
    const std::string lowered = kovo::unicode::to_ascii_lower(window);
    // The offsets passed are relative to the sentence window, not the text.
    const std::optional<RuleChoice> rule = select_context_rule(window, lowered, span.begin - ws, span.end - ws,
                                                               money_context_rules(), RuleForm::Money);
    std::optional<std::string> label = find_money_label(text, span.begin);
    VariableField field = VariableField::amount;
    ConfidenceTier tier = ConfidenceTier::medium;
    std::string_view reason = "money pattern without a specific semantic label";
    if (rule) {
      field = rule->rule->field;
      tier = ConfidenceTier::high;
      reason = rule->rule->reason;
      // The rule's matched span is used only when find_money_label found no label.
      if (!label) label = std::string(window.substr(rule->position, rule->length));
    }
    return accept_variable(collector, make_variable(text, field, ValueKind::amount, {span.begin, span.end}, raw,
                                                    std::move(*normalized), unit, std::nullopt, std::move(label), tier,
                                                    reason));
  });
}

}  // namespace variable_extractor
