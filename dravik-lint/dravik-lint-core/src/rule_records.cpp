/*
 * Formats rule records as debug text in a Rust-like struct style. Every string field is quoted
 * through quote_debug, and an id is written as Some("...") when present and None when absent.
 */
#include "dravik_lint_core/rule_records.h"

#include "dravik_lint_core/lint_error.h"

namespace dravik_lint_core {

namespace {

// Example: the pair 3, 7 becomes "(3, 7)".
std::string pair_text(const std::pair<std::uint64_t, std::uint64_t>& p) {
  return "(" + std::to_string(p.first) + ", " + std::to_string(p.second) + ")";
}

}  // namespace

std::string debug_text(const IgnoreTextRule& r) {
  return "IgnoreTextRule { from: " + pair_text(r.from) + ", to: " + pair_text(r.to) + ", text: " + quote_debug(r.text) +
         " }";
}

std::string debug_text(const NotationUnifyRule& r) {
  return "NotationUnifyRule { id: " + (r.id ? "Some(" + quote_debug(*r.id) + ")" : std::string("None")) +
         ", from: " + quote_debug(r.from) + ", to: " + quote_debug(r.to) + ", message: " + quote_debug(r.message) +
         " }";
}

}  // namespace dravik_lint_core
