/*
 * Checks bearer header verification case by case, the three error texts, and constant-time
 * comparison. Also checks that drawn nonces are 64 lowercase hex characters, each different from
 * the others.
 */
#include "kovo_server/bearer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "kovo_server/nonce.h"

namespace kovo_server {
namespace {

// 64 lowercase hex characters, the same form generate_nonce draws.
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(Bearer, AcceptsBearerOrbearerThenOneSpaceThenExactlyTheToken) {
  std::string upper = kToken;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // Surrounding spaces and tabs are dropped, and a byte outside tab and visible ASCII makes the
  // header count as missing. A present empty value is a bad scheme, and the scheme must be exactly
  // Bearer or bearer followed by one space. What follows is compared whole, so a second space,
  // uppercase hex, or one extra, missing or changed character is a mismatch.
  const struct {
    std::optional<std::string> value;
    std::optional<BearerAuthError> expected;
  } cases[] = {
      {"Bearer " + kToken, std::nullopt},
      {"bearer " + kToken, std::nullopt},
      {" \t Bearer " + kToken + "\t ", std::nullopt},
      {std::nullopt, BearerAuthError::MissingHeader},
      {"Bearer " + kToken + "\xc3\xa9", BearerAuthError::MissingHeader},
      {"Bearer " + kToken + "\x7f", BearerAuthError::MissingHeader},
      {"BEARER " + kToken, BearerAuthError::InvalidScheme},
      {"Basic " + kToken, BearerAuthError::InvalidScheme},
      {"Bearer\t" + kToken, BearerAuthError::InvalidScheme},
      {"Bearer", BearerAuthError::InvalidScheme},
      {"Bearer ", BearerAuthError::InvalidScheme},
      {"", BearerAuthError::InvalidScheme},
      {"Bearer  " + kToken, BearerAuthError::TokenMismatch},
      {"Bearer " + upper, BearerAuthError::TokenMismatch},
      {"Bearer " + kToken + "0", BearerAuthError::TokenMismatch},
      {"Bearer " + kToken.substr(1), BearerAuthError::TokenMismatch},
      {"Bearer " + kToken.substr(0, 63) + "e", BearerAuthError::TokenMismatch},
      {"Bearer x", BearerAuthError::TokenMismatch},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> value;
    // The view borrows the case's string, which lives in cases for the whole loop.
    if (c.value) value = *c.value;
    EXPECT_EQ(verify_bearer_value(value, kToken), c.expected) << (c.value ? *c.value : "<none>");
  }
}

TEST(Bearer, DisplayTexts) {
  EXPECT_EQ(display_text(BearerAuthError::MissingHeader), "missing Authorization header");
  EXPECT_EQ(display_text(BearerAuthError::InvalidScheme), "invalid scheme (expected Bearer)");
  EXPECT_EQ(display_text(BearerAuthError::TokenMismatch), "token mismatch");
}

TEST(Bearer, ConstantTimeEquals) {
  EXPECT_TRUE(constant_time_equals("", ""));
  EXPECT_TRUE(constant_time_equals(kToken, kToken));
  // Equal length with a differing last byte, a differing first byte, and a longer right side all
  // compare unequal.
  EXPECT_FALSE(constant_time_equals(kToken, kToken.substr(0, 63) + "0"));
  EXPECT_FALSE(constant_time_equals("a" + kToken.substr(1), kToken));
  EXPECT_FALSE(constant_time_equals(kToken, kToken + "0"));
}

TEST(Nonce, SixtyFourLowercaseHexAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto drawn = generate_nonce();
    ASSERT_TRUE(drawn.ok());
    const std::string& token = *drawn.value();
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    seen.insert(token);
  }
  // Eight draws leaving eight set entries means no value repeated.
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace kovo_server
