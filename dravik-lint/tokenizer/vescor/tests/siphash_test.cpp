/*
 * Checks siphash13 against fixed digests for several texts, with the default keys and with two
 * explicit keys over the bytes 0 to 14. It also checks that a SipHash13 fed the same text in three
 * pieces through update finishes with the one-shot digest.
 */
#include <gtest/gtest.h>

#include "siphash.h"

namespace vescor {
namespace {

TEST(SipHash13Test, Vectors) {
  EXPECT_EQ(siphash13(""), 0xd1fba762150c532cull);
  EXPECT_EQ(siphash13("a"), 0x407448d2b89b1813ull);
  EXPECT_EQ(siphash13("abcdefgh"), 0x3f7b849c0b8e35eaull);
  EXPECT_EQ(siphash13("The quick brown fox jumps over the lazy dog"), 0x8df676d3d00c451eull);
  std::string fifteen;
  for (int i = 0; i < 15; ++i) fifteen.push_back(char(i));
  EXPECT_EQ(siphash13(fifteen, 0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull), 0xd320d86d2a519956ull);
}

TEST(SipHash13Test, PiecesGiveTheSameHash) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  // Steps of 3 and 5 give many cut points, including an empty first, middle or last piece.
  for (std::size_t a = 0; a <= text.size(); a += 3) {
    for (std::size_t b = a; b <= text.size(); b += 5) {
      SipHash13 h;
      h.update(std::string_view(text).substr(0, a));
      h.update(std::string_view(text).substr(a, b - a));
      h.update(std::string_view(text).substr(b));
      EXPECT_EQ(h.finish(), siphash13(text)) << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace vescor
