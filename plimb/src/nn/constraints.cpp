// Reading and evaluating the attribute tests of entity-ruler token patterns.
#include <array>
#include <cmath>

#include "plimb/lexical.h"

namespace kovo::plimb {
namespace {

using json::Value;

// Linear scan that returns the first entry whose name matches exactly. Case matters, so "orth" is
// not found.
template <class E, size_t N>
std::optional<E> lookup_name(const std::array<std::pair<std::string_view, E>, N>& table, std::string_view name) {
  for (const auto& [n, e] : table)
    if (n == name) return e;
  return std::nullopt;
}

// TEXT is another name that resolves to the same attribute as ORTH.
constexpr std::array<std::pair<std::string_view, TokenAttr>, 15> kTokenAttrs = {{
    {"ORTH", TokenAttr::ORTH}, {"TEXT", TokenAttr::ORTH}, {"LOWER", TokenAttr::LOWER}, {"NORM", TokenAttr::NORM},
    {"PREFIX", TokenAttr::PREFIX}, {"SUFFIX", TokenAttr::SUFFIX}, {"SHAPE", TokenAttr::SHAPE},
    {"LEMMA", TokenAttr::LEMMA}, {"POS", TokenAttr::POS}, {"TAG", TokenAttr::TAG}, {"DEP", TokenAttr::DEP},
    {"MORPH", TokenAttr::MORPH}, {"ENT_TYPE", TokenAttr::ENT_TYPE}, {"ENT_ID", TokenAttr::ENT_ID},
    {"ENT_KB_ID", TokenAttr::ENT_KB_ID},
}};

// Only these string-valued attributes can be the target of regex and fuzzy tests.
constexpr std::array<std::pair<std::string_view, StringAttr>, 6> kStringAttrs = {{
    {"ORTH", StringAttr::ORTH}, {"TEXT", StringAttr::ORTH}, {"LOWER", StringAttr::LOWER},
    {"PREFIX", StringAttr::PREFIX}, {"SUFFIX", StringAttr::SUFFIX}, {"SHAPE", StringAttr::SHAPE},
}};

// IS_SENT_START is accepted as another name for SENT_START.
constexpr std::array<std::pair<std::string_view, BoolAttr>, 20> kBoolAttrs = {{
    {"IS_ALPHA", BoolAttr::IS_ALPHA}, {"IS_ASCII", BoolAttr::IS_ASCII}, {"IS_BRACKET", BoolAttr::IS_BRACKET},
    {"IS_CURRENCY", BoolAttr::IS_CURRENCY}, {"IS_DIGIT", BoolAttr::IS_DIGIT},
    {"IS_LEFT_PUNCT", BoolAttr::IS_LEFT_PUNCT}, {"IS_LOWER", BoolAttr::IS_LOWER}, {"IS_PUNCT", BoolAttr::IS_PUNCT},
    {"IS_QUOTE", BoolAttr::IS_QUOTE}, {"IS_RIGHT_PUNCT", BoolAttr::IS_RIGHT_PUNCT},
    {"IS_SPACE", BoolAttr::IS_SPACE}, {"IS_STOP", BoolAttr::IS_STOP}, {"IS_TITLE", BoolAttr::IS_TITLE},
    {"IS_UPPER", BoolAttr::IS_UPPER}, {"LIKE_EMAIL", BoolAttr::LIKE_EMAIL}, {"LIKE_NUM", BoolAttr::LIKE_NUM},
    {"LIKE_URL", BoolAttr::LIKE_URL}, {"SENT_START", BoolAttr::SENT_START},
    {"IS_SENT_START", BoolAttr::SENT_START}, {"SPACY", BoolAttr::SPACY},
}};

// The comparison operators accepted by the LENGTH test.
constexpr std::array<std::pair<std::string_view, CompareOp>, 6> kOps = {{
    {"==", CompareOp::Eq}, {"!=", CompareOp::Ne}, {">=", CompareOp::Ge},
    {"<=", CompareOp::Le}, {">", CompareOp::Gt}, {"<", CompareOp::Lt},
}};

// Returns null when the key is absent or is not a string, so callers treat both cases as missing.
const std::string* string_member(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->is_string() ? &m->as_string() : nullptr;
}

Err<InvalidPattern> fail(std::string message, uint64_t index) { return err(InvalidPattern{std::move(message), index}); }

// Negation must be given explicitly as a boolean; there is no default.
Result<bool, InvalidPattern> read_negate(const Value& v, std::string_view prefix, uint64_t index) {
  const Value* n = v.find("negate");
  if (!n || !n->is_bool()) return fail(std::string(prefix) + " negate is missing", index);
  return n->as_bool();
}

// An empty array is accepted and yields no patterns. Any non-string element rejects the whole
// list.
Result<std::vector<std::string>, InvalidPattern> read_patterns(const Value& v, std::string_view prefix,
                                                               uint64_t index) {
  const Value* p = v.find("patterns");
  if (!p || !p->is_array()) return fail(std::string(prefix) + " patterns are missing", index);
  std::vector<std::string> out;
  for (const Value& e : p->as_array()) {
    if (!e.is_string()) return fail(std::string(prefix) + " patterns must be strings", index);
    out.push_back(e.as_string());
  }
  return out;
}

Result<regex::Regex, InvalidPattern> compile(const std::string& pattern, uint64_t index) {
  auto r = regex::Regex::compile(pattern);
  if (!r.ok()) return fail("invalid regex: " + r.error().message, index);
  return std::move(r).value();
}

}  // namespace

// Dispatches on kind. The iob, boolean, numeric, regex and fuzzy forms each read their own fields,
// and any other kind falls through to the ID-valued attributes at the end. index goes into every
// error so the caller can point at the failing pattern element. Checks run in the order written,
// so the first problem found is the one reported.
Result<TokenConstraint, InvalidPattern> read_token_constraint(const Value& v, uint64_t index) {
  const std::string* attr = v.is_object() ? string_member(v, "attribute") : nullptr;
  if (!attr) return fail("constraint attribute is missing", index);
  const std::string* kind = string_member(v, "kind");
  if (!kind) return fail("constraint kind is missing", index);
  const std::string& A = *attr;
  const std::string& K = *kind;
  TokenConstraint c;

  if (K == "iob") {
    if (A != "ENT_IOB") return fail("IOB attribute is unsupported", index);
    const Value* values = v.find("values");
    if (!values || !values->is_array()) return fail("IOB values are missing", index);
    for (const Value& e : values->as_array()) {
      // IOB values must be unsigned integers below 4. A 4, a negative number or a fraction rejects
      // the constraint.
      if (e.kind() != Value::Kind::kUnsigned || e.as_unsigned() >= 4) return fail("IOB values are invalid", index);
      c.ids.push_back(e.as_unsigned());
    }
    auto negate = read_negate(v, "IOB", index);
    if (!negate) return negate.take_error();
    c.kind = TokenConstraint::Kind::IobIn;
    c.negate = *negate;
    return c;
  }
  // The boolean form has no negate field; value alone decides whether the flag must be true or
  // false.
  if (K == "boolean") {
    auto b = lookup_name(kBoolAttrs, A);
    if (!b) return fail("boolean attribute is unsupported", index);
    const Value* value = v.find("value");
    if (!value || !value->is_bool()) return fail("boolean value is missing", index);
    c.kind = TokenConstraint::Kind::Flag;
    c.bool_attr = *b;
    c.expected = value->as_bool();
    return c;
  }
  if (K == "numeric") {
    if (A != "LENGTH") return fail("numeric attribute is unsupported", index);
    const std::string* cmp = string_member(v, "comparison");
    std::optional<CompareOp> op = cmp ? lookup_name(kOps, *cmp) : std::nullopt;
    if (!op) return fail("numeric comparison is unsupported", index);
    const Value* value = v.find("value");
    // Requiring a finite value keeps NaN and infinities out of compare, where a NaN would make
    // every operator except != false.
    if (!value || !value->is_number() || !std::isfinite(value->as_double()))
      return fail("numeric value is invalid", index);
    c.kind = TokenConstraint::Kind::LengthCompare;
    c.op = *op;
    c.number = value->as_double();
    return c;
  }
  // Both forms share the attribute check. The single regex form takes no negate field, while the
  // set form requires one.
  if (K == "regex" || K == "regex_set") {
    auto s = lookup_name(kStringAttrs, A);
    if (!s) return fail("regex attribute is unsupported", index);
    c.string_attr = *s;
    if (K == "regex") {
      const std::string* pattern = string_member(v, "pattern");
      if (!pattern) return fail("regex pattern is missing", index);
      auto re = compile(*pattern, index);
      if (!re) return re.take_error();
      c.kind = TokenConstraint::Kind::Regex;
      c.regexes.push_back(std::move(*re));
      return c;
    }
    auto patterns = read_patterns(v, "regex", index);
    if (!patterns) return patterns.take_error();
    for (const std::string& p : *patterns) {
      auto re = compile(p, index);
      if (!re) return re.take_error();
      c.regexes.push_back(std::move(*re));
    }
    auto negate = read_negate(v, "regex", index);
    if (!negate) return negate.take_error();
    c.kind = TokenConstraint::Kind::RegexSet;
    c.negate = *negate;
    return c;
  }
  if (K == "fuzzy" || K == "fuzzy_set") {
    auto s = lookup_name(kStringAttrs, A);
    if (!s) return fail("fuzzy attribute is unsupported", index);
    c.string_attr = *s;
    const Value* me = v.find("max_edits");
    if (!me) return fail("fuzzy max_edits is invalid", index);
    // -1 means no fixed edit budget and is stored as nullopt. Otherwise 1 to 9 edits are allowed,
    // so 0 and 10 both fail.
    if (me->kind() == Value::Kind::kSigned && me->as_signed() == -1) {
      c.max_edits = std::nullopt;
    } else if (me->kind() == Value::Kind::kUnsigned && me->as_unsigned() >= 1 && me->as_unsigned() <= 9) {
      c.max_edits = static_cast<uint32_t>(me->as_unsigned());
    } else {
      return fail("fuzzy max_edits is invalid", index);
    }
    if (K == "fuzzy_set") {
      auto patterns = read_patterns(v, "fuzzy", index);
      if (!patterns) return patterns.take_error();
      auto negate = read_negate(v, "fuzzy", index);
      if (!negate) return negate.take_error();
      c.kind = TokenConstraint::Kind::FuzzySet;
      c.patterns = std::move(*patterns);
      c.negate = *negate;
      return c;
    }
    const std::string* pattern = string_member(v, "pattern");
    if (!pattern) return fail("fuzzy pattern is missing", index);
    c.kind = TokenConstraint::Kind::Fuzzy;
    c.patterns.push_back(*pattern);
    return c;
  }

  // The attribute and values are validated before the kind. An unknown kind with a known attribute
  // therefore reports "constraint kind is unsupported", while the same kind with an unknown
  // attribute reports the attribute instead.
  auto t = lookup_name(kTokenAttrs, A);
  if (!t) return fail("ID attribute is unsupported", index);
  const Value* values = v.find("values");
  if (!values || !values->is_array()) return fail("constraint values are missing", index);
  for (const Value& e : values->as_array()) {
    if (e.kind() != Value::Kind::kUnsigned) return fail("constraint values must be unsigned", index);
    c.ids.push_back(e.as_unsigned());
  }
  c.token_attr = *t;
  // equal and in both become the same membership test over the listed ids.
  if (K == "equal" || K == "in") {
    c.kind = TokenConstraint::Kind::ValueIn;
  } else if (K == "not_in") {
    c.kind = TokenConstraint::Kind::ValueNotIn;
  } else {
    return fail("constraint kind is unsupported", index);
  }
  return c;
}

namespace {

// Whether the expression matches somewhere; an engine failure is an error.
Result<bool, std::string> regex_search(const regex::Regex& re, const std::string& text) {
  regex::Match m;
  const regex::Status s = re.find(text, 0, m);
  if (s == regex::Status::matched) return true;
  if (s == regex::Status::no_match) return false;
  return err(std::string(regex::status_text(s)));
}

bool compare(CompareOp op, double a, double b) {
  switch (op) {
    case CompareOp::Eq: return a == b;
    case CompareOp::Ne: return a != b;
    case CompareOp::Ge: return a >= b;
    case CompareOp::Le: return a <= b;
    case CompareOp::Gt: return a > b;
    case CompareOp::Lt: return a < b;
  }
  return false;
}

}  // namespace

// Every constraint must hold. The loop returns false at the first failure, and an empty list
// matches any token. A regex engine failure aborts with an error instead of counting as a
// non-match.
Result<bool, std::string> evaluate_constraints(const std::vector<TokenConstraint>& constraints,
                                               const DocToken& token, bool non_english,
                                               const StopWordIds& stop_words) {
  using K = TokenConstraint::Kind;
  for (const TokenConstraint& c : constraints) {
    bool ok = false;
    switch (c.kind) {
      case K::ValueIn:
      case K::ValueNotIn: {
        const uint64_t v = token_attr_value(c.token_attr, token);
        const bool found = std::find(c.ids.begin(), c.ids.end(), v) != c.ids.end();
        ok = c.kind == K::ValueIn ? found : !found;
        break;
      }
      case K::Regex:
      case K::RegexSet: {
        const std::string text = string_attr_value(c.string_attr, token);
        bool any = false;
        for (const regex::Regex& re : c.regexes) {
          auto m = regex_search(re, text);
          if (!m) return m.take_error();
          if (*m) {
            any = true;
            break;
          }
        }
        // A single regex ignores negate. For a set, the result is any xor negate, so with negate
        // true the token passes only when no expression matches.
        ok = c.kind == K::Regex ? any : any != c.negate;
        break;
      }
      case K::Fuzzy:
      case K::FuzzySet: {
        const std::string text = string_attr_value(c.string_attr, token);
        bool any = false;
        for (const std::string& p : c.patterns)
          if (fuzzy_match(text, p, c.max_edits)) {
            any = true;
            break;
          }
        // Same rule as for regexes: the set form with negate true passes only when no pattern is
        // within the edit budget.
        ok = c.kind == K::Fuzzy ? any : any != c.negate;
        break;
      }
      case K::IobIn: {
        const bool found = std::find(c.ids.begin(), c.ids.end(), token.ent_iob) != c.ids.end();
        // found != negate acts as an exclusive or, so negate true turns membership into exclusion.
        ok = found != c.negate;
        break;
      }
      case K::Flag: ok = bool_attr_value(c.bool_attr, token, non_english, stop_words) == c.expected; break;
      // The token length is taken from char_count and compared as a double. With op Ge and number
      // 3, a token whose char_count is 2 gives 2 >= 3, which is false, so the token fails.
      case K::LengthCompare: ok = compare(c.op, static_cast<double>(char_count(token.text)), c.number); break;
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace kovo::plimb
