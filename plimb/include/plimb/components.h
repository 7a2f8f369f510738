// The annotating components of a pipeline: the dependency parser and the
// named-entity recognizer (greedy transition decoders), the sentence
// recognizer and the rule-based sentencizer.
//
//   auto parser = build_dependency_parser(bundle, "parser");
//   auto moves = run_dependency_parser(*parser, doc, encoded);  // writes heads
//
// Built components are immutable; each run keeps its state to itself and
// writes the Doc only after it has succeeded.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plimb/bundle.h"
#include "plimb/doc.h"
#include "plimb/model.h"

namespace kovo::plimb {

// ------------------------------------------------------------------ parser --

struct ParserMove {
  enum class Kind { Shift, Reduce, Left, Right, Break };
  Kind kind = Kind::Shift;
  std::string label;
  std::string diagnostic() const;  // Shift, Reduce, Left("nsubj") ...
};

struct ParserError {
  enum class Kind { Model, MissingComponent, Invalid, InvalidMove, NoValidMove, StepLimit, IndexOverflow };
  Kind kind = Kind::Invalid;
  ModelError model;
  std::string message;  // also the component name
  uint64_t count = 0;   // moves applied, the step limit or the index
  std::string describe() const;
};

struct DependencyParser {
  TransitionModel model;
  std::vector<ParserMove> moves;
};

Result<ParserMove, ParserError> parse_parser_move(std::string_view name);
Result<DependencyParser, ParserError> build_dependency_parser(const Bundle& bundle, std::string_view component);
Result<std::vector<uint64_t>, ParserError> run_dependency_parser(const DependencyParser& parser, Doc& doc,
                                                                 const Matrix& tokens);

// The last two steps of a parse, on the finished arcs (heads[i] = -1: none):
// arcs labelled "X||Y" move below the nearest token labelled Y under their
// head, and every tree's leftmost token starts a sentence.
void reattach_decorated_arcs(const Doc& doc, std::vector<int64_t>& heads,
                             std::vector<std::optional<std::string>>& labels);
std::vector<bool> sentence_starts_from_heads(const std::vector<int64_t>& heads);

// --------------------------------------------------------------------- ner --

struct NerMove {
  enum class Kind { Begin, In, Last, Unit, Out };
  Kind kind = Kind::Out;
  std::string label;
  std::string diagnostic() const;
};

struct NerError {
  enum class Kind { Tok2vec, Model, MissingComponent, Invalid, NoEncoder, InvalidMove, NoValidMove };
  Kind kind = Kind::Invalid;
  ModelError model;
  std::string message;
  uint64_t count = 0;
  std::string describe() const;
};

struct EntityRecognizer {
  TransitionModel model;
  std::vector<NerMove> moves;
  IdTable label_table;
  IdTable entity_id_table;
  std::optional<Tok2vec> encoder;
};

Result<NerMove, NerError> parse_ner_move(std::string_view name);
Result<EntityRecognizer, NerError> build_entity_recognizer(const Bundle& bundle, std::string_view component);
Result<std::vector<uint64_t>, NerError> run_entity_recognizer(const EntityRecognizer& ner, Doc& doc,
                                                              const Matrix& tokens);
Result<std::vector<uint64_t>, NerError> run_entity_recognizer_with_own_encoder(const EntityRecognizer& ner, Doc& doc);

// ------------------------------------------------------ sentence recognizer --

struct SenterError {
  enum class Kind { Tok2vec, Model, MissingComponent, InvalidSetting, UnexpectedLabels, NoEncoder, TokenCountMismatch };
  Kind kind = Kind::Model;
  ModelError model;
  std::string name;
  std::vector<std::string> labels;
  uint64_t tokens = 0, rows = 0;
  std::string describe() const;
};

struct SentenceRecognizer {
  std::optional<Tok2vec> encoder;
  Softmax softmax;
  std::vector<std::string> labels;
  bool overwrite = false;
};

Result<SentenceRecognizer, SenterError> build_sentence_recognizer(const Bundle& bundle, std::string_view component);
Result<Unit, SenterError> run_sentence_recognizer(const SentenceRecognizer& senter, Doc& doc, const Matrix& tokens);
Result<Unit, SenterError> run_sentence_recognizer_with_own_encoder(const SentenceRecognizer& senter, Doc& doc);

// ------------------------------------------------------------ sentencizer --

struct SentencizerError {
  enum class Kind { MissingComponent, InvalidSetting };
  Kind kind = Kind::MissingComponent;
  std::string name;  // component name or setting key
  std::string describe() const;
};

struct SentencizerSettings {
  std::set<std::string> punct_chars;
  bool overwrite = false;
};

Result<SentencizerSettings, SentencizerError> read_sentencizer_settings(const BundleManifest& manifest,
                                                                        std::string_view component);
void apply_sentencizer(const SentencizerSettings& settings, Doc& doc);

// True when the component's nodes include a listener of a shared encoder.
bool has_node_named(const ComponentManifest& c, std::string_view name);

}  // namespace kovo::plimb
