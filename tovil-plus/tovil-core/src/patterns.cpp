#include "tovil_core/patterns.h"

#include "kovo_regex/regex.h"

namespace tovil_core {

std::string expand_numeral_template(std::string_view pattern_template) {
  std::string out;
  out.reserve(pattern_template.size() * 2);
  for (char c : pattern_template) {
    if (c == '@') {
      out += kNumeralGroup;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

// The pattern texts are fixed and known to compile; a function-local static
// compiles each once, the first caller's thread doing the work while any
// other waits. The range patterns are greedy over arbitrary text: the
// library's match limit bounds them, and a limit hit reads as no match.
kovo::regex::Regex compiled(std::string_view pattern) { return kovo::regex::Regex::compile(pattern).value(); }

}  // namespace

const kovo::regex::Regex& relative_pos_regex() {
  static const kovo::regex::Regex re = compiled(kRelativePosPattern);
  return re;
}
const kovo::regex::Regex& range_from_to_regex() {
  static const kovo::regex::Regex re = compiled(kRangeFromToPattern);
  return re;
}
const kovo::regex::Regex& range_to_regex() {
  static const kovo::regex::Regex re = compiled(kRangeToPattern);
  return re;
}
const kovo::regex::Regex& appended_table_regex() {
  static const kovo::regex::Regex re = compiled(expand_numeral_template(kAppendedTableTemplate));
  return re;
}
const kovo::regex::Regex& form_regex() {
  static const kovo::regex::Regex re = compiled(expand_numeral_template(kFormTemplate));
  return re;
}
const kovo::regex::Regex& appendix_regex() {
  static const kovo::regex::Regex re = compiled(expand_numeral_template(kAppendixTemplate));
  return re;
}

}  // namespace tovil_core
