// The Markdown parser on arbitrary UTF-8 text (the dispatch refuses other
// bytes first), unbounded and within small budgets: every block is
// non-empty, the budgeted walk keeps within its text budget, and a parse
// abandoned for its tree size leaves nothing behind (the leak check).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kovo_unicode/utf.h"
#include "orvane_parsers/text_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!kovo::unicode::is_valid_utf8(text)) return 0;
  const auto whole = orvane::parse_markdown(text);
  for (const auto& block : whole)
    if (block.text.empty()) std::abort();
  constexpr std::uint64_t kTextLimit = 64;
  auto small = orvane::parse_markdown_within_budget(text, kTextLimit, std::uint64_t{16} << 10);
  if (small) {
    std::uint64_t kept = 0;
    for (const auto& block : small.value()) {
      kept += block.text.size();
      for (const auto& heading : block.heading_path) kept += heading.size();
    }
    if (kept > kTextLimit) std::abort();
  }
  auto roomy = orvane::parse_markdown_within_budget(text, UINT64_MAX, UINT64_MAX);
  if (!roomy || roomy.value().size() != whole.size()) std::abort();
  return 0;
}
