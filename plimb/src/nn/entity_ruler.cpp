// Reading the entity ruler's patterns and applying them to a Doc.
#include "plimb/entity_ruler.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <tuple>
#include <unordered_set>

namespace kovo::plimb {
namespace {

using json::Value;

// The index defaults to 0 for kinds that are not about one pattern; describe() prints the index
// only for InvalidPattern.
EntityRulerError ruler_error(EntityRulerError::Kind k, std::string text, uint64_t index = 0) {
  return EntityRulerError{k, std::move(text), index};
}

EntityRulerError from_pattern(InvalidPattern p) {
  return ruler_error(EntityRulerError::Kind::InvalidPattern, std::move(p.message), p.index);
}

// A decimal number of 64-bit range: digits after one optional '+'.
std::optional<uint64_t> op_number(std::string_view s) {
  // Only one leading '+' is removed, so "+5" gives 5 while "++5" fails the digit check below.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // Rejects signs, spaces and other characters before parsing, so only plain digits reach
  // from_chars.
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A value too large for 64 bits makes from_chars report an error, so "18446744073709551616"
  // gives nullopt.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Accepts "!", "*", "+", "?", "1", "{n}", "{n,m}", "{n,}" and "{,m}". For example "{2,}" gives min
// 2 with no max, and "{,3}" gives min 0 with max 3. "{,}", "{3,2}" and "{1,2,3}" are rejected.
std::optional<TokenSpec> parse_op(std::string_view op) {
  TokenSpec t;
  if (op == "!") {
    t.quantifier = TokenSpec::Quantifier::Negated;
    return t;
  }
  if (op == "*") return TokenSpec{TokenSpec::Quantifier::Range, 0, std::nullopt, {}};
  if (op == "+") return TokenSpec{TokenSpec::Quantifier::Range, 1, std::nullopt, {}};
  if (op == "?") return TokenSpec{TokenSpec::Quantifier::Range, 0, 1, {}};
  if (op == "1") return TokenSpec{TokenSpec::Quantifier::Range, 1, 1, {}};
  if (op.size() < 2 || op.front() != '{' || op.back() != '}') return std::nullopt;
  std::string_view body = op.substr(1, op.size() - 2);
  const size_t comma = body.find(',');
  if (comma == std::string_view::npos) {
    auto n = op_number(body);
    if (!n) return std::nullopt;
    return TokenSpec{TokenSpec::Quantifier::Range, *n, *n, {}};
  }
  std::string_view left = body.substr(0, comma);
  std::string_view right = body.substr(comma + 1);
  if (right.find(',') != std::string_view::npos) return std::nullopt;
  if (left.empty() && right.empty()) return std::nullopt;
  // Starts at 0 so that an empty left side, as in "{,4}", means a minimum of zero.
  std::optional<uint64_t> n = 0;
  std::optional<uint64_t> m;
  if (!left.empty()) {
    n = op_number(left);
    if (!n) return std::nullopt;
  }
  if (!right.empty()) {
    m = op_number(right);
    // A maximum below the minimum is rejected; equal bounds such as "{2,2}" are allowed.
    if (!m || *m < *n) return std::nullopt;
  }
  return TokenSpec{TokenSpec::Quantifier::Range, *n, m, {}};
}

// Returns null for non-objects, for a missing or non-string label and for an empty label, so
// callers test one pointer.
const std::string* label_of(const Value& v) {
  const Value* l = v.is_object() ? v.find("label") : nullptr;
  return l && l->is_string() && !l->as_string().empty() ? &l->as_string() : nullptr;
}

// Keeps the order in which values were first seen and skips empty strings. The duplicate check is
// a linear scan of the list.
void add_unique(std::vector<std::string>& list, const std::string& text) {
  if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

}  // namespace

std::string EntityRulerError::describe() const {
  switch (kind) {
    case Kind::MissingComponent: return "entity ruler component not found: " + text;
    case Kind::InvalidSetting: return "entity ruler setting " + text + " is missing or invalid";
    case Kind::UnsupportedPhraseMatcherAttr: return "unsupported phrase_matcher_attr " + text;
    case Kind::InvalidPattern: return "pattern " + std::to_string(index) + ": " + text;
    case Kind::RegexFailed: return "entity ruler regex failed: " + text;
  }
  return {};
}

// Every element must be of unsigned kind, so negative or fractional ids fail the whole setting
// rather than being skipped.
Result<StopWordIds, EntityRulerError> read_stop_word_ids(const Value& value) {
  if (!value.is_array()) return err(ruler_error(EntityRulerError::Kind::InvalidSetting, "stop_word_ids"));
  StopWordIds ids;
  for (const Value& v : value.as_array()) {
    if (v.kind() != Value::Kind::kUnsigned)
      return err(ruler_error(EntityRulerError::Kind::InvalidSetting, "stop_word_ids"));
    ids.insert(v.as_unsigned());
  }
  return ids;
}

// The index is used only to tag errors. Every token must be a non-empty object with a valid op
// string and a constraints array, and that array may be empty.
Result<TokenPattern, InvalidPattern> read_token_pattern(const Value& value, uint64_t index) {
  auto fail = [index](std::string m) { return err(InvalidPattern{std::move(m), index}); };
  const std::string* label = label_of(value);
  if (!label) return fail("label is missing or empty");
  const Value* tokens = value.find("tokens");
  if (!tokens || !tokens->is_array() || tokens->as_array().empty()) return fail("tokens is missing or empty");
  TokenPattern p;
  for (const Value& t : tokens->as_array()) {
    if (!t.is_object() || t.as_object().empty()) return fail("token has an invalid op");
    const Value* op = t.find("op");
    if (!op || !op->is_string()) return fail("token has an invalid op");
    std::optional<TokenSpec> spec = parse_op(op->as_string());
    if (!spec) return fail("token has an invalid op");
    const Value* constraints = t.find("constraints");
    if (!constraints || !constraints->is_array()) return fail("token constraints are missing");
    for (const Value& c : constraints->as_array()) {
      auto read = read_token_constraint(c, index);
      // Errors from read_token_constraint are passed up as they are, with their own message.
      if (!read) return read.take_error();
      spec->constraints.push_back(std::move(*read));
    }
    p.tokens.push_back(std::move(*spec));
  }
  p.label = symbol_id(*label);
  if (const Value* id = value.find("id")) {
    if (!id->is_string()) return fail("id must be a string");
    p.id = symbol_id(id->as_string());
  }
  return p;
}

// Settings are checked in the order overwrite_ents, phrase_matcher_attr, patterns, token_patterns
// and stop_word_ids, and the first bad one is reported. Phrase patterns are read before token
// patterns, so labels and ids are collected in first-seen order across both lists.
Result<EntityRuler, EntityRulerError> read_entity_ruler(const BundleManifest& manifest, std::string_view component) {
  const ComponentManifest* c = find_component_by_name(manifest, component);
  if (!c) return err(ruler_error(EntityRulerError::Kind::MissingComponent, std::string(component)));
  const Value& s = c->settings;
  EntityRuler r;
  const Value* overwrite = s.find("overwrite_ents");
  if (!overwrite || !overwrite->is_bool())
    return err(ruler_error(EntityRulerError::Kind::InvalidSetting, "overwrite_ents"));
  r.overwrite_ents = overwrite->as_bool();
  const Value* attr = s.find("phrase_matcher_attr");
  if (!attr || !attr->is_string())
    return err(ruler_error(EntityRulerError::Kind::InvalidSetting, "phrase_matcher_attr"));
  static const std::pair<std::string_view, PhraseMatcherAttr> kAttrs[] = {
      {"ORTH", PhraseMatcherAttr::ORTH}, {"LOWER", PhraseMatcherAttr::LOWER}, {"NORM", PhraseMatcherAttr::NORM},
      {"SHAPE", PhraseMatcherAttr::SHAPE}, {"LENGTH", PhraseMatcherAttr::LENGTH}};
  bool known = false;
  // The loop does not stop at a match; the names are distinct, so at most one entry sets the
  // attribute.
  for (const auto& [name, a] : kAttrs)
    if (attr->as_string() == name) {
      r.phrase_matcher_attr = a;
      known = true;
    }
  if (!known) return err(ruler_error(EntityRulerError::Kind::UnsupportedPhraseMatcherAttr, attr->as_string()));
  const Value* patterns = s.find("patterns");
  if (!patterns || !patterns->is_array()) return err(ruler_error(EntityRulerError::Kind::InvalidSetting, "patterns"));
  const Value* token_patterns = s.find("token_patterns");
  if (token_patterns && !token_patterns->is_array())
    return err(ruler_error(EntityRulerError::Kind::InvalidSetting, "token_patterns"));
  if (const Value* stop = s.find("stop_word_ids")) {
    auto ids = read_stop_word_ids(*stop);
    if (!ids) return ids.take_error();
    r.stop_word_ids = std::move(*ids);
  }
  const auto& phrases = patterns->as_array();
  // The index i counts within patterns only. Token patterns are numbered again from 0 in their own
  // list, so the same index can appear in an error from either list.
  for (uint64_t i = 0; i < phrases.size(); ++i) {
    const Value& p = phrases[i];
    const std::string* label = label_of(p);
    if (!label) return err(ruler_error(EntityRulerError::Kind::InvalidPattern, "label is missing or empty", i));
    const Value* ids = p.find("token_ids");
    if (!ids || !ids->is_array()) return err(ruler_error(EntityRulerError::Kind::InvalidPattern, "token_ids is missing", i));
    PhrasePattern pp;
    for (const Value& id : ids->as_array()) {
      if (id.kind() != Value::Kind::kUnsigned)
        return err(ruler_error(EntityRulerError::Kind::InvalidPattern, "token_ids must contain unsigned integers", i));
      pp.token_ids.push_back(id.as_unsigned());
    }
    // Emptiness is checked after the element loop, so a list that holds a non-unsigned value
    // reports that problem first.
    if (pp.token_ids.empty())
      return err(ruler_error(EntityRulerError::Kind::InvalidPattern, "token_ids must not be empty", i));
    add_unique(r.labels, *label);
    if (const Value* id = p.find("id")) {
      if (!id->is_string()) return err(ruler_error(EntityRulerError::Kind::InvalidPattern, "id must be a string", i));
      pp.id = symbol_id(id->as_string());
      add_unique(r.ids, id->as_string());
    }
    pp.label = symbol_id(*label);
    r.phrase_patterns.push_back(std::move(pp));
  }
  if (token_patterns) {
    const auto& list = token_patterns->as_array();
    for (uint64_t j = 0; j < list.size(); ++j) {
      auto tp = read_token_pattern(list[j], j);
      if (!tp) return err(from_pattern(std::move(tp).error()));
      // label_of cannot return null here because read_token_pattern already rejected a missing
      // label, and a present id was already checked to be a string.
      add_unique(r.labels, *label_of(list[j]));
      if (const Value* id = list[j].find("id")) add_unique(r.ids, id->as_string());
      r.token_patterns.push_back(std::move(*tp));
    }
  }
  // Any language code other than exactly "en", including an empty one, counts as non-English.
  r.non_english = manifest.source.lang != "en";
  return r;
}

namespace {

// pattern_index numbers phrase patterns from 0 and token patterns after them. It is used only to
// break sorting ties.
struct Candidate {
  uint64_t label, id, pattern_index, start, end;
};

// Must give the same values that the phrase patterns store in token_ids. NORM falls back to the
// lowercased text when norm is 0. LENGTH returns the character count itself, not a symbol id, so
// "Tokyo" gives 5.
uint64_t phrase_key(PhraseMatcherAttr attr, const DocToken& t) {
  switch (attr) {
    case PhraseMatcherAttr::ORTH: return t.orth;
    case PhraseMatcherAttr::LOWER: return symbol_id(lower_text(t.text));
    case PhraseMatcherAttr::NORM: return t.norm != 0 ? t.norm : symbol_id(lower_text(t.text));
    case PhraseMatcherAttr::SHAPE: return symbol_id(word_shape(t.text));
    case PhraseMatcherAttr::LENGTH: return char_count(t.text);
  }
  return 0;
}

// Combines the three field hashes with different multipliers, so that triples with the same values
// in another order do not all hash alike.
struct TripleHash {
  size_t operator()(const std::tuple<uint64_t, uint64_t, uint64_t>& t) const {
    return std::hash<uint64_t>()(std::get<0>(t)) ^ (std::hash<uint64_t>()(std::get<1>(t)) * 31) ^
           (std::hash<uint64_t>()(std::get<2>(t)) * 1000003);
  }
};

}  // namespace

// Gathers matches from all patterns, keeps one per label and span, and sorts them longest first.
// It then accepts them greedily without overlap, clears the existing entities they touch and
// writes the accepted spans as entities. Errors from constraint evaluation stop the call before
// the Doc is changed.
Result<Unit, EntityRulerError> apply_entity_ruler(const EntityRuler& ruler, Doc& doc) {
  const uint64_t n = doc.size();
  std::vector<uint64_t> keys(n);
  // Each token's key is computed once, so phrase matching only compares integers.
  for (uint64_t i = 0; i < n; ++i) keys[i] = phrase_key(ruler.phrase_matcher_attr, doc[i]);

  std::vector<Candidate> candidates;
  std::unordered_set<std::tuple<uint64_t, uint64_t, uint64_t>, TripleHash> seen;
  // Duplicates are found by label and span only, and the first one added is kept. Phrase patterns
  // are scanned before token patterns, so a phrase match wins over a token match with the same
  // label and span.
  auto add = [&](Candidate c) {
    if (seen.insert({c.label, c.start, c.end}).second) candidates.push_back(c);
  };

  for (uint64_t pi = 0; pi < ruler.phrase_patterns.size(); ++pi) {
    const PhrasePattern& p = ruler.phrase_patterns[pi];
    const uint64_t m = p.token_ids.size();
    if (m > n) continue;
    for (uint64_t s = 0; s + m <= n; ++s)
      if (std::equal(p.token_ids.begin(), p.token_ids.end(), keys.begin() + s)) add({p.label, p.id, pi, s, s + m});
  }

  const uint64_t phrase_count = ruler.phrase_patterns.size();
  for (uint64_t ti = 0; ti < ruler.token_patterns.size(); ++ti) {
    const TokenPattern& p = ruler.token_patterns[ti];
    for (uint64_t s = 0; s < n; ++s) {
      // current holds every token position reachable after the specs matched so far, so several
      // quantifier choices are followed at once.
      std::vector<uint64_t> current = {s};
      for (const TokenSpec& spec : p.tokens) {
        std::vector<uint64_t> next;
        for (uint64_t pos : current) {
          auto satisfies = [&](uint64_t i) -> Result<bool, EntityRulerError> {
            auto r = evaluate_constraints(spec.constraints, doc[i], ruler.non_english, ruler.stop_word_ids);
            if (!r) return err(ruler_error(EntityRulerError::Kind::RegexFailed, r.error()));
            return *r;
          };
          // A negated spec consumes exactly one token that fails its constraints. At the end of
          // the Doc there is nothing to consume, so that path ends.
          if (spec.quantifier == TokenSpec::Quantifier::Negated) {
            if (pos < n) {
              auto ok = satisfies(pos);
              if (!ok) return ok.take_error();
              if (!*ok) next.push_back(pos + 1);
            }
            continue;
          }
          // A minimum of 0 lets the spec be skipped without consuming a token.
          if (spec.min == 0) next.push_back(pos);
          uint64_t taken = 0;
          // Consumes tokens until one fails or the maximum is reached, and records an end for
          // every count at or above the minimum. For "+" at position 2, with tokens 2 and 3
          // passing and token 4 failing, this adds 3 and 4.
          for (uint64_t i = pos; i < n; ++i) {
            if (spec.max && taken >= *spec.max) break;
            auto ok = satisfies(i);
            if (!ok) return ok.take_error();
            if (!*ok) break;
            ++taken;
            if (taken >= spec.min) next.push_back(i + 1);
          }
        }
        // Different paths can reach the same position; merging them keeps the position set from
        // growing with each spec.
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        current = std::move(next);
        // When no path survives, the remaining specs are skipped.
        if (current.empty()) break;
      }
      for (uint64_t e : current)
        if (e > s) add({p.label, p.id, phrase_count + ti, s, e});
    }
  }

  // Longer spans come first, then spans that start earlier, then lower pattern indexes, so phrase
  // patterns win ties over token patterns.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    const uint64_t la = a.end - a.start, lb = b.end - b.start;
    if (la != lb) return la > lb;
    if (a.start != b.start) return a.start < b.start;
    return a.pattern_index < b.pattern_index;
  });

