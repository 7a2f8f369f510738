// The presentation parser on arbitrary input: the first byte picks the
// slide walk, the notes walk (the rest is a part's XML) or a whole package
// held in memory. Texts come back trimmed; slide blocks carry their label.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kovo_unicode/utf.h"
#include "orvane_parser_pptx/pptx.h"
#include "orvane_parsers/package.h"

namespace {

void check_text(const std::string& text) {
  if (kovo::unicode::trim_white_space(text).size() != text.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: check_text(orvane::pptx_slide_text(rest)); return 0;
    case 1: check_text(orvane::pptx_notes_text(rest)); return 0;
    default: break;
  }
  auto package = orvane::open_office_package_bytes(std::string(rest), orvane::kMaxTextPartBytes);
  if (!package) return 0;
  auto blocks = orvane::parse_pptx_package(*package.value());
  if (!blocks) return 0;
  for (const auto& block : blocks.value()) {
    if (block.text.empty() || block.heading_path.empty() || !block.page) std::abort();
    check_text(block.text);
  }
  return 0;
}
