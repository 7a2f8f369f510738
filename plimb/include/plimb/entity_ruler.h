// The entity ruler: phrase patterns (runs of token keys) and token patterns
// (attribute tests with quantifiers) that add or overwrite entities after the
// entity recognizer has run.
//
//   auto ruler = read_entity_ruler(manifest, "entity_ruler");
//   auto ok = apply_entity_ruler(*ruler, doc);   // the doc is changed only on success
//
// A built ruler is immutable and may be applied from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plimb/bundle.h"
#include "plimb/doc.h"
#include "plimb/lexical.h"

namespace kovo::plimb {

enum class PhraseMatcherAttr : uint8_t { ORTH, LOWER, NORM, SHAPE, LENGTH };

struct PhrasePattern {
  std::vector<uint64_t> token_ids;
  uint64_t label = 0;
  uint64_t id = 0;
};

struct TokenSpec {
  enum class Quantifier { Range, Negated };
  Quantifier quantifier = Quantifier::Range;
  uint64_t min = 1;
  std::optional<uint64_t> max = 1;  // absent: unbounded
  std::vector<TokenConstraint> constraints;
};

struct TokenPattern {
  std::vector<TokenSpec> tokens;
  uint64_t label = 0;
  uint64_t id = 0;
};

struct EntityRuler {
  std::vector<PhrasePattern> phrase_patterns;
  std::vector<TokenPattern> token_patterns;
  std::vector<std::string> labels;
  std::vector<std::string> ids;
  StopWordIds stop_word_ids;
  bool non_english = true;
  bool overwrite_ents = false;
  PhraseMatcherAttr phrase_matcher_attr = PhraseMatcherAttr::ORTH;
};

struct EntityRulerError {
  enum class Kind { MissingComponent, InvalidSetting, UnsupportedPhraseMatcherAttr, InvalidPattern, RegexFailed };
  Kind kind = Kind::InvalidPattern;
  std::string text;  // component name, setting key, attribute value, message or engine text
  uint64_t index = 0;
  std::string describe() const;
};

Result<EntityRuler, EntityRulerError> read_entity_ruler(const BundleManifest& manifest, std::string_view component);
Result<TokenPattern, InvalidPattern> read_token_pattern(const json::Value& value, uint64_t index);
Result<StopWordIds, EntityRulerError> read_stop_word_ids(const json::Value& value);
Result<Unit, EntityRulerError> apply_entity_ruler(const EntityRuler& ruler, Doc& doc);

}  // namespace kovo::plimb
