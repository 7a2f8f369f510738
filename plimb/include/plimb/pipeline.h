// Pipeline assembly and run: a loaded bundle becomes a LanguagePipeline that
// turns a text into its named entities.
//
//   auto pipeline = load_pipeline(bundle, backends);
//   auto entities = run_pipeline(*pipeline, "株式会社サンプルは東京にある。");
//
// A built pipeline is immutable; each run owns its Doc and encoder matrix.
// Nothing here starts threads or takes locks.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plimb/bundle.h"
#include "plimb/components.h"
#include "plimb/entity_ruler.h"

namespace kovo::plimb {

// ------------------------------------------------------------- tokenizer --

// The pipeline's tokenizer: a text becomes the tokens of a Doc, each with
// its text, orth, idx and the tokenizer's own attributes, everything else 0.
class PipelineTokenizer {
 public:
  virtual ~PipelineTokenizer() = default;
  // The tokens, or the tokenizer's error text.
  virtual Result<Doc, std::string> tokenize(std::string_view text) const = 0;
};

// The builders of the tokenizer kinds this program carries. A kind without
// a builder is reported as not enabled, like the analyser this runtime never
// carries.
struct TokenizerBackends {
  // (configuration bytes) -> tokenizer or its construction error text
  std::function<Result<std::shared_ptr<const PipelineTokenizer>, std::string>(std::string_view)> regex;
  // (bundle root, configuration bytes)
  std::function<Result<std::shared_ptr<const PipelineTokenizer>, std::string>(const std::filesystem::path&,
                                                                              std::string_view)>
      japanese;
};

struct TokenizerError {
  enum class Kind { BackendDisabled, Japanese, Io, Regex, Limit };
  Kind kind = Kind::Io;
  std::string backend;  // BackendDisabled
  std::string message;  // Japanese, Regex: the backend's own text; Io: the OS text
  std::filesystem::path path;
  BundleLimitError limit;
  std::string text() const;
};

Result<std::shared_ptr<const PipelineTokenizer>, TokenizerError> build_tokenizer(const Bundle& bundle,
                                                                                const TokenizerBackends& backends);

// ---------------------------------------------------------------- errors --

struct PipelineError {
  enum class Kind {
    TokenizerBuild,
    TokenizerRun,
    Tok2vecFailed,
    ParserFailed,
    NerFailed,
    SentencizerFailed,
    SenterFailed,
    EntityRulerFailed,
    SenterAndSentencizer,
    DuplicateComponent,
    MissingComponent,
    InvalidUpstream,
    ConflictingUpstream,
    RulerBeforeNer,
    LanguageMismatch,
    UnsupportedLanguage,
  };
  Kind kind = Kind::MissingComponent;
  TokenizerError tokenizer;
  std::string tokenizer_run;
  ModelError tok2vec;
  ParserError parser;
  NerError ner;
  SentencizerError sentencizer;
  SenterError senter;
  EntityRulerError ruler;
  // Texts of the assembly errors, in the order the variants name them:
  // factory / component / upstream / expected language first, then the second.
  std::string first, second;
  std::vector<std::string> names;  // DuplicateComponent
  std::string describe() const;
};

// ------------------------------------------------------------- pipeline --

struct Tok2vecStage {
  Tok2vec tok2vec;
  std::optional<DependencyParser> parser;
};

struct Pipeline {
  EntityRecognizer ner;
  std::vector<EntityRuler> entity_rulers;
  std::optional<Tok2vecStage> stage;
  std::optional<SentenceRecognizer> senter;
  std::optional<SentencizerSettings> sentencizer;
  std::shared_ptr<const PipelineTokenizer> tokenizer;
};

struct LanguagePipeline {
  enum class Language { English, Japanese };
  Language language = Language::Japanese;
  Pipeline pipeline;
};

Result<LanguagePipeline, PipelineError> load_pipeline(const Bundle& bundle, const TokenizerBackends& backends);
Result<Pipeline, PipelineError> build_pipeline(const Bundle& bundle);
Result<std::vector<DocEntity>, PipelineError> run_pipeline(const LanguagePipeline& pipeline, std::string_view text);
// The components after the tokenizer, over a Doc the caller made.
Result<Unit, PipelineError> run_components(const Pipeline& pipeline, Doc& doc);

}  // namespace kovo::plimb
