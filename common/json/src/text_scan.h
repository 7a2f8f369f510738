// Byte scanning shared by the reader and the writer.
#ifndef KOVO_COMMON_JSON_SRC_TEXT_SCAN_H_
#define KOVO_COMMON_JSON_SRC_TEXT_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kovo::json::internal {

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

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

// Equality of short byte runs (record keys) without a library call.
inline bool bytes_equal(const char* a, const char* b, size_t n) {
  while (n >= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
    a += 8;
    b += 8;
    n -= 8;
  }
  while (n > 0) {
    if (*a++ != *b++) return false;
    --n;
  }
  return true;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF)
// as a shift-based DFA: each state is a bit offset into a 64-bit row per
// byte, so one step is a load and a shift. Long texts run as four chains cut
// at character boundaries, which keeps the CPU busy on independent work.
namespace utf8_dfa {
enum : unsigned { kAccept = 0, kError = 6, kTail1 = 12, kTail2 = 18, kTail3 = 24, kE0 = 30, kED = 36, kF0 = 42, kF4 = 48 };

struct Table {
  uint64_t row[256] = {};
  constexpr void set(unsigned from, unsigned lo, unsigned hi, unsigned to) {
    for (unsigned b = lo; b <= hi; ++b) {
      row[b] &= ~(uint64_t{63} << from);
      row[b] |= uint64_t{to} << from;
    }
  }
  constexpr Table() {
    for (unsigned st : {kAccept, kError, kTail1, kTail2, kTail3, kE0, kED, kF0, kF4}) set(st, 0, 255, kError);
    set(kAccept, 0x00, 0x7F, kAccept);
    set(kAccept, 0xC2, 0xDF, kTail1);
    set(kAccept, 0xE0, 0xE0, kE0);
    set(kAccept, 0xE1, 0xEC, kTail2);
    set(kAccept, 0xED, 0xED, kED);
    set(kAccept, 0xEE, 0xEF, kTail2);
    set(kAccept, 0xF0, 0xF0, kF0);
    set(kAccept, 0xF1, 0xF3, kTail3);
    set(kAccept, 0xF4, 0xF4, kF4);
    set(kTail1, 0x80, 0xBF, kAccept);
    set(kTail2, 0x80, 0xBF, kTail1);
    set(kTail3, 0x80, 0xBF, kTail2);
    set(kE0, 0xA0, 0xBF, kTail1);
    set(kED, 0x80, 0x9F, kTail1);
    set(kF0, 0x90, 0xBF, kTail2);
    set(kF4, 0x80, 0x8F, kTail2);
  }
};
inline constexpr Table kTable;

inline uint64_t run(const unsigned char* s, size_t n) {
  uint64_t state = kAccept;
  for (size_t i = 0; i < n; ++i) state = kTable.row[s[i]] >> (state & 63);
  return state & 63;
}
}  // namespace utf8_dfa

inline bool valid_utf8(const unsigned char* s, size_t n) {
  if (n < 64) return utf8_dfa::run(s, n) == utf8_dfa::kAccept;
  // Cut points moved forward past continuation bytes (at most three in
  // valid text) so that every piece starts on a character.
  size_t cut[5] = {0, n / 4, n / 2, 3 * n / 4, n};
  for (int k = 1; k < 4; ++k) {
    int moved = 0;
    while ((s[cut[k]] & 0xC0) == 0x80) {
      if (++moved > 3) return false;
      ++cut[k];
    }
  }
  uint64_t s0 = utf8_dfa::kAccept, s1 = s0, s2 = s0, s3 = s0;
  size_t l0 = cut[1] - cut[0], l1 = cut[2] - cut[1], l2 = cut[3] - cut[2], l3 = cut[4] - cut[3];
  size_t common = l0 < l1 ? l0 : l1;
  common = common < l2 ? common : l2;
  common = common < l3 ? common : l3;
  const unsigned char *p0 = s + cut[0], *p1 = s + cut[1], *p2 = s + cut[2], *p3 = s + cut[3];
  for (size_t i = 0; i < common; ++i) {
    s0 = utf8_dfa::kTable.row[p0[i]] >> (s0 & 63);
    s1 = utf8_dfa::kTable.row[p1[i]] >> (s1 & 63);
    s2 = utf8_dfa::kTable.row[p2[i]] >> (s2 & 63);
    s3 = utf8_dfa::kTable.row[p3[i]] >> (s3 & 63);
  }
  for (size_t i = common; i < l0; ++i) s0 = utf8_dfa::kTable.row[p0[i]] >> (s0 & 63);
  for (size_t i = common; i < l1; ++i) s1 = utf8_dfa::kTable.row[p1[i]] >> (s1 & 63);
  for (size_t i = common; i < l2; ++i) s2 = utf8_dfa::kTable.row[p2[i]] >> (s2 & 63);
  for (size_t i = common; i < l3; ++i) s3 = utf8_dfa::kTable.row[p3[i]] >> (s3 & 63);
  return ((s0 | s1 | s2 | s3) & 63) == utf8_dfa::kAccept;
}

}  // namespace kovo::json::internal

#endif  // KOVO_COMMON_JSON_SRC_TEXT_SCAN_H_
