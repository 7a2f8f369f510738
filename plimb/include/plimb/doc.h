// The document every pipeline component reads and annotates, and the symbol
// ids that stand for names on its tokens.
//
//   Doc doc = ...;                         // from the tokenizer
//   uint64_t org = symbol_id("ORG");       // 383: a fixed id
//   auto ents = doc_entities(doc, labels, ids);
//
// Value types; symbol_id keeps no table and is thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovo::plimb {

struct DocToken {
  std::string text;
  uint64_t orth = 0;
  uint64_t idx = 0;  // offset of the first character, in Unicode scalar values
  uint64_t lemma = 0;
  uint64_t norm = 0;
  uint64_t pos = 0;
  uint64_t tag = 0;
  uint64_t dep = 0;
  uint64_t ent_type = 0;
  uint64_t ent_id = 0;
  uint64_t ent_kb_id = 0;
  uint64_t morph = 0;
  int32_t head = 0;
  int8_t sent_start = 0;  // 1 starts a sentence, -1 does not, 0 undecided
  uint8_t ent_iob = 0;    // 0 none, 1 inside, 2 outside, 3 begin
  bool whitespace = false;
};

using Doc = std::vector<DocToken>;

struct DocEntity {
  std::string text;
  std::string label;
  std::optional<std::string> id;
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t start_char = 0;
  uint64_t end_char = 0;
  friend bool operator==(const DocEntity&, const DocEntity&) = default;
};

// (symbol id, text) pairs: the only way back from an id to its text.
using IdTable = std::vector<std::pair<uint64_t, std::string>>;

uint64_t symbol_id(std::string_view text);

// The entities on the tokens, in token order.
std::vector<DocEntity> doc_entities(const Doc& doc, const IdTable& labels, const IdTable& entity_ids);

// Number of Unicode scalar values of UTF-8 text (an invalid byte counts one).
uint64_t char_count(std::string_view text);

}  // namespace kovo::plimb
