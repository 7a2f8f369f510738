// The two entry points through which contract-variable extraction reaches a
// Japanese pipeline bundle: the bundle check that accepts only a Japanese,
// non-transformer GiNZA pipeline with the Japanese tokenizer and builds it,
// and the entity extraction with coarse kinds.
//
//   auto pipeline = kovo::plimb::validate_ginza_bundle(bundle, backends);
//   if (!pipeline) return;                       // a GinzaError
//   auto entities = kovo::plimb::extract_entities(*pipeline, text);
//
// Pure functions over their inputs; a built pipeline may be shared by any
// number of threads calling extract_entities at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plimb/bundle.h"
#include "plimb/pipeline.h"
#include "plimb/result.h"

namespace kovo::plimb {

struct GinzaEntity {
  std::string text;
  std::string label;
  std::optional<std::string> ent_id;
  uint64_t start_token = 0;
  uint64_t end_token = 0;
  uint64_t start_char = 0;  // Unicode scalar values
  uint64_t end_char = 0;
  std::optional<std::string_view> kind;  // static text from map_ginza_label
};

struct GinzaError {
  enum class Kind { PipelineFailure, UnsupportedLanguage, NotGinzaModel, TransformerModel, UnsupportedTokenizer };
  Kind kind = Kind::PipelineFailure;
  PipelineError pipeline;  // PipelineFailure
  std::string value;       // the language, the model name or the tokenizer kind
  std::string describe() const;
};

// One of "PERSON", "ORG", "GPE", "ADDRESS", "TITLE", "MONEY", "PHONE",
// "EMAIL", "DATE", "TIME", "PERCENT", "URL" for an extended label of the
// table (exact bytes and case), else nothing. Allocates nothing.
std::optional<std::string_view> map_ginza_label(std::string_view label);

Result<LanguagePipeline, GinzaError> validate_ginza_bundle(const Bundle& bundle, const TokenizerBackends& backends);
Result<std::vector<GinzaEntity>, GinzaError> extract_entities(const LanguagePipeline& pipeline, std::string_view text);

}  // namespace kovo::plimb
