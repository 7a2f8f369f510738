/*
 * Checks the list-number orders and the matchers built on them. An order reads a marker with
 * match_at, returning the characters taken or 0, then reports its value, bracket, form and case;
 * set_* plus format write one back, and next, prev, add and sub step the value, returning false
 * once it leaves the range. An OrderMatcher filters one order and returns -1 on refusal, with
 * skip() giving a distance; an OrderMatcherSet tries its matchers in turn.
 */
#include <gtest/gtest.h>

#include "halvren/order.h"
#include "halvren/order_matcher.h"

namespace halvren {
namespace {

// len counts characters, not bytes, so the two numeral code points give 2.
struct RomanCase {
  std::string_view text;
  uint64_t len;
  uint64_t value;
  uint8_t bracket;
  uint8_t form;
  bool lower;
};

TEST(RomanOrder, Reading) {
  // Reading stops where the marker can't go on: at a trailing space, at a ']' with no '(' before
  // it, at a fourth repeated letter, or at plain letters after numeral code points.
  const RomanCase cases[] = {
      {"(iv) ", 4, 4, bracket::kParen, char_form::kHalfWidth, true},
      {"iv)", 3, 4, bracket::kCloseParen, char_form::kHalfWidth, true},
      {"IV.", 3, 4, bracket::kPeriod, char_form::kHalfWidth, false},
      {"IV]", 2, 4, bracket::kNone, char_form::kHalfWidth, false},
      {"(IV]", 4, 4, bracket::kParen, char_form::kHalfWidth, false},
      {"IIII", 3, 3, bracket::kNone, char_form::kHalfWidth, false},
      {"MMMM", 3, 3000, bracket::kNone, char_form::kHalfWidth, false},
      {"MCMXCIV", 7, 1994, bracket::kNone, char_form::kHalfWidth, false},
      {"\u2169\u2161", 2, 12, bracket::kNone, char_form::kNumeralChar, false},
      {"\u2169I", 1, 10, bracket::kNone, char_form::kNumeralChar, false},
      {"\uFF29i", 2, 2, bracket::kNone, char_form::kFullWidth, false},
      {"（ｘｌ）", 4, 40, bracket::kFullParen, char_form::kFullWidth, true},
  };
  for (const RomanCase& c : cases) {
    TibboOrderRoman r;
    EXPECT_EQ(r.match_at(c.text, 0), c.len) << c.text;
    EXPECT_EQ(r.value(), c.value) << c.text;
    EXPECT_EQ(r.bracket(), c.bracket) << c.text;
    EXPECT_EQ(r.char_form(), c.form) << c.text;
    EXPECT_EQ(r.is_lower(), c.lower) << c.text;
  }
  TibboOrderRoman r;
  // An unclosed paren refuses the marker.
  EXPECT_EQ(r.match_at("(IV", 0), 0u);
  EXPECT_EQ(r.value(), 4u);  // the glyph read stays; the bracket is the reset one
  EXPECT_EQ(r.bracket(), bracket::kNone);
  EXPECT_EQ(r.match_at("\u216B", 0), 0u);
  // Starting at the end of the text also clears the value.
  EXPECT_EQ(r.match_at("ab", 2), 0u);
  EXPECT_EQ(r.value(), 0u);
}

TEST(RomanOrder, WritingAndStepping) {
  TibboOrderRoman r;
  // Values above 3999, and 0, come out as decimal digits inside the bracket.
  r.set_value(4000);
  r.set_bracket(bracket::kParen);
  EXPECT_EQ(r.format(), "(4000)");
  r.set_value(0);
  r.set_bracket(bracket::kNone);
  EXPECT_EQ(r.format(), "0");
  r.set_value(1994);
  EXPECT_EQ(r.format(), "MCMXCIV");
  r.set_value(12);
  r.set_char_form(char_form::kNumeralChar);
  EXPECT_EQ(r.format(), "\u2169\u2161");
  r.set_char_form(char_form::kFullWidth);
  r.set_lower(true);
  r.set_bracket(bracket::kFullParen);
  EXPECT_EQ(r.format(), "（ｘｉｉ）");
  // An unknown bracket code writes only the closing ')'.
  r.set_bracket(99);
  r.set_char_form(char_form::kHalfWidth);
  EXPECT_EQ(r.format(), "xii)");
  ASSERT_TRUE(r.set_value(3999));
  // 3999 is the top: next moves to 4000 yet returns false.
  EXPECT_FALSE(r.next());
  EXPECT_EQ(r.value(), 4000u);
  r.set_value(0);
  // prev below 0 wraps the unsigned value to UINT64_MAX.
  EXPECT_FALSE(r.prev());
  EXPECT_EQ(r.value(), UINT64_MAX);
  r.set_value(1);
  // 0 is out of range too, so stepping down from 1 returns false.
  EXPECT_FALSE(r.prev());
  EXPECT_EQ(r.value(), 0u);
  EXPECT_TRUE(r.add(5));
  EXPECT_TRUE(r.sub(4));
}

TEST(AlphabetOrder, ReadWrite) {
  TibboOrderAlphabet a;
  EXPECT_EQ(a.match_at("（ｂ）", 0), 3u);
  EXPECT_EQ(a.value(), 2u);
  EXPECT_EQ(a.bracket(), bracket::kFullParen);
  EXPECT_EQ(a.char_form(), char_form::kFullWidth);
  EXPECT_TRUE(a.is_lower());
  // Only one letter is taken: "ab" reads 1.
  EXPECT_EQ(a.match_at("ab", 0), 1u);
  EXPECT_EQ(a.value(), 1u);
  a.set_value(25);
  // 25 + 2 leaves the range, so add returns false though the value becomes 27.
  EXPECT_FALSE(a.add(2));
  EXPECT_EQ(a.value(), 27u);
  a.set_value(3);
  a.set_char_form(char_form::kHalfWidth);
  a.set_bracket(bracket::kPeriod);
  a.set_lower(false);
  EXPECT_EQ(a.format(), "C.");
  a.set_char_form(char_form::kFullWidth);
  // The full-width form widens the letter but not the period.
  EXPECT_EQ(a.format(), "Ｃ.");
  // A refusal at the end resets the bracket to kParen, where the roman order's reset gives kNone.
  EXPECT_EQ(a.match_at("ab", 2), 0u);
  EXPECT_EQ(a.bracket(), bracket::kParen);  // the reset state
}

TEST(KatakanaOrders, Tables) {
  TibboOrderIrohaKata iroha;
  iroha.set_value(25);
  iroha.set_char_form(char_form::kHalfWidth);
  iroha.set_bracket(bracket::kNone);
  // Asked for half-width, value 25 still comes out as a full-width kana.
  EXPECT_EQ(iroha.format(), "ヰ");
  EXPECT_EQ(iroha.match_at("ﾝ", 0), 1u);
  EXPECT_EQ(iroha.value(), 48u);
  EXPECT_EQ(iroha.match_at("ｦ", 0), 1u);
  // The same half-width kana gives 12 here and 47 in the gojuon table below.
  EXPECT_EQ(iroha.value(), 12u);
  EXPECT_EQ(iroha.match_at("ロ）", 0), 2u);
  EXPECT_EQ(iroha.value(), 2u);
  EXPECT_EQ(iroha.char_form(), char_form::kFullWidth);
  // Hiragana is not read.
  EXPECT_EQ(iroha.match_at("い", 0), 0u);

  TibboOrderGojuonKata g;
  g.set_value(45);
  g.set_char_form(char_form::kHalfWidth);
  g.set_bracket(bracket::kNone);
  // Value 45 writes half-width ｲ, but reading ｲ back gives 2, so this value does not round-trip.
  EXPECT_EQ(g.format(), "ｲ");
  EXPECT_EQ(g.match_at("ｲ", 0), 1u);
  EXPECT_EQ(g.value(), 2u);
  EXPECT_EQ(g.match_at("ヲ", 0), 1u);
  EXPECT_EQ(g.value(), 47u);
  EXPECT_EQ(g.match_at("ｦ", 0), 1u);
  EXPECT_EQ(g.value(), 47u);
}

TEST(QeltOrders, NumberAndKakko) {
  VelkQeltOrderNumber n;
  // Only one full-width digit is taken, and half-width digits are refused.
  EXPECT_EQ(n.match_at("\uFF11\uFF10", 0), 1u);
  EXPECT_EQ(n.value(), 1u);
  EXPECT_EQ(n.match_at("(\uFF11)", 0), 3u);
  EXPECT_EQ(n.bracket(), bracket::kParen);
  EXPECT_EQ(n.match_at("1", 0), 0u);
  n.set_value(5);
  n.set_bracket(bracket::kParen);
  // The bracket set before format leaves the output unbracketed; 12 becomes one private-use code
  // point and 100 plain digits.
  EXPECT_EQ(n.format(), "\uFF15");
  n.set_value(12);
  EXPECT_EQ(n.format(), "\uE4C8");
  n.set_value(100);
  EXPECT_EQ(n.format(), "100");

  // VelkQeltOrderKakkoRoman and VelkQeltOrderKakkoNumber wrap even out-of-range values in
  // parentheses, while VelkQeltOrderKakkoAlphabet writes 27 bare.
  VelkQeltOrderKakkoRoman kr;
  kr.set_value(21);
  EXPECT_EQ(kr.format(), "(xxi)");
  kr.set_value(0);
  EXPECT_EQ(kr.format(), "(0)");
  kr.set_value(4000);
  EXPECT_EQ(kr.format(), "(4000)");
  VelkQeltOrderKakkoNumber kn;
  kn.set_value(100);
  EXPECT_EQ(kn.format(), "(100)");
  VelkQeltOrderKakkoAlphabet ka;
  ka.set_value(27);
  EXPECT_EQ(ka.format(), "27");
  VelkQeltOrderKakkoGojuonKata kg;
  EXPECT_EQ(kg.match_at("\uE6C8", 0), 1u);
  EXPECT_EQ(kg.value(), 47u);
  EXPECT_EQ(kg.match_at("\uE6CB", 0), 1u);
  EXPECT_EQ(kg.value(), 45u);
  EXPECT_EQ(kg.match_at("\uE6CA", 0), 0u);
  kg.set_value(47);
  EXPECT_EQ(kg.format(), "\uE6C8");

  kn.set_bracket(bracket::kSquare);
  // A refusal at the end keeps the bracket set before, while a successful read sets kParen.
  EXPECT_EQ(kn.match_at("x", 1), 0u);
  EXPECT_EQ(kn.bracket(), bracket::kSquare);
  EXPECT_EQ(kn.match_at("\uE524", 0), 1u);
  EXPECT_EQ(kn.value(), 1u);
  EXPECT_EQ(kn.bracket(), bracket::kParen);
}

TEST(OrderMatcher, BracketRefusalSkips) {
  OrderMatcher m = OrderMatcher::from_char_list(std::make_unique<TibboOrderRoman>(), std::nullopt,
                                                {bracket::kParen, bracket::kFullParen}, CaseFilter::Unset);
  EXPECT_EQ(m.match_at("(iv)", 0), 4);
  EXPECT_EQ(m.match_at("iv)", 0), -1);
  // A bracket refusal still sets skip(), here 2; the lone ')' at position 2 gives 0.
  EXPECT_EQ(m.skip(), 2u);
  EXPECT_EQ(m.match_at("iv)", 1), -1);
  EXPECT_EQ(m.match_at("iv)", 2), -1);
  EXPECT_EQ(m.skip(), 0u);
  EXPECT_EQ(m.match_at("iv)(i)", 3), 3);
}

TEST(OrderMatcher, CaseFilter) {
  OrderMatcher m = OrderMatcher::from_bracket(std::make_unique<TibboOrderAlphabet>(), char_form::kAny,
                                              bracket::kNone, CaseFilter::LowerOnly);
  EXPECT_EQ(m.match_at("a", 0), 1);
  // A case refusal leaves skip() at 0, while the bracket refusal of "(a)" sets it to 2.
  EXPECT_EQ(m.match_at("A", 0), -1);
  EXPECT_EQ(m.skip(), 0u);
  EXPECT_EQ(m.match_at("(a)", 0), -1);
  EXPECT_EQ(m.skip(), 2u);
}

TEST(OrderMatcher, KakkoIgnoresFilters) {
  OrderMatcher m = OrderMatcher::from_bracket(std::make_unique<VelkQeltOrderKakkoNumber>(), char_form::kFullWidth,
                                              bracket::kSquare, CaseFilter::LowerOnly);
  // For these orders the form and case filters refuse nothing, but the bracket filter still does.
  EXPECT_EQ(m.match_at("\uE525", 0), 1);
  OrderMatcher q = OrderMatcher::from_bracket(std::make_unique<VelkQeltOrderNumber>(), char_form::kHalfWidth,
                                              bracket::kParen, CaseFilter::UpperOnly);
  EXPECT_EQ(q.match_at("(\uFF12)", 0), 3);
  EXPECT_EQ(q.match_at("\uFF12", 0), -1);
}

TEST(OrderMatcherSet, FirstAcceptingMatcherWins) {
  OrderMatcherSet set;
  // An empty set misses without touching last_pos.
  EXPECT_EQ(set.match_at("a", 0), nullptr);
  set.last_pos = 7;
  EXPECT_EQ(set.match_at("a", 0), nullptr);
  EXPECT_EQ(set.last_pos, 7u);

  std::vector<OrderMatcher> list;
  list.push_back(OrderMatcher::from_bracket(std::make_unique<TibboOrderAlphabet>(), char_form::kAny, bracket::kNone,
                                            CaseFilter::Unset));
  list.push_back(OrderMatcher::from_bracket(std::make_unique<TibboOrderRoman>(), char_form::kAny, bracket::kParen,
                                            CaseFilter::Unset));
  replace_order_matchers(set, std::move(list));
  // The alphabet matcher doesn't take this text, so the roman one after it answers.
  TibboOrder* hit = set.match_at("(ii)", 0);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->value(), 2u);
  EXPECT_EQ(set.last_pos, 0u);
  EXPECT_EQ(set.last_len, 4);
  // A miss on a non-empty set resets last_pos to kNoPos and last_len to 0.
  EXPECT_EQ(set.match_at("(ii)", 4), nullptr);
  EXPECT_EQ(set.last_pos, OrderMatcherSet::kNoPos);
  EXPECT_EQ(set.last_len, 0);
}

TEST(OrderLevels, SetLevel) {
  OrderLevels levels;
  std::vector<OrderMatcher> two;
  two.push_back(OrderMatcher::from_bracket(std::make_unique<TibboOrderAlphabet>(), char_form::kAny, bracket::kNone,
                                           CaseFilter::Unset));
  two.push_back(OrderMatcher::from_bracket(std::make_unique<TibboOrderRoman>(), char_form::kAny, bracket::kNone,
                                           CaseFilter::Unset));
  levels.set_level2(std::move(two));
  EXPECT_EQ(levels.level2.matchers().size(), 2u);
  // The second matcher wraps the roman order, whose top value is 3999.
  EXPECT_EQ(levels.level2.matchers()[1].order().max_value(), 3999u);
  levels.set_level2({});
  EXPECT_TRUE(levels.level2.empty());
}

}  // namespace
}  // namespace halvren