  struct Span {
    uint64_t start, end;
    bool dropped = false;
  };
  // Existing entities are read before any token is changed, so the spans dropped below match the
  // Doc as it came in.
  std::vector<Span> existing;
  for (uint64_t i = 0; i < n;) {
    // A span starts at a token with ent_iob 3 and a nonzero type and runs through the following
    // tokens with ent_iob 1 and the same type. Tokens with ent_iob 1 that are not in such a span
    // are stepped over.
    if (doc[i].ent_iob == 3 && doc[i].ent_type != 0) {
      uint64_t e = i + 1;
      while (e < n && doc[e].ent_iob == 1 && doc[e].ent_type == doc[i].ent_type) ++e;
      existing.push_back({i, e});
      i = e;
    } else {
      ++i;
    }
  }

  std::vector<bool> taken(n, false);
  std::vector<Candidate> accepted;
  for (const Candidate& c : candidates) {
    // Without overwrite, a candidate touching any token that already has an entity type is
    // skipped, so existing entities stay as they are.
    if (!ruler.overwrite_ents) {
      bool labelled = false;
      for (uint64_t i = c.start; i < c.end && !labelled; ++i) labelled = doc[i].ent_type != 0;
      if (labelled) continue;
    }
    // Checking only the two ends is enough. Any accepted span is at least as long as this
    // candidate, so an overlapping candidate cannot contain it and must have its first or last
    // token inside it.
    if (taken[c.start] || taken[c.end - 1]) continue;
    for (Span& sp : existing)
      if (sp.start < c.end && c.start < sp.end) sp.dropped = true;
    for (uint64_t i = c.start; i < c.end; ++i) taken[i] = true;
    accepted.push_back(c);
  }

  // Dropped spans are cleared before the accepted ones are written, so tokens shared with a new
  // entity end up holding the new entity.
  for (const Span& sp : existing) {
    if (!sp.dropped) continue;
    for (uint64_t i = sp.start; i < sp.end; ++i) {
      doc[i].ent_iob = 2;
      doc[i].ent_type = 0;
      doc[i].ent_id = 0;
      doc[i].ent_kb_id = 0;
    }
  }
  for (const Candidate& c : accepted) {
    for (uint64_t i = c.start; i < c.end; ++i) {
      // The first token is given 3 and the rest 1, the same layout the scan for existing spans
      // reads. The knowledge base id is reset because patterns carry none.
      doc[i].ent_iob = i == c.start ? 3 : 1;
      doc[i].ent_type = c.label;
      doc[i].ent_id = c.id;
      doc[i].ent_kb_id = 0;
    }
  }
  return Unit{};
}

}  // namespace kovo::plimb
