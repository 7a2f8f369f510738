// Feeds arbitrary bytes to the Box item readers. Neither road may crash,
// hang or give an error without a message; the text road's errors carry a
// position, the value road's none. A body the text road reads must write and
// read back to the same record, and must give that same record on the value
// road; the value road may read a body that the text road refuses only for a
// repeated listed member, and refuses nothing that the text road reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "box_client/item_reader.h"
#include "box_client/item_writer.h"
#include "common/json/record.h"

namespace {

void check_text_error(const kovo::json::Error& e) {
  if (e.message.empty() || e.line == 0 || !e.path.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  kovo::json::Result<kovo::box::BoxItemEntry> text = kovo::box::parse_box_item_entry(in);
  if (text.ok()) {
    const std::string written = kovo::box::to_json(*text);
    kovo::json::Result<kovo::box::BoxItemEntry> again = kovo::box::parse_box_item_entry(written);
    if (!again.ok() || !(*again == *text)) std::abort();
  } else {
    check_text_error(text.error());
  }

  kovo::json::Result<kovo::json::Value> parsed = kovo::json::decode<kovo::json::Value>(in);
  if (parsed.ok()) {
    kovo::json::Result<kovo::box::BoxItemEntry> value = kovo::box::box_item_entry_from_value(std::move(*parsed));
    if (value.ok()) {
      // A refusal of the text road that the value road does not share can
      // only come from a repeated listed member (the duplicate itself, or a
      // bad earlier occurrence), never from the syntax.
      if (text.ok() ? !(*text == *value) : text.error().category != kovo::json::ErrorCategory::kData) std::abort();
    } else {
      if (text.ok() || value.error().message.empty() || value.error().line != 0) std::abort();
    }
  } else if (text.ok()) {
    std::abort();
  }

  kovo::json::Result<kovo::box::BoxFileVersionsPage> page = kovo::box::deserialize_box_file_versions_page(in);
  if (!page.ok()) check_text_error(page.error());
  return 0;
}
