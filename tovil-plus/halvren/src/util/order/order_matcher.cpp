/*
 * Filters ordinal markers read by a TibboOrder. An OrderMatcher owns one order and refuses a match
 * whose bracket kind, character form or letter case falls outside its allowed sets. An
 * OrderMatcherSet tries its matchers in turn at one character position and returns the first
 * accepted order. It records that match's position and length in last_pos and last_len, and resets
 * both on every call.
 */
#include "halvren/order_matcher.h"

#include "halvren/str_util.h"

namespace halvren {

// A missing forms list leaves allowed_forms_ empty, and match_at treats an empty set as accepting
// every form.
OrderMatcher OrderMatcher::from_char_list(std::unique_ptr<TibboOrder> order, std::optional<std::vector<uint8_t>> forms,
                                          std::vector<uint8_t> brackets, CaseFilter case_filter) {
  OrderMatcher m;
  m.order_ = std::move(order);
  if (forms) {
    for (uint8_t f : *forms) m.allowed_forms_.insert(f);
  }
  for (uint8_t b : brackets) m.allowed_brackets_.insert(b);
  m.case_filter_ = case_filter;
  return m;
}

OrderMatcher OrderMatcher::from_bracket(std::unique_ptr<TibboOrder> order, uint8_t form, uint8_t bracket_kind,
                                        CaseFilter case_filter) {
  OrderMatcher m;
  m.order_ = std::move(order);
  // char_form::kAny leaves the form set empty, so no form is refused.
  if (form != char_form::kAny) m.allowed_forms_.insert(form);
  m.allowed_brackets_.insert(bracket_kind);
  m.case_filter_ = case_filter;
  return m;
}

// Returns the matched length in characters, or -1. After refusing a match of length n, skip_ makes
// the next n - 1 calls return -1 without reading, so characters inside the refused match are not
// offered again.
int32_t OrderMatcher::match_at(std::string_view text, uint64_t pos) {
  if (skip_ > 0) {
    --skip_;
    return -1;
  }
  uint64_t len = order_->match_at(text, pos);
  if (len == 0) return -1;
  auto refuse = [&] {
    skip_ = len - 1;
    return -1;
  };
  // Each check applies only when the order reports that attribute and the allowed set is
  // non-empty.
  if (order_->has_bracket() && !allowed_brackets_.empty() && !allowed_brackets_.contains(order_->bracket())) {
    return refuse();
  }
  if (order_->has_char_form() && !allowed_forms_.empty() && !allowed_forms_.contains(order_->char_form())) {
    return refuse();
  }
  if (case_filter_ != CaseFilter::Unset && order_->has_case() && case_filter_ != CaseFilter::Either) {
    if (order_->is_lower() && case_filter_ == CaseFilter::UpperOnly) return refuse();
    if (!order_->is_lower() && case_filter_ == CaseFilter::LowerOnly) return refuse();
  }
  return static_cast<int32_t>(len);
}

TibboOrder* OrderMatcherSet::match_at(std::string_view text, uint64_t pos) {
  if (matchers_.empty()) return nullptr;
  last_pos = kNoPos;
  last_len = 0;
  if (pos >= char_count(text)) return nullptr;
  // Skip counters left from earlier calls are cleared first, so every matcher reads at pos.
  for (OrderMatcher& m : matchers_) m.clear_skip();
  for (OrderMatcher& m : matchers_) {
    int32_t len = m.match_at(text, pos);
    if (len >= 1) {
      last_pos = static_cast<uint32_t>(pos);
      last_len = len;
      return &m.order();
    }
  }
  return nullptr;
}

}  // namespace halvren
