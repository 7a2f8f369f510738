// The model graph of a trainable component, the layer readers that turn its
// nodes into layer weights, the token-to-vector encoder and the transition
// scoring model of the parser and the entity recognizer.
//
//   auto enc = build_tok2vec(bundle, "tok2vec");
//   auto m = run_tok2vec(*enc, doc);          // one row per token
//   auto tm = build_transition_model(bundle, "ner");
//   auto table = precompute_lower(*tm, *m);
//   auto scores = score_state(*tm, *table, {0, -1, -1});
//
// Built models are immutable; a run allocates its own scratch.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plimb/bundle.h"
#include "plimb/doc.h"
#include "plimb/layers.h"

namespace kovo::plimb {

struct ModelError {
  enum class Kind {
    Bundle,  // one of the bundle's tensor-reader failures, unchanged
    LayerFailed,
    InvalidNode,
    MissingDim,
    InvalidAttr,
    InvalidParam,
    ShapeMismatch,
    ComponentNotFound,
    Invalid,
    UnsupportedFeatureColumn,
  };
  Kind kind = Kind::Invalid;
  BundleError bundle;
  LayerError layer;
  std::string message;
  std::string name;      // node kind expected, dim, attr, param, component or column name
  uint64_t node = 0;
  uint64_t rows = 0, cols = 0, expected = 0, actual = 0;

  static ModelError invalid(std::string message);
  static ModelError from_layer(LayerError e);
  std::string describe() const;
};

// ------------------------------------------------------------ graph queries --

const NodeManifest* node_by_index(const ComponentManifest& c, uint64_t index);
const NodeManifest* first_node_named(const ComponentManifest& c, std::string_view name);
// The maxout nodes of the encoder's blocks: nO == width, nI an odd multiple
// (at least 3) of width; restricted to `within` when given.
std::vector<const NodeManifest*> find_maxout_nodes(const std::vector<NodeManifest>& nodes, uint64_t width,
                                                   const std::set<uint64_t>* within);

// Resumable lookups: each call looks at the nodes from `cursor` on and, on a
// match, leaves `cursor` just after it, so the next call finds the next one.
// A "maxout" node whose dim nI is present and equals `input_width`:
const NodeManifest* find_maxout_node(const std::vector<NodeManifest>& nodes, size_t& cursor, uint64_t input_width);
// A "maxout>>layernorm" node whose first child is `first_child`:
const NodeManifest* find_maxout_layernorm_node(const std::vector<NodeManifest>& nodes, size_t& cursor,
                                               uint64_t first_child);

// ---------------------------------------------------------------- readers --

struct LayerNormParams {
  std::vector<float> gain, bias;
};

Result<uint64_t, ModelError> read_dim(const NodeManifest& node, std::string_view name);
Result<std::vector<float>, ModelError> read_param(const Bundle& bundle, const NodeManifest& node,
                                                  std::string_view name, const std::vector<uint64_t>& shape);
Result<Linear, ModelError> read_linear(const Bundle& bundle, const NodeManifest& node);
Result<Maxout, ModelError> read_maxout(const Bundle& bundle, const NodeManifest& node);
Result<Softmax, ModelError> read_softmax(const Bundle& bundle, const NodeManifest& node);
Result<HashEmbedTable, ModelError> read_hash_embed(const Bundle& bundle, const NodeManifest& node);
Result<LayerNormParams, ModelError> read_layer_norm(const Bundle& bundle, const NodeManifest& node);
Result<PrecomputableAffine, ModelError> read_precomputable_affine(const Bundle& bundle, const NodeManifest& node);
Result<StaticVectors, ModelError> read_static_vectors(const Bundle& bundle, const NodeManifest& node);

// ---------------------------------------------------------------- encoder --

enum class FeatureColumn : uint8_t { ORTH, LOWER, NORM, PREFIX, SUFFIX, SHAPE, LENGTH, SPACY, IS_SPACE };

struct MultiHashEmbed {
  std::vector<HashEmbedTable> tables;
  Maxout maxout;
  LayerNormParams layer_norm;
  std::vector<FeatureColumn> columns;
  std::optional<StaticVectors> static_vectors;
};

struct EncoderBlock {
  Maxout maxout;
  uint64_t window = 0;
  LayerNormParams layer_norm;
};

struct Tok2vec {
  MultiHashEmbed embed;
  std::vector<EncoderBlock> blocks;
  uint64_t pad = 0;
  uint64_t width() const { return embed.maxout.nO; }
};

Result<MultiHashEmbed, ModelError> build_multi_hash_embed(const Bundle& bundle, std::string_view component);
Result<Tok2vec, ModelError> build_tok2vec(const Bundle& bundle, std::string_view component);
Result<Matrix, ModelError> run_tok2vec(const Tok2vec& tok2vec, const Doc& doc);
std::vector<uint64_t> feature_values(FeatureColumn column, const Doc& doc);
Result<Matrix, ModelError> residual_add(const Matrix& a, const Matrix& b);
// The encoder's shape feature: like word_shape, but only ASCII digits become "d".
std::string encoder_word_shape(std::string_view text);

// ------------------------------------------------------- transition model --

struct TransitionModel {
  Linear tok2vec_projection;
  PrecomputableAffine lower;
  std::optional<Linear> upper;
  uint64_t output_width() const { return upper ? upper->nO : lower.nO; }
};

Result<TransitionModel, ModelError> build_transition_model(const Bundle& bundle, std::string_view component);
Result<PrecomputedTable, ModelError> precompute_lower(const TransitionModel& model, const Matrix& tokens);
Result<std::vector<float>, ModelError> score_state(const TransitionModel& model, const PrecomputedTable& table,
                                                   const std::vector<int32_t>& positions);

}  // namespace kovo::plimb
