/*
 * Validates UTF-8 in 16-byte SSSE3 blocks when the text is at least 32 bytes long and the CPU
 * reports SSSE3 at run time; otherwise it uses the scalar valid_utf8. step classifies each byte
 * together with the byte before it through three nibble lookups and ORs every violation into a
 * running error vector. State carries the previous block, so sequences that straddle a block
 * boundary are still checked. The last partial block is zero-padded, and one extra all-zero block
 * is fed at the end, so a sequence left open at the end of the text is reported as an error.
 */
#include "utf8_validate.h"

#include <cstring>

#include "text_scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Set only on x86 builds; have_ssse3() still checks the running CPU before the vector path is
// used.
#define KOVO_JSON_HAVE_SSSE3_PATH 1
#endif

namespace kovo::json::internal {

#if defined(KOVO_JSON_HAVE_SSSE3_PATH)
namespace {

// Classification of byte pairs by nibble lookups (Keiser and Lemire,
// "Validating UTF-8 in less than one instruction per byte"): every error is
// a bit that survives the AND of three 16-entry tables, plus a check that
// the bytes two and three after a 3- or 4-byte lead are continuations.
constexpr uint8_t kTooShort = 1 << 0;
constexpr uint8_t kTooLong = 1 << 1;
constexpr uint8_t kOverlong3 = 1 << 2;
constexpr uint8_t kTooLarge = 1 << 3;
constexpr uint8_t kSurrogate = 1 << 4;
constexpr uint8_t kOverlong2 = 1 << 5;
constexpr uint8_t kTooLarge1000 = 1 << 6;
constexpr uint8_t kOverlong4 = 1 << 6;
constexpr uint8_t kTwoConts = 1 << 7;
// Every entry of byte1_low carries these bits, so whether they fire depends only on the two
// high-nibble tables.
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// Builds a vector whose lane i holds ai, for _mm_shuffle_epi8 lookups indexed by a nibble.
__attribute__((target("ssse3"))) inline __m128i table(uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4,
                                                     uint8_t a5, uint8_t a6, uint8_t a7, uint8_t a8, uint8_t a9,
                                                     uint8_t a10, uint8_t a11, uint8_t a12, uint8_t a13, uint8_t a14,
                                                     uint8_t a15) {
  return _mm_setr_epi8(static_cast<char>(a0), static_cast<char>(a1), static_cast<char>(a2), static_cast<char>(a3),
                       static_cast<char>(a4), static_cast<char>(a5), static_cast<char>(a6), static_cast<char>(a7),
                       static_cast<char>(a8), static_cast<char>(a9), static_cast<char>(a10), static_cast<char>(a11),
                       static_cast<char>(a12), static_cast<char>(a13), static_cast<char>(a14),
                       static_cast<char>(a15));
}

struct Tables {
  __m128i byte1_high, byte1_low, byte2_high, low_nibble, incomplete_max;
};

// prev is the previous block; a non-zero lane in prev_incomplete marks a lead byte too close to
// that block's end to be finished inside it; error only ever gains bits.
struct State {
  __m128i prev = _mm_setzero_si128();
  __m128i prev_incomplete = _mm_setzero_si128();
  __m128i error = _mm_setzero_si128();
};

__attribute__((target("ssse3"), always_inline)) inline void step(const Tables& t, State& st, __m128i input) {
  // A zero movemask means every byte is below 0x80.
  if (_mm_movemask_epi8(input) == 0) {
    // An ASCII block only has to close what the previous one left open.
    st.error = _mm_or_si128(st.error, st.prev_incomplete);
    st.prev_incomplete = _mm_setzero_si128();
  } else {
    // Lane i of prev1 holds the byte before input byte i; lane 0 takes the previous block's last
    // byte.
    __m128i prev1 = _mm_alignr_epi8(input, st.prev, 15);
    __m128i b1h = _mm_shuffle_epi8(t.byte1_high, _mm_and_si128(_mm_srli_epi16(prev1, 4), t.low_nibble));
    __m128i b1l = _mm_shuffle_epi8(t.byte1_low, _mm_and_si128(prev1, t.low_nibble));
    __m128i b2h = _mm_shuffle_epi8(t.byte2_high, _mm_and_si128(_mm_srli_epi16(input, 4), t.low_nibble));
    // A bit survives only when all three tables agree that the pair (previous byte, this byte) has
    // that fault.
    __m128i special = _mm_and_si128(_mm_and_si128(b1h, b1l), b2h);
    __m128i prev2 = _mm_alignr_epi8(input, st.prev, 14);
    __m128i prev3 = _mm_alignr_epi8(input, st.prev, 13);
    // A saturating subtract of 0x60 sets the high bit only when the byte two back is at least
    // 0xE0: 0xE2 gives 0x82, but 0xDF gives 0x7F. The line below does the same for the byte three
    // back and 0xF0.
    __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    __m128i must23 = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
    // Where a continuation is required, the kTwoConts bit (0x80) from the pair tables cancels it;
    // a required continuation that is missing, or a surplus one, leaves a bit set.
    st.error = _mm_or_si128(st.error, _mm_xor_si128(must23, special));
    // Lane 15 stays non-zero for a byte at or above 0xC0, lane 14 at or above 0xE0, and lane 13 at
    // or above 0xF0; the 0xFF limits zero out lanes 0 to 12.
    st.prev_incomplete = _mm_subs_epu8(input, t.incomplete_max);
  }
  st.prev = input;
}

__attribute__((target("ssse3"))) bool valid_utf8_ssse3(const unsigned char* s, size_t n) {
  Tables t;
  t.byte1_high = table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
                       kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
                       kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
  t.byte1_low =
      table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,
            kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,
            kCarry | kTooLarge | kTooLarge1000);
  t.byte2_high =
      table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
            kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
            kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
            kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
            kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort);
  t.low_nibble = _mm_set1_epi8(0x0F);
  // Last bytes that leave a sequence open at the end of a block.
  t.incomplete_max = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                                   static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  State st;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) step(t, st, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
  if (i < n) {
    // Zero padding is ASCII, so an open sequence at the cut is flagged as too short instead of
    // reading past the end of s.
    unsigned char tail[16] = {};
    std::memcpy(tail, s + i, n - i);
    step(t, st, _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail)));
  }
  // This final block turns any sequence still open at the end of the text into an error.
  step(t, st, _mm_setzero_si128());
  // True only when every lane of the accumulated error is zero.
  return _mm_movemask_epi8(_mm_cmpeq_epi8(st.error, _mm_setzero_si128())) == 0xFFFF;
}

bool have_ssse3() {
  // A function-local static, so the CPU query runs once even when several threads call this.
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}

}  // namespace
#endif

bool valid_utf8_fast(const unsigned char* s, size_t n) {
#if defined(KOVO_JSON_HAVE_SSSE3_PATH)
  // Texts shorter than 32 bytes go to the table-driven DFA.
  if (n >= 32 && have_ssse3()) return valid_utf8_ssse3(s, n);
#endif
  return valid_utf8(s, n);
}

}  // namespace kovo::json::internal
