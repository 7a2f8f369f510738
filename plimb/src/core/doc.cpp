/*
 * Turns symbol names into numeric ids and a Doc's entity tokens into DocEntity spans. symbol_id
 * tries its lookups in a fixed order: the flag names, numbered flags, the first table, deprecated
 * slots, then the second table. Any name matching none of them is hashed with MurmurHash64A, seed
 * 1. doc_entities walks the tokens once and maps each entity's type and id back to text through
 * the caller's IdTables.
 */
#include "plimb/doc.h"

#include <array>
#include <charconv>

#include "kovo_unicode/utf.h"
#include "plimb/hash.h"

namespace kovo::plimb {
namespace {

// A flag name's id is its index plus 1, so ids 1 to 18.
constexpr std::array<std::string_view, 18> kFlagNames = {
    "IS_ALPHA", "IS_ASCII",  "IS_DIGIT",          "IS_LOWER",   "IS_PUNCT", "IS_SPACE",
    "IS_TITLE", "IS_UPPER",  "LIKE_URL",          "LIKE_NUM",   "LIKE_EMAIL", "IS_STOP",
    "IS_OOV_DEPRECATED", "IS_BRACKET", "IS_QUOTE", "IS_LEFT_PUNCT", "IS_RIGHT_PUNCT", "IS_CURRENCY"};

// Ids 64 to 103.
constexpr std::array<std::string_view, 40> kFirstTable = {
    "ID",    "ORTH",  "LOWER", "NORM",  "SHAPE", "PREFIX", "SUFFIX", "LENGTH", "CLUSTER", "LEMMA",
    "POS",   "TAG",   "DEP",   "ENT_IOB", "ENT_TYPE", "HEAD", "SENT_START", "SPACY", "PROB", "LANG",
    "ADJ",   "ADP",   "ADV",   "AUX",   "CONJ",  "CCONJ",  "DET",    "INTJ",   "NOUN",    "NUM",
    "PART",  "PRON",  "PROPN", "PUNCT", "SCONJ", "SYM",    "VERB",   "X",      "EOL",     "SPACE"};

// Ids 380 to 456.
constexpr std::array<std::string_view, 77> kSecondTable = {
    "PERSON", "NORP", "FACILITY", "ORG", "GPE", "LOC", "PRODUCT", "EVENT", "WORK_OF_ART", "LANGUAGE",
    "LAW", "DATE", "TIME", "PERCENT", "MONEY", "QUANTITY", "ORDINAL", "CARDINAL",
    "acomp", "advcl", "advmod", "agent", "amod", "appos", "attr", "aux", "auxpass", "cc", "ccomp",
    "complm", "conj", "cop", "csubj", "csubjpass", "dep", "det", "dobj", "expl", "hmod",
    "hyph", "infmod", "intj", "iobj", "mark", "meta", "neg", "nmod", "nn", "npadvmod",
    "nsubj", "nsubjpass", "num", "number", "oprd", "obj", "obl", "parataxis", "partmod", "pcomp",
    "pobj", "poss", "possessive", "preconj", "prep", "prt", "punct", "quantmod", "relcl", "rcmod",
    "root", "xcomp", "acl", "ENT_KB_ID", "MORPH", "ENT_ID", "IDX", "_"};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Fails when from_chars stops early or the number overflows uint64_t.
std::optional<uint64_t> parse_small(std::string_view digits) {
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// "FLAG" + number in 19..63: optional single '+', no leading zero.
std::optional<uint64_t> numbered_flag(std::string_view text) {
  // At least one character must follow "FLAG". "FLAG+19" gives 19, but "FLAG019", "FLAG18" and
  // "FLAG+" give nothing.
  if (text.size() < 5 || text.substr(0, 4) != "FLAG") return std::nullopt;
  std::string_view num = text.substr(4);
  if (!num.empty() && num[0] == '+') num.remove_prefix(1);
  if (!all_digits(num)) return std::nullopt;
  if (num.size() > 1 && num[0] == '0') return std::nullopt;
  auto v = parse_small(num);
  if (!v || *v < 19 || *v > 63) return std::nullopt;
  return v;
}

std::optional<uint64_t> deprecated_slot(std::string_view text) {
  // Exactly three characters follow "DEPRECATED", and leading zeros are allowed here.
  // "DEPRECATED001" gives 104, "DEPRECATED276" gives 379, and "DEPRECATED+12" gives 115. These
  // fill the ids between the first table (64 to 103) and the second (from 380).
  if (text.size() != 13 || text.substr(0, 10) != "DEPRECATED") return std::nullopt;
  std::string_view num = text.substr(10);
  if (num[0] == '+') num.remove_prefix(1);
  if (!all_digits(num)) return std::nullopt;
  auto v = parse_small(num);
  if (!v || *v < 1 || *v > 276) return std::nullopt;
  return *v + 103;
}

}  // namespace

uint64_t symbol_id(std::string_view text) {
  // The empty name is id 0.
  if (text.empty()) return 0;
  for (size_t i = 0; i < kFlagNames.size(); ++i)
    if (kFlagNames[i] == text) return i + 1;
  if (auto v = numbered_flag(text)) return *v;
  for (size_t i = 0; i < kFirstTable.size(); ++i)
    if (kFirstTable[i] == text) return 64 + i;
  if (auto v = deprecated_slot(text)) return *v;
  for (size_t i = 0; i < kSecondTable.size(); ++i)
    if (kSecondTable[i] == text) return 380 + i;
  return murmurhash64a(text, 1);
}

uint64_t char_count(std::string_view text) { return unicode::count_decoded_scalars(text); }

namespace {

// Linear scan that returns the first matching key; an id missing from the table comes back as its
// decimal text.
std::string lookup(const IdTable& table, uint64_t id) {
  for (const auto& [key, text] : table)
    if (key == id) return text;
  return std::to_string(id);
}

}  // namespace

std::vector<DocEntity> doc_entities(const Doc& doc, const IdTable& labels, const IdTable& entity_ids) {
  std::vector<DocEntity> out;
  size_t i = 0;
  while (i < doc.size()) {
    const DocToken& first = doc[i];
    // An entity starts only at ent_iob 3 with a non-zero type; other tokens are skipped.
    if (first.ent_iob != 3 || first.ent_type == 0) {
      ++i;
      continue;
    }
    // It extends over the following ent_iob 1 tokens of the same type. With iob 3, 1, 1, 3 and one
    // type, end is i + 3.
    size_t end = i + 1;
    while (end < doc.size() && doc[end].ent_iob == 1 && doc[end].ent_type == first.ent_type) ++end;
    DocEntity e;
    e.label = lookup(labels, first.ent_type);
    if (first.ent_id != 0) e.id = lookup(entity_ids, first.ent_id);
    for (size_t k = i; k < end; ++k) {
      e.text += doc[k].text;
      // A single space goes between tokens only, and only when the earlier token has whitespace
      // set.
      if (k + 1 < end && doc[k].whitespace) e.text += ' ';
    }
    e.start = i;
    e.end = end;
    e.start_char = first.idx;
    // One past the last character, e.g. idx 5 and a three-character text give 8.
    e.end_char = doc[end - 1].idx + char_count(doc[end - 1].text);
    out.push_back(std::move(e));
    i = end;
  }
  return out;
}

}  // namespace kovo::plimb
