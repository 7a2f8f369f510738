/*
 * Checks that doc-similarity nonces are 64 lowercase hex characters that differ between calls, and
 * that nonce_text writes each of its 32 bytes as two hex digits, in order.
 */
#include "doc_similarity/auth.h"

#include <gtest/gtest.h>

namespace doc_similarity {
namespace {

TEST(Nonce, SixtyFourLowerHexAndFresh) {
  auto a = generate_doc_similarity_nonce();
  auto b = generate_doc_similarity_nonce();
  ASSERT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
  std::array<std::uint8_t, 32> bytes{};
  // Byte 10 must appear as "0a" at the front and 0xFF as "ff" at the end, which shows both the
  // zero padding and the byte order.
  bytes[0] = 10;
  bytes[31] = 0xFF;
  const std::string text = nonce_text(bytes);
  EXPECT_EQ(text.size(), 64u);
  EXPECT_TRUE(text.starts_with("0a00"));
  EXPECT_TRUE(text.ends_with("00ff"));
}

}  // namespace
}  // namespace doc_similarity
