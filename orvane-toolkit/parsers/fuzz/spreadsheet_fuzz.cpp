// The workbook parser on arbitrary packages held in memory: any input must
// give blocks or a CoreError, never a crash, and no block is empty of
// headings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orvane_parsers/package.h"
#include "orvane_parsers/text_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto package = orvane::open_office_package_bytes(std::string(reinterpret_cast<const char*>(data), size),
                                                   orvane::kMaxSheetPartBytes);
  if (!package) return 0;
  auto blocks = orvane::parse_spreadsheet_package(*package.value(), true);
  if (!blocks) return 0;
  for (const auto& block : blocks.value())
    if (block.heading_path.empty()) std::abort();
  return 0;
}
