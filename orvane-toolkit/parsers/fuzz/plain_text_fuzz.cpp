// The plain-text parser on arbitrary bytes (byte-order marks, UTF-8,
// UTF-16, Shift_JIS and malformed mixes of them): the first byte picks a
// piece size, and the blocks decoded piece by piece, as a file is read,
// must equal those of the whole input at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kovo_unicode/utf.h"
#include "orvane_parsers/text_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 8;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto whole = orvane::parse_plain_text_file(bytes);
  const auto pieces = orvane::parse_plain_text_pieces(bytes, piece);
  if (whole.size() != pieces.size()) std::abort();
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].text != pieces[i].text || whole[i].text.empty()) std::abort();
    if (!kovo::unicode::is_valid_utf8(whole[i].text)) std::abort();
  }
  return 0;
}
