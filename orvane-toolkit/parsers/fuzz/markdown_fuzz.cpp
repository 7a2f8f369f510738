// The Markdown parser on arbitrary UTF-8 text (the dispatch refuses other
// bytes first), with and without a small text budget: every block is
// non-empty and the budgeted walk keeps within its budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kovo_unicode/utf.h"
#include "orvane_parsers/text_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!kovo::unicode::is_valid_utf8(text)) return 0;
  for (const auto& block : orvane::parse_markdown(text))
    if (block.text.empty()) std::abort();
  constexpr std::uint64_t kLimit = 64;
  orvane::TextBudget budget(kLimit);
  std::uint64_t kept = 0;
  for (const auto& block : orvane::parse_markdown(text, &budget)) {
    kept += block.text.size();
    for (const auto& heading : block.heading_path) kept += heading.size();
  }
  if (kept > kLimit) std::abort();
  return 0;
}
