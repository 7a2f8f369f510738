// Order matchers: a list-marker order with the brackets, forms and case its
// user accepts; sets of matchers tried in order; the four levels of item
// subdivision that the position notation parser reads.
//
//   std::vector<halvren::OrderMatcher> l1;
//   l1.push_back(halvren::OrderMatcher::from_bracket(std::make_unique<halvren::TibboOrderIrohaKata>(),
//                halvren::char_form::kAny, halvren::bracket::kNone, halvren::CaseFilter::Unset));
//   levels.set_level1(std::move(l1));
//
// Matching changes matchers (skip counters, order state, last hit): one
// thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "halvren/order.h"
#include "halvren/poskey.h"

namespace halvren {

enum class CaseFilter : uint8_t { LowerOnly = 0, UpperOnly = 1, Either = 2, Unset = 3 };

// A set of byte values below 64; empty accepts everything.
class ByteSet {
 public:
  void insert(uint8_t v) {
    if (v < 64) bits_ |= uint64_t{1} << v;
  }
  bool empty() const { return bits_ == 0; }
  bool contains(uint8_t v) const { return v < 64 && (bits_ >> v & 1) != 0; }

 private:
  uint64_t bits_ = 0;
};

class OrderMatcher {
 public:
  static OrderMatcher from_char_list(std::unique_ptr<TibboOrder> order, std::optional<std::vector<uint8_t>> forms,
                                     std::vector<uint8_t> brackets, CaseFilter case_filter);
  static OrderMatcher from_bracket(std::unique_ptr<TibboOrder> order, uint8_t form, uint8_t bracket_kind,
                                   CaseFilter case_filter);

  // Length of the accepted marker at `pos`, or -1.
  int32_t match_at(std::string_view text, uint64_t pos);

  TibboOrder& order() { return *order_; }
  const TibboOrder& order() const { return *order_; }
  uint64_t skip() const { return skip_; }
  void clear_skip() { skip_ = 0; }

 private:
  std::unique_ptr<TibboOrder> order_;
  ByteSet allowed_brackets_;
  ByteSet allowed_forms_;
  uint64_t skip_ = 0;
  CaseFilter case_filter_ = CaseFilter::Unset;
};

class OrderMatcherSet {
 public:
  static constexpr uint32_t kNoPos = 0xFFFFFFFFu;

  // The order of the first matcher that accepts a marker at `pos`; valid
  // until the list changes.
  TibboOrder* match_at(std::string_view text, uint64_t pos);
  void replace(std::vector<OrderMatcher> matchers) { matchers_ = std::move(matchers); }
  bool empty() const { return matchers_.empty(); }
  std::vector<OrderMatcher>& matchers() { return matchers_; }

  uint32_t last_pos = kNoPos;
  int32_t last_len = 0;

 private:
  std::vector<OrderMatcher> matchers_;
};

inline void replace_order_matchers(OrderMatcherSet& set, std::vector<OrderMatcher> matchers) {
  set.replace(std::move(matchers));
}

struct OrderLevels {
  OrderMatcherSet level1, level2, level3, level4;
  // Result of the last position-notation parse.
  TibboPosKeyDetail match_detail;
  uint64_t match_start = 0;
  uint64_t match_length = 0;
  // Characters of the notation that become link text under the configured
  // depths (the whole length when no depth applies).
  uint64_t match_linked_length = 0;
  bool match_is_jkg = false;

  void set_level1(std::vector<OrderMatcher> m) { level1.replace(std::move(m)); }
  void set_level2(std::vector<OrderMatcher> m) { level2.replace(std::move(m)); }
  void set_level3(std::vector<OrderMatcher> m) { level3.replace(std::move(m)); }
  void set_level4(std::vector<OrderMatcher> m) { level4.replace(std::move(m)); }
};

}  // namespace halvren
