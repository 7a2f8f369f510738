// The engine's character unit: how many bytes one step over the text takes.
#pragma once

#include <cstdint>

namespace vescor {

// Bytes of the character that `lead` begins, from the lead alone. A stray
// continuation byte (and any byte from 0xF0 up) begins a 4-byte unit: the
// lattice over ill-formed text, and so its tokens, are defined by this rule,
// which is why it is not kovo_unicode's step (that one moves past a stray
// continuation byte alone). The two agree on well-formed text.
inline std::uint32_t char_len(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

}  // namespace vescor
