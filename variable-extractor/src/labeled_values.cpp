/*
 * Extracts values written after an explicit label through labeled_value_pattern. Matching runs on
 * a copy whose CRs are line feeds, while values and labels are cut from the original text. Each
 * value is trimmed and loses trailing punctuation. Its label is classed by keyword into one of
 * four fields and accepted at high confidence. Matches whose label fits no class are passed over.
 */
#include <algorithm>
#include <array>

#include "kovo_unicode/utf.h"
#include "normalize.h"
#include "passes.h"
#include "patterns.h"

namespace variable_extractor {

namespace {

// A label belongs to the class when its lowered text contains any of the keywords anywhere, not
// only as a whole word.
struct LabelClass {
  VariableField field;
  std::vector<std::string_view> keywords;
};

// Built once on first call. Order decides ties, since the first class with a hit wins; e.g.
// "Customer Name" holds "customer", so it becomes counterparty_name before "name" can make it
// person_name.
const std::array<LabelClass, 4>& label_classes() {
  static const std::array<LabelClass, 4> classes = {{
      {VariableField::counterparty_name,
       {"取引先", "相手方", "契約先", "顧客", "委託先", "受託先", "counterparty", "customer", "client", "vendor"}},
      {VariableField::organization_name,
       {"会社名", "法人名", "組織名", "団体名", "事業者名", "名称", "company", "organization", "organisation", "entity"}},
      {VariableField::person_name, {"氏名", "代表者", "担当者", "person", "representative", "contact name", "name"}},
      {VariableField::address, {"住所", "所在地", "address", "location"}},
  }};
  return classes;
}

constexpr std::array<std::string_view, 5> kStrippedEnds = {",", ";", "、", "。", "；"};

// Repeats until no listed ending is left; e.g. "東京都、。" loses "。" then "、" and gives "東京都".
// Whitespace before the punctuation is not removed.
std::string_view strip_value_end(std::string_view value) {
  bool stripped = true;
  while (stripped && !value.empty()) {
    stripped = false;
    for (std::string_view end : kStrippedEnds) {
      if (value.ends_with(end)) {
        value.remove_suffix(end.size());
        stripped = true;
        break;
      }
    }
  }
  return value;
}

// Word paragraphs end their lines with a carriage return, which the pattern's
// line anchor does not know: match on a copy whose CRs are line feeds (same
// length, so every offset stays valid in the text as received).
std::string with_line_feeds(std::string_view text) {
  std::string copy(text);
  std::replace(copy.begin(), copy.end(), '\r', '\n');
  return copy;
}

}  // namespace

void labeled_values_pass(std::string_view text, VariableCollector& collector) {
  // `searched` must outlive the loop, because match spans point into it; equal length lets the
  // same spans index `text`.
  const std::string searched = with_line_feeds(text);
  const Pattern& pattern = labeled_value_pattern();
  const auto label_group = static_cast<std::size_t>(pattern.group_index("label"));
  const auto value_group = static_cast<std::size_t>(pattern.group_index("value"));
  for_each_match(pattern, searched, [&](const kovo::regex::Match& m) {
    const kovo::regex::Span value_span = m.span(value_group);
    const std::string_view value =
        strip_value_end(kovo::unicode::trim_white_space(text.substr(value_span.begin, value_span.size())));
    const kovo::regex::Span label_span = m.span(label_group);
    const std::string_view label = kovo::unicode::trim_white_space(text.substr(label_span.begin, label_span.size()));
    const std::string lowered = kovo::unicode::to_ascii_lower(label);
    const LabelClass* found = nullptr;
    for (const LabelClass& c : label_classes()) {
      for (std::string_view keyword : c.keywords) {
        // Substring test, so a label such as "company name" is caught by the organisation class
        // before "name" in the person class is tried.
        if (lowered.find(keyword) != std::string::npos) {
          found = &c;
          break;
        }
      }
      if (found != nullptr) break;
    }
    // Returning true for an unclassed label passes the match over without adding a variable.
    if (found == nullptr) return true;
    std::optional<std::string> role;
    // Organisation names get no role; the other fields record the whole lowered label as the role,
    // e.g. "customer".
    if (found->field != VariableField::organization_name) role = lowered;
    return accept_variable(collector,
                           make_variable(text, found->field, ValueKind::text,
                                         {value_span.begin, value_span.begin + value.size()}, value, std::string(value),
                                         std::nullopt, std::move(role), std::string(label), ConfidenceTier::high,
                                         "explicit label: " + std::string(label)));
  });
}

}  // namespace variable_extractor
