/*
 * Tests the lexical helpers: Unicode 8.0 category tables, word shapes, digit and punctuation
 * classes, number, URL and email detection, boolean token predicates and fuzzy matching. It then
 * reads JSON token constraints with read_token_constraint and runs them with evaluate_constraints.
 * Constraint errors carry the index passed in, and their messages are checked by prefix.
 */
#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "plimb/lexical.h"

namespace {

using namespace kovo::plimb;
using kovo::json::Value;

// finish rejects trailing content. A parse failure is only recorded, and a default Value comes
// back.
Value parse(std::string_view text) {
  kovo::json::Reader r(text);
  Value v;
  EXPECT_TRUE(r.read_value(v) && r.finish()) << text;
  return v;
}

// orth is the symbol id of the text. idx 3 keeps the token off the document start.
DocToken tok(std::string text) {
  DocToken t;
  t.text = std::move(text);
  t.orth = symbol_id(t.text);
  t.idx = 3;
  return t;
}

// non_english defaults to true, with an empty stop-word set.
bool flag(BoolAttr a, std::string text, bool non_english = true) {
  return bool_attr_value(a, tok(std::move(text)), non_english, {});
}

TEST(Unicode8Tables, Counts) {
  // Counts of code points in the Unicode 8.0 Sc and Nd categories.
  EXPECT_EQ(unicode8_count("Sc"), 53u);
  EXPECT_EQ(unicode8_count("Nd"), 550u);
  EXPECT_TRUE(is_currency_char(U'$'));
  EXPECT_TRUE(is_currency_char(U'\uFFE6'));  // full-width won sign, the last one
  EXPECT_TRUE(is_digit_char(U'\U0001D7FF'));
  // The tables stop at Unicode 8.0, so U+20BE is in and U+20BF is out.
  EXPECT_TRUE(is_currency_char(U'\u20BE'));   // lari sign, new in 8.0
  EXPECT_FALSE(is_currency_char(U'\u20BF'));  // bitcoin sign, only from 10.0
}

TEST(Lexical, WordShape) {
  // Runs of one class are capped at four characters, so "Appleseed" and "12345678" shorten.
  // Full-width digits count as 'd'. Text of 100 characters or more gives "LONG".
  EXPECT_EQ(word_shape("Apple"), "Xxxxx");
  EXPECT_EQ(word_shape("Appleseed"), "Xxxxx");
  EXPECT_EQ(word_shape("R2-D2"), "Xd-Xd");
  EXPECT_EQ(word_shape("１２３"), "ddd");
  EXPECT_EQ(word_shape("12345678"), "dddd");
  EXPECT_EQ(word_shape(std::string(100, 'a')), "LONG");
  EXPECT_EQ(word_shape(std::string(99, 'a')), "xxxx");
}

TEST(Lexical, DigitAndPunctClasses) {
  // Digits include Arabic-Indic, superscript and circled forms, but not the fraction ½ or the
  // ideograph 一.
  for (char32_t c : {U'7', U'\u0663', U'\u00B2', U'\u2460', U'\u2469'}) EXPECT_TRUE(is_digit_char(c)) << uint32_t(c);
  for (char32_t c : {U'\u00BD', U'一', U'a'}) EXPECT_FALSE(is_digit_char(c)) << uint32_t(c);
  // Every character must be punctuation and the text non-empty. '+' does not count.
  EXPECT_TRUE(is_punct_text("。」"));
  EXPECT_FALSE(is_punct_text(""));
  EXPECT_FALSE(is_punct_text("+"));
}

TEST(Lexical, LikeNum) {
  // Accepted with either flag: digit groups, a decimal point, a leading '-', '±' or '~', one
  // fraction slash and a circled digit.
  for (const char* t : {"10", "1,000", "3.14", "-5", "±2", "~3", "1/2", "①"}) {
    EXPECT_TRUE(like_num(t, true)) << t;
    EXPECT_TRUE(like_num(t, false)) << t;
  }
  for (const char* t : {"1//2", "/2", ""}) EXPECT_FALSE(like_num(t, false)) << t;
  // Number words and ordinal suffixes count only when the second argument is false. A suffix in
  // uppercase is still accepted.
  for (const char* t : {"eleven", "seventh", "21st", "21ST"}) {
    EXPECT_TRUE(like_num(t, false)) << t;
    EXPECT_FALSE(like_num(t, true)) << t;
  }
  // A bare suffix and a hyphenated number word are both rejected.
  EXPECT_FALSE(like_num("st", false));
  EXPECT_FALSE(like_num("twenty-one", false));
}

TEST(Lexical, LikeUrlAndEmail) {
  for (const char* t : {"http://", "www.a", "example.com", "8.8.8.8", "8.8.8.8:8080/path"})
    EXPECT_TRUE(like_url(t)) << t;
  // Rejected: a bare or dotted-edge name, an email address, private, loopback, link-local or
  // multicast ranges, addresses ending in .0 or .255, and port 1.
  for (const char* t : {"www.", ".com", "example.", "a@b.com", "0.1.2.3", "10.0.0.1", "127.0.0.1", "224.1.1.1",
                        "8.8.8.0", "8.8.8.255", "169.254.1.1", "172.16.0.1", "172.31.0.1", "192.168.1.1",
                        "8.8.8.8:1"})
    EXPECT_FALSE(like_url(t)) << t;
  // 172.32 lies outside the 172.16 to 172.31 private range.
  EXPECT_TRUE(is_public_ipv4("172.32.0.1"));
  // Text after the address does not stop a match, but an empty local part does.
  EXPECT_TRUE(like_email("a.b@example.com and more"));
  EXPECT_FALSE(like_email("@example.com"));
}

TEST(Lexical, Predicates) {
  // Two quote marks count as a quote but three do not. "()" as a whole token is not a bracket.
  EXPECT_TRUE(flag(BoolAttr::IS_QUOTE, "''"));
  EXPECT_FALSE(flag(BoolAttr::IS_QUOTE, "'''"));
  EXPECT_FALSE(flag(BoolAttr::IS_BRACKET, "()"));
  EXPECT_TRUE(flag(BoolAttr::IS_TITLE, "Hello"));
  // Every word must start with a capital followed by lowercase. A text with no letters fails.
  EXPECT_TRUE(flag(BoolAttr::IS_TITLE, "Hello World"));
  for (const char* t : {"HEllo", "hello", "123"}) EXPECT_FALSE(flag(BoolAttr::IS_TITLE, t)) << t;
  // Lowercase needs at least one cased letter and no capitals. Digits are allowed.
  EXPECT_TRUE(flag(BoolAttr::IS_LOWER, "abc1"));
  EXPECT_FALSE(flag(BoolAttr::IS_LOWER, "aBc"));
  EXPECT_FALSE(flag(BoolAttr::IS_LOWER, "123"));
  // Empty text counts as ASCII but not as alphabetic.
  EXPECT_TRUE(flag(BoolAttr::IS_ASCII, ""));
  EXPECT_FALSE(flag(BoolAttr::IS_ALPHA, ""));
  EXPECT_TRUE(flag(BoolAttr::IS_CURRENCY, "$€"));
  // At idx 0 the token reads as a sentence start even though its sent_start field is -1.
  DocToken first = tok("x");
  first.idx = 0;
  first.sent_start = -1;
  EXPECT_TRUE(bool_attr_value(BoolAttr::SENT_START, first, true, {}));
  // The stop-word check matches "The" against the id of "the", so the text is lowercased first.
  StopWordIds stop = {symbol_id("the")};
  EXPECT_TRUE(bool_attr_value(BoolAttr::IS_STOP, tok("The"), true, stop));
  // Lowercasing covers non-ASCII letters too.
  EXPECT_EQ(lower_text("ÀB"), "àb");
}

TEST(Lexical, FuzzyMatch) {
  // Each of these is within two edits of "color", for example "cooler" takes one insertion and one
  // substitution. "cl" needs three.
  for (const char* t : {"colour", "colr", "cooler", "clr"}) EXPECT_TRUE(fuzzy_match(t, "color", std::nullopt)) << t;
  EXPECT_FALSE(fuzzy_match("cl", "color", std::nullopt));
  EXPECT_TRUE(fuzzy_match("", "ab", std::nullopt));
  // With max_edits explicitly 0, differing strings never match.
  EXPECT_FALSE(fuzzy_match("colour", "color", 0u + 0));
}

struct ConstraintCase {
  const char* json;
  // The expected message prefix. Null means the constraint must read.
  const char* error;  // nullptr: reads
};

TEST(Constraints, ReadingMessages) {
  // The attribute check runs before the kind check: LENGTH with "like" reports the attribute.
  // max_edits accepts -1 and 1..9 but not 0 or 10. "TEXT" is accepted here, and a non-object fails
  // as a missing attribute.
  const ConstraintCase cases[] = {
      {R"({"attribute":"LOWER","kind":"in","values":[]})", nullptr},
      {R"({"attribute":"TEXT","kind":"equal","values":[5]})", nullptr},
      {R"({"attribute":"LOWER","kind":"like","values":[1]})", "constraint kind is unsupported"},
      {R"({"attribute":"LENGTH","kind":"like","values":[1]})", "ID attribute is unsupported"},
      {R"({"attribute":"LOWER","kind":"in","values":[1.0]})", "constraint values must be unsigned"},
      {R"({"attribute":"LOWER","kind":"in","values":[-1]})", "constraint values must be unsigned"},
      {R"({"attribute":"LOWER","kind":"in"})", "constraint values are missing"},
      {R"({"attribute":"ENT_IOB","kind":"iob","values":[3],"negate":false})", nullptr},
      {R"({"attribute":"ENT_IOB","kind":"iob","values":[4],"negate":false})", "IOB values are invalid"},
      {R"({"attribute":"ENT_IOB","kind":"iob","values":[3]})", "IOB negate is missing"},
      {R"({"attribute":"IS_SENT_START","kind":"boolean","value":true})", nullptr},
      {R"({"attribute":"IS_FOO","kind":"boolean","value":true})", "boolean attribute is unsupported"},
      {R"({"attribute":"LENGTH","kind":"numeric","comparison":"=>","value":1})", "numeric comparison is unsupported"},
      {R"({"attribute":"LENGTH","kind":"numeric","comparison":">=","value":"1"})", "numeric value is invalid"},
      {R"({"attribute":"ORTH","kind":"fuzzy","max_edits":-1,"pattern":"x"})", nullptr},
      {R"({"attribute":"ORTH","kind":"fuzzy","max_edits":9,"pattern":"x"})", nullptr},
      {R"({"attribute":"ORTH","kind":"fuzzy","max_edits":0,"pattern":"x"})", "fuzzy max_edits is invalid"},
      {R"({"attribute":"ORTH","kind":"fuzzy","max_edits":10,"pattern":"x"})", "fuzzy max_edits is invalid"},
      {R"({"attribute":"ORTH","kind":"fuzzy","max_edits":1})", "fuzzy pattern is missing"},
      {R"({"attribute":"ORTH","kind":"fuzzy_set","max_edits":1,"patterns":[1],"negate":true})",
       "fuzzy patterns must be strings"},
      {R"({"attribute":"ORTH","kind":"regex","pattern":"a","negate":1})", nullptr},
      {R"({"attribute":"ORTH","kind":"regex_set","patterns":["a"]})", "regex negate is missing"},
      {R"({"attribute":"ORTH","kind":"regex_set","patterns":["("]})", "invalid regex: "},
      {R"({"attribute":"ORTH","kind":"regex_set","negate":false})", "regex patterns are missing"},
      {R"({"attribute":"NORM","kind":"regex","pattern":"a"})", "regex attribute is unsupported"},
      {R"("ORTH")", "constraint attribute is missing"},
      {R"({"attribute":"ORTH"})", "constraint kind is missing"},
  };
  for (const ConstraintCase& c : cases) {
    auto r = read_token_constraint(parse(c.json), 4);
    if (!c.error) {
      EXPECT_TRUE(r) << c.json << ": " << (r ? "" : r.error().message);
      continue;
    }
    ASSERT_FALSE(r) << c.json;
    // rfind at position 0 is a prefix test, so regex errors can carry detail after "invalid regex:
    // ".
    EXPECT_EQ(r.error().message.rfind(c.error, 0), 0u) << c.json << " gave " << r.error().message;
    EXPECT_EQ(r.error().index, 4u);
  }
  auto a = read_token_constraint(parse(R"({"attribute":"IS_SENT_START","kind":"boolean","value":true})"), 0);
  auto b = read_token_constraint(parse(R"({"attribute":"SENT_START","kind":"boolean","value":true})"), 0);
  // "IS_SENT_START" and "SENT_START" read to the same boolean attribute.
  EXPECT_EQ(a->bool_attr, b->bool_attr);
  auto text = read_token_constraint(parse(R"({"attribute":"TEXT","kind":"equal","values":[5]})"), 0);
  EXPECT_EQ(text->token_attr, TokenAttr::ORTH);
  // "TEXT" reads as ORTH.
  EXPECT_EQ(text->ids, std::vector<uint64_t>{5});
}

TEST(Constraints, Evaluation) {
  auto read = [](const char* json) { return *read_token_constraint(parse(json), 0); };
  DocToken t = tok("Tokyo");
  // An empty constraint list passes.
  EXPECT_TRUE(*evaluate_constraints({}, t, true, {}));
  // "not_in" with no values always passes, while "in" with no values always fails.
  EXPECT_TRUE(*evaluate_constraints({read(R"({"attribute":"LOWER","kind":"not_in","values":[]})")}, t, true, {}));
  EXPECT_FALSE(*evaluate_constraints({read(R"({"attribute":"LOWER","kind":"in","values":[]})")}, t, true, {}));
  const std::string lower = R"({"attribute":"LOWER","kind":"in","values":[)" + std::to_string(symbol_id("tokyo")) + "]}";
  EXPECT_TRUE(*evaluate_constraints({read(lower.c_str())}, t, true, {}));
  EXPECT_TRUE(*evaluate_constraints({read(R"({"attribute":"LENGTH","kind":"numeric","comparison":"==","value":5})")},
                                    t, true, {}));
  // The shape of "Tokyo" is "Xxxxx", which the regex matches.
  EXPECT_TRUE(*evaluate_constraints({read(R"({"attribute":"SHAPE","kind":"regex","pattern":"^Xx+$"})")}, t, true, {}));
  // "Tokio" is one substitution from "Tokyo".
  EXPECT_TRUE(*evaluate_constraints(
      {read(R"({"attribute":"ORTH","kind":"fuzzy_set","max_edits":1,"patterns":["Tokio"],"negate":false})")}, t, true,
      {}));
  // 40 'a's and a 'b' against the nested-plus pattern exhaust the backtracking budget.
  auto slow = read(R"({"attribute":"ORTH","kind":"regex","pattern":"(a+)+$"})");
  DocToken bad = tok(std::string(40, 'a') + "b");
  auto r = evaluate_constraints({slow}, bad, true, {});
  EXPECT_FALSE(r);  // the backtracking budget is an error, not a hang
  // Evaluation stops at the first failing constraint, so the slow regex never runs and the result
  // is a plain false.
  auto failed_first = evaluate_constraints({read(R"({"attribute":"LOWER","kind":"in","values":[]})"), slow}, bad, true, {});
  ASSERT_TRUE(failed_first);
  EXPECT_FALSE(*failed_first);
}

}  // namespace
