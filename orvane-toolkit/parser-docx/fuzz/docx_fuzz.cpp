// The Word parser on arbitrary input: with the first byte even, the rest is
// a main document part walked as XML; odd, it is a whole package held in
// memory. Every block is trimmed text, never empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kovo_unicode/utf.h"
#include "orvane_parser_docx/docx.h"
#include "orvane_parsers/package.h"

namespace {

void check(const std::vector<orvane::ParsedBlock>& blocks) {
  for (const auto& block : blocks) {
    if (block.text.empty() || kovo::unicode::trim_white_space(block.text).size() != block.text.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    check(orvane::docx_paragraph_blocks(rest));
    return 0;
  }
  auto package = orvane::open_office_package_bytes(std::string(rest), orvane::kMaxTextPartBytes);
  if (!package) return 0;
  auto blocks = orvane::parse_docx_package(*package.value());
  if (blocks) check(blocks.value());
  return 0;
}
