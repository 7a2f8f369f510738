// libFuzzer target for the package reader: any text, any options, must end
// in a document or an error text, without crashing, hanging or leaking.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ooxml_parser/json_form.h"
#include "ooxml_parser/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ooxml_parser::ParseOptions options;
  options.read_notes_and_theme = (data[0] & 1) != 0;
  options.include_comments = (data[0] & 2) != 0;
  options.include_revisions = (data[0] & 4) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto result = ooxml_parser::parse_ooxml_package(text, options);
  if (result.ok() == !result.error.empty()) __builtin_trap();
  std::string json;
  ooxml_parser::serialize_parsed_document(result.ok() ? &*result.document : nullptr, json);
  return 0;
}
