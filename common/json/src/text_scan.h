// Byte scanning shared by the reader and the writer.
#ifndef KOVO_COMMON_JSON_SRC_TEXT_SCAN_H_
#define KOVO_COMMON_JSON_SRC_TEXT_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kovo::json::internal {

// Index of the first '"', '\\' or byte below 0x20 at or after i (n when
// none); sets `high` when a byte >= 0x80 was passed over.
inline size_t find_string_special(const unsigned char* p, size_t i, size_t n, bool& high) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i ctl = _mm_set1_epi8(0x1F);
  while (i + 16 <= n) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                             _mm_cmpeq_epi8(_mm_max_epu8(x, ctl), ctl));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(m));
    unsigned hi = static_cast<unsigned>(_mm_movemask_epi8(x));
    if (mask != 0) {
      unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
      if (hi & ((1u << k) - 1)) high = true;
      return i + k;
    }
    if (hi != 0) high = true;
    i += 16;
  }
#endif
  for (; i < n; ++i) {
    unsigned char c = p[i];
    if (c == '"' || c == '\\' || c < 0x20) return i;
    if (c & 0x80) high = true;
  }
  return n;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool valid_utf8(const unsigned char* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
    } else if (c < 0xC2) {
      return false;
    } else if (c < 0xE0) {
      if (i + 1 >= n || (s[i + 1] & 0xC0) != 0x80) return false;
      i += 2;
    } else if (c < 0xF0) {
      if (i + 2 >= n) return false;
      unsigned char c1 = s[i + 1], c2 = s[i + 2];
      if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80) return false;
      if (c == 0xE0 && c1 < 0xA0) return false;
      if (c == 0xED && c1 >= 0xA0) return false;
      i += 3;
    } else if (c < 0xF5) {
      if (i + 3 >= n) return false;
      unsigned char c1 = s[i + 1], c2 = s[i + 2], c3 = s[i + 3];
      if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80 || (c3 & 0xC0) != 0x80) return false;
      if (c == 0xF0 && c1 < 0x90) return false;
      if (c == 0xF4 && c1 >= 0x90) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace kovo::json::internal

#endif  // KOVO_COMMON_JSON_SRC_TEXT_SCAN_H_
