// Lexical attributes of tokens and the attribute tests of entity-ruler token
// patterns.
//
//   word_shape("R2-D2") == "Xd-Xd";
//   auto c = read_token_constraint(json, 0);   // one test of a token pattern
//   auto ok = evaluate_constraints({*c}, token, non_english, stop_ids);
//
// General categories (punctuation, decimal digits, currency) are those of
// Unicode 8.0; the Alphabetic/Lowercase/Uppercase properties, lower-casing and
// NFKC come from ICU. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/json/value.h"
#include "kovo_regex/regex.h"
#include "plimb/doc.h"
#include "plimb/result.h"

namespace kovo::plimb {

// ------------------------------------------------------- character classes --

bool is_punct_char(char32_t c);
bool is_digit_char(char32_t c);
bool is_currency_char(char32_t c);
bool is_alphabetic_char(char32_t c);
bool is_lowercase_char(char32_t c);
bool is_uppercase_char(char32_t c);
bool is_space_char(char32_t c);
// Sizes of the generated Unicode 8.0 tables.
uint32_t unicode8_count(std::string_view category);  // "Sc", "Nd" or "P"

std::u32string to_chars(std::string_view text);
std::string from_chars(const std::u32string& chars);
// Full Unicode lower-case form.
std::string lower_text(std::string_view text);
std::string prefix_text(std::string_view text);  // first character
std::string suffix_text(std::string_view text);  // last three characters
std::string word_shape(std::string_view text);
bool is_punct_text(std::string_view text);  // non-empty, every character punctuation
bool is_space_text(std::string_view text);  // empty or only white space

// ------------------------------------------------------------- attributes --

enum class TokenAttr : uint8_t {
  ORTH, LOWER, NORM, PREFIX, SUFFIX, SHAPE, LEMMA, POS, TAG, DEP, MORPH, ENT_TYPE, ENT_ID, ENT_KB_ID
};
enum class StringAttr : uint8_t { ORTH, LOWER, PREFIX, SUFFIX, SHAPE };
enum class BoolAttr : uint8_t {
  IS_ALPHA, IS_ASCII, IS_BRACKET, IS_CURRENCY, IS_DIGIT, IS_LEFT_PUNCT, IS_LOWER, IS_PUNCT, IS_QUOTE,
  IS_RIGHT_PUNCT, IS_SPACE, IS_STOP, IS_TITLE, IS_UPPER, LIKE_EMAIL, LIKE_NUM, LIKE_URL, SENT_START, SPACY
};
enum class CompareOp : uint8_t { Eq, Ne, Ge, Le, Gt, Lt };

using StopWordIds = std::unordered_set<uint64_t>;

uint64_t token_attr_value(TokenAttr attr, const DocToken& token);
std::string string_attr_value(StringAttr attr, const DocToken& token);
bool bool_attr_value(BoolAttr attr, const DocToken& token, bool non_english, const StopWordIds& stop_words);

bool like_num(std::string_view text, bool non_english);
bool like_url(std::string_view text);
bool like_email(std::string_view text);
bool is_public_ipv4(std::string_view text);
bool is_title(std::string_view text);
bool fuzzy_match(std::string_view text, std::string_view pattern, std::optional<uint32_t> max_edits);

// ------------------------------------------------------------ constraints --

struct TokenConstraint {
  enum class Kind { ValueIn, ValueNotIn, Regex, RegexSet, Fuzzy, FuzzySet, IobIn, Flag, LengthCompare };
  Kind kind = Kind::ValueIn;
  TokenAttr token_attr = TokenAttr::ORTH;
  StringAttr string_attr = StringAttr::ORTH;
  BoolAttr bool_attr = BoolAttr::IS_ALPHA;
  std::vector<uint64_t> ids;             // ValueIn, ValueNotIn; IOB codes for IobIn
  std::vector<regex::Regex> regexes;     // Regex (one), RegexSet
  std::vector<std::string> patterns;     // Fuzzy (one), FuzzySet
  std::optional<uint32_t> max_edits;
  bool negate = false;
  bool expected = false;                 // Flag
  CompareOp op = CompareOp::Eq;
  double number = 0;                     // LengthCompare
};

// The error of reading a pattern: a fixed message and the pattern's index.
struct InvalidPattern {
  std::string message;
  uint64_t index = 0;
};

Result<TokenConstraint, InvalidPattern> read_token_constraint(const json::Value& value, uint64_t index);

// true/false, or the text of a regular-expression failure.
Result<bool, std::string> evaluate_constraints(const std::vector<TokenConstraint>& constraints,
                                               const DocToken& token, bool non_english,
                                               const StopWordIds& stop_words);

}  // namespace kovo::plimb
