// Decoding an arbitrary record must end in a value or a DecodeError, and a
// decoded record must survive a round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "law_name_lint/spelling_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  law_name_lint::DecodeResult r = law_name_lint::decode_spelling_index(std::span<const std::uint8_t>(data, size));
  if (!r.ok()) return 0;
  const std::string again = law_name_lint::encode_spelling_index(r.value());
  law_name_lint::DecodeResult back = law_name_lint::decode_spelling_index(again);
  if (!back.ok() || back.value().word_list != r.value().word_list ||
      back.value().deletes != r.value().deletes) {
    std::abort();
  }
  return 0;
}
