// The vector UTF-8 check must agree with the byte automaton on every input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text_scan.h"
#include "utf8_validate.h"

namespace kovo::json::internal {
namespace {

// Runs both validators over the same bytes. The vector result goes out through `fast` and the byte
// automaton's result is returned, so each test only has to compare the two.
bool both(const std::string& s, bool& fast) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  fast = valid_utf8_fast(p, s.size());
  return valid_utf8(p, s.size());
}

// Fills offsets 14 to 16 of 40 ASCII bytes with three bytes. The first is every non-ASCII byte,
// the second every byte, and the third runs 0x70 to 0xC7, which straddles both ends of the
// continuation range 0x80–0xBF. That is 128 × 256 × 88 inputs.
TEST(Utf8Test, AgreesOnEveryThreeByteSequenceAcrossABlockEdge) {
  std::string s(40, 'a');
  bool fast;
  for (int b0 = 0x80; b0 < 0x100; ++b0) {
    for (int b1 = 0; b1 < 0x100; ++b1) {
      for (int b2 = 0x70; b2 < 0xC8; ++b2) {
        s[14] = static_cast<char>(b0);
        s[15] = static_cast<char>(b1);
        s[16] = static_cast<char>(b2);
        bool slow = both(s, fast);
        ASSERT_EQ(slow, fast) << std::hex << b0 << " " << b1 << " " << b2;
      }
    }
  }
}

TEST(Utf8Test, AgreesOnFourByteSequencesAndTruncations) {
  bool fast;
  for (int b0 : {0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8}) {
    for (int b1 = 0x70; b1 < 0xC8; ++b1) {
      for (int b2 : {0x41, 0x80, 0xBF, 0xC0}) {
        for (int b3 : {0x41, 0x80, 0xBF, 0xC0}) {
          for (size_t at : {0, 13, 14, 15, 28, 29, 30, 31}) {
            for (size_t len : {at + 1, at + 2, at + 3, at + 4, size_t{48}}) {
              std::string s(48, 'x');
              s[at] = static_cast<char>(b0);
              if (at + 1 < 48) s[at + 1] = static_cast<char>(b1);
              if (at + 2 < 48) s[at + 2] = static_cast<char>(b2);
              if (at + 3 < 48) s[at + 3] = static_cast<char>(b3);
              // Length never drops below 32, so only sequences starting at 29 to 31 get cut short.
              // For example, at 30 with len 31 or 32 the string ends right after b0 and b1, while
              // len 48 keeps the whole sequence.
              s.resize(std::max<size_t>(len, 32));
              bool slow = both(s, fast);
              ASSERT_EQ(slow, fast) << std::hex << b0 << " " << b1 << " " << b2 << " " << b3 << " at " << at;
            }
          }
        }
      }
    }
  }
}

TEST(Utf8Test, AgreesOnRandomMixedText) {
  // The fixed seed makes a failing round, printed in the assertion message, repeat exactly.
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {"a", "本", "é", "\xF0\x9F\x98\x80", "\xE3\x81", "\x80", "\xED\xA0\x80",
                                           "\xC0\xAF", "\xF4\x90\x80\x80", "\xFF", " ", "契約"};
  bool fast;
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    // The target length is 8 to 127. Pieces are appended until it is reached, so the string can
    // overshoot by up to one piece's length minus one.
    size_t n = 8 + rng() % 120;
    bool valid_only = round % 2 == 0;
    while (s.size() < n) {
      size_t k = rng() % pieces.size();
      // Even rounds use only pieces 0–3, 10 and 11, which the check below asserts are valid; odd
      // rounds may pick any piece.
      if (valid_only && !(k <= 3 || k == 10 || k == 11)) continue;
      s += pieces[k];
    }
    bool slow = both(s, fast);
    ASSERT_EQ(slow, fast) << round;
    if (valid_only) {
      ASSERT_TRUE(slow);
    }
  }
}

}  // namespace
}  // namespace kovo::json::internal
