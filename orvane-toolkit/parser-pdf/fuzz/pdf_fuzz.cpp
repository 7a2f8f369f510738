// The PDF text extraction of the fallback path on arbitrary bytes: any
// input gives text or a CoreError, and the blocks cut from the text carry
// pages counted from 1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "orvane_parser_pdf/pdf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = orvane::extract_pdf_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!text) return 0;
  for (const auto& block : orvane::pdf_text_to_blocks(text.value()))
    if (block.text.empty() || !block.page || *block.page == 0) std::abort();
  return 0;
}
