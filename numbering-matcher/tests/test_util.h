// Helpers that print hits compactly so table tests can compare whole results.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "numbering_matcher/offset.h"
#include "numbering_matcher/records.h"

namespace numbering_matcher::testing {

// Renders one level as "text=num", with any branch appended in brackets. For example, number {"3",
// 3} with branch {"2", 2} gives "3=3[2=2]". An absent level prints "-".
inline std::string level(const std::optional<NumberingBranch>& b) {
  if (!b) return "-";
  std::string out = b->number.text + "=" + std::to_string(b->number.num);
  if (b->branch) out += "[" + b->branch->text + "=" + std::to_string(b->branch->num) + "]";
  return out;
}

// Joins jou, kou and gou with single spaces, so a numbering with only jou set reads like "3=3 -
// -".
inline std::string numbering_text(const Numbering& n) {
  return level(n.jou) + " " + level(n.kou) + " " + level(n.gou);
}

// "<covered text>: jou kou gou" with the covered text cut by UTF-16 range.
inline std::string describe(std::string_view text, const NumberingHit& h) {
  // Hit ranges count UTF-16 units, so this table turns each unit index into a byte offset. A bound
  // past the table clamps to the end of the text.
  std::vector<std::size_t> u2b = utf16_to_byte_offsets(text);
  std::size_t s = h.range.start < u2b.size() ? u2b[h.range.start] : text.size();
  std::size_t e = h.range.end < u2b.size() ? u2b[h.range.end] : text.size();
  std::string out = std::string(text.substr(s, e - s)) + ": " + numbering_text(h.numbering);
  // A hit that has an end numbering appends it after " .. ".
  if (h.end_numbering) out += " .. " + numbering_text(*h.end_numbering);
  return out;
}

inline std::vector<std::string> describe_all(std::string_view text, const std::vector<NumberingHit>& hits) {
  std::vector<std::string> out;
  for (const NumberingHit& h : hits) out.push_back(describe(text, h));
  return out;
}

// Builds a level with no branch; is_jou fills the third member as given.
inline NumberingBranch branch(std::string text, int32_t num, bool is_jou = false) {
  return NumberingBranch{NumberingElement{std::move(text), num}, std::nullopt, is_jou};
}

// Only jou is set, with the is_jou flag on; kou and gou stay absent.
inline Numbering article(std::string text, int32_t num) {
  Numbering n;
  n.jou = branch(std::move(text), num, true);
  return n;
}

}  // namespace numbering_matcher::testing
