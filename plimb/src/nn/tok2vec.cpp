// The token-to-vector encoder: hash embeddings of lexical features, mixed by
// maxout and layer normalisation, then residual convolution blocks over a
// zero-padded token sequence.
#include <algorithm>
#include <array>

#include "plimb/lexical.h"
#include "plimb/model.h"
#include "try.h"

namespace kovo::plimb {
namespace {

// Each name's position is cast straight to FeatureColumn, so this order has to match that enum's
// order.
constexpr std::array<std::string_view, 9> kColumnNames = {"ORTH",   "LOWER",  "NORM",  "PREFIX",  "SUFFIX",
                                                          "SHAPE", "LENGTH", "SPACY", "IS_SPACE"};

// Debug notation of a JSON value, for the messages about feature columns.
std::string debug_json(const json::Value& v) {
  // Only double quotes and backslashes are escaped in strings; arrays and objects recurse, with
  // objects listed in their own iteration order.
  switch (v.kind()) {
    case json::Value::Kind::kNull: return "Null";
    case json::Value::Kind::kBool: return std::string("Bool(") + (v.as_bool() ? "true" : "false") + ")";
    case json::Value::Kind::kUnsigned: return "Number(" + std::to_string(v.as_unsigned()) + ")";
    case json::Value::Kind::kSigned: return "Number(" + std::to_string(v.as_signed()) + ")";
    case json::Value::Kind::kFloat: return "Number(" + shortest_decimal(v.as_double()) + ")";
    case json::Value::Kind::kString: {
      std::string out = "String(\"";
      for (char c : v.as_string()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      return out + "\")";
    }
    case json::Value::Kind::kArray: {
      std::string out = "Array [";
      bool first = true;
      for (const json::Value& e : v.as_array()) {
        if (!first) out += ", ";
        first = false;
        out += debug_json(e);
      }
      return out + "]";
    }
    case json::Value::Kind::kObject: {
      std::string out = "Object {";
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {
        if (!first) out += ", ";
        first = false;
        out += "\"" + k + "\": " + debug_json(e);
      }
      return out + "}";
    }
  }
  return {};
}

ModelError not_found(std::string_view component) {
  ModelError e;
  e.kind = ModelError::Kind::ComponentNotFound;
  e.name = std::string(component);
  return e;
}

// Both a missing key and a key present without a value give nullopt.
std::optional<uint64_t> dim(const NodeManifest& n, const char* name) {
  auto it = n.dims.find(name);
  if (it == n.dims.end()) return std::nullopt;
  return it->second;
}

// The cursor starts at 0 on every call, so each lookup scans the node list from the front.
const NodeManifest* chain_parent(const ComponentManifest& c, uint64_t first_child) {
  size_t cursor = 0;
  return find_maxout_layernorm_node(c.nodes, cursor, first_child);
}

}  // namespace

// Assembles the embedding stage from the manifest in order: the feature column list, the hashembed
// tables, optional static vectors, then the maxout that mixes them and its layernorm. Hash table,
// maxout and layernorm weights are read only after every structural check passes.
Result<MultiHashEmbed, ModelError> build_multi_hash_embed(const Bundle& bundle, std::string_view component) {
  const ComponentManifest* c = find_component_by_name(bundle.manifest, component);
  if (!c) return err(not_found(component));
  const NodeManifest* extract = first_node_named(*c, "extract_features");
  if (!extract) return err(ModelError::invalid("missing extract_features node"));
  const json::Value* cols = extract->attrs.find("columns");
  if (!cols || !cols->is_array()) return err(ModelError::invalid("missing feature column list"));
  MultiHashEmbed embed;
  for (const json::Value& e : cols->as_array()) {
    if (!e.is_string()) return err(ModelError::invalid("invalid feature column " + debug_json(e)));
    auto it = std::find(kColumnNames.begin(), kColumnNames.end(), e.as_string());
    if (it == kColumnNames.end()) {
      ModelError m;
      m.kind = ModelError::Kind::UnsupportedFeatureColumn;
      m.name = e.as_string();
      return err(std::move(m));
    }
    embed.columns.push_back(static_cast<FeatureColumn>(it - kColumnNames.begin()));
  }
  // Between 1 and 16 columns are accepted; the message lists the raw JSON entries, not the parsed
  // names.
  if (embed.columns.empty() || embed.columns.size() > 16) {
    std::string list = "[";
    for (size_t i = 0; i < cols->as_array().size(); ++i) {
      if (i) list += ", ";
      list += debug_json(cols->as_array()[i]);
    }
    return err(ModelError::invalid("unsupported feature columns " + list + "]"));
  }
  std::vector<std::pair<uint64_t, const NodeManifest*>> tables;
  for (const NodeManifest& n : c->nodes) {
    if (n.name != "hashembed") continue;
    const json::Value* col = n.attrs.find("column");
    if (!col || col->kind() != json::Value::Kind::kUnsigned)
      return err(ModelError::invalid("hashembed node " + std::to_string(n.index) + " has no valid column"));
    tables.push_back({col->as_unsigned(), &n});
  }
  // After a stable sort by column, the tables must be numbered exactly 0..k-1 for k feature
  // columns, and duplicates fail as well: columns 0, 1, 1 stop at i = 2. This makes tables[i] the
  // table for columns[i], which run_tok2vec relies on.
  std::stable_sort(tables.begin(), tables.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  bool contiguous = tables.size() == embed.columns.size();
  for (size_t i = 0; contiguous && i < tables.size(); ++i) contiguous = tables[i].first == i;
  if (!contiguous) {
    std::string got = "[";
    for (size_t i = 0; i < tables.size(); ++i) {
      if (i) got += ", ";
      got += std::to_string(tables[i].first);
    }
    return err(ModelError::invalid("expected columns 0.." + std::to_string(embed.columns.size()) + ", got " + got +
                                   "]"));
  }
  // The per-column width is read from table 0 alone.
  auto width = dim(*tables[0].second, "nO");
  if (!width) return err(ModelError::invalid("missing embedding width"));
  if (const NodeManifest* sv = first_node_named(*c, "static_vectors")) {
    PLIMB_TRY(vectors, read_static_vectors(bundle, *sv));
    embed.static_vectors = std::move(vectors);
  }
  // The mixer's input width is every column's embedding side by side plus the static vectors: 4
  // columns of width 96 with no vectors give 384. The maxout is looked up by this width.
  const uint64_t expected =
      *width * embed.columns.size() + (embed.static_vectors ? embed.static_vectors->nO : 0);
  size_t cursor = 0;
  const NodeManifest* mix = find_maxout_node(c->nodes, cursor, expected);
  if (!mix) return err(ModelError::invalid("missing initial maxout with width " + std::to_string(expected)));
  const NodeManifest* chain = chain_parent(*c, mix->index);
  if (!chain) return err(ModelError::invalid("missing maxout/layernorm chain"));
  // The layernorm is the second child of the chain node whose first child is the maxout.
  if (chain->children.size() < 2) return err(ModelError::invalid("missing layernorm child"));
  const NodeManifest* ln = node_by_index(*c, chain->children[1]);
  if (!ln) return err(ModelError::invalid("missing layernorm node " + std::to_string(chain->children[1])));
  for (const auto& [col, node] : tables) {
    PLIMB_TRY(table, read_hash_embed(bundle, *node));
    embed.tables.push_back(std::move(table));
  }
  PLIMB_TRY(mx, read_maxout(bundle, *mix));
  PLIMB_TRY(norm, read_layer_norm(bundle, *ln));
  embed.maxout = std::move(mx);
  embed.layer_norm = std::move(norm);
  return embed;
}

// Builds on build_multi_hash_embed, whose success also means the component lookup below finds the
// component again. The encoder is the first node whose name contains residual(expand_window and
// whose pad is unsigned. Its pad is stored here and checked at the end against the blocks' summed
// windows.
Result<Tok2vec, ModelError> build_tok2vec(const Bundle& bundle, std::string_view component) {
  PLIMB_TRY(embed, build_multi_hash_embed(bundle, component));
  const ComponentManifest* c = find_component_by_name(bundle.manifest, component);
  const uint64_t width = embed.maxout.nO;
  const NodeManifest* encoder = nullptr;
  for (const NodeManifest& n : c->nodes) {
    const json::Value* pad = n.attrs.find("pad");
    if (pad && pad->kind() == json::Value::Kind::kUnsigned &&
        n.name.find("residual(expand_window") != std::string::npos) {
      encoder = &n;
      break;
    }
  }
  if (!encoder) return err(ModelError::invalid("missing padded convolution encoder"));
  Tok2vec t;
  t.pad = encoder->attrs.find("pad")->as_unsigned();

  // Walks the encoder's descendants depth first. The insert check skips indices already visited,
  // so shared children or cycles cannot loop forever, and a dangling child index is an error.
  std::set<uint64_t> subtree;
  std::vector<uint64_t> work = {encoder->index};
  while (!work.empty()) {
    const uint64_t idx = work.back();
    work.pop_back();
    if (!subtree.insert(idx).second) continue;
    const NodeManifest* n = node_by_index(*c, idx);
    if (!n) return err(ModelError::invalid("encoder references missing node " + std::to_string(idx)));
    for (uint64_t child : n->children) work.push_back(child);
  }
  // Maxout blocks of the embedding width are searched inside that subtree first, and across the
  // whole component only if none are found there. They then run in node index order.
  std::vector<const NodeManifest*> blocks = find_maxout_nodes(c->nodes, width, &subtree);
  if (blocks.empty()) blocks = find_maxout_nodes(c->nodes, width, nullptr);
  if (blocks.empty()) return err(ModelError::invalid("convolution encoder has no supported maxout blocks"));
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const NodeManifest* a, const NodeManifest* b) { return a->index < b->index; });
  uint64_t field = 0;
  for (const NodeManifest* node : blocks) {
    const std::string id = std::to_string(node->index);
    auto nI = dim(*node, "nI");
    if (!nI) return err(ModelError::invalid("maxout node " + id + " has no input width"));
    // nI must be width times an odd factor of at least 3, that factor being 2 * window + 1. Width
    // 96 with nI 288 gives factor 3 and window 1, and nI 480 gives window 2, while nI 384 is
    // rejected because its factor is even.
    if (width == 0 || *nI % width != 0 || (*nI / width) % 2 == 0 || *nI / width < 3)
      return err(ModelError::invalid("maxout node " + id + " input width " + std::to_string(*nI) +
                                     " is incompatible with output width " + std::to_string(width)));
    EncoderBlock block;
    block.window = (*nI / width - 1) / 2;
    const NodeManifest* parent = chain_parent(*c, node->index);
    if (!parent) return err(ModelError::invalid("maxout node " + id + " has no layernorm parent"));
    if (parent->children.size() < 2) return err(ModelError::invalid("maxout node " + id + " has no layernorm sibling"));
    const NodeManifest* ln = node_by_index(*c, parent->children[1]);
    if (!ln) return err(ModelError::invalid("missing layernorm node " + std::to_string(parent->children[1])));
    PLIMB_TRY(mx, read_maxout(bundle, *node));
    PLIMB_TRY(norm, read_layer_norm(bundle, *ln));
    block.maxout = std::move(mx);
    block.layer_norm = std::move(norm);
    // field sums every block's window, which is how many rows on one side of a token all blocks
    // together can reach. The addition is checked, so a huge window cannot wrap around.
    if (__builtin_add_overflow(field, block.window, &field))
      return err(ModelError::invalid("convolution padding overflow"));
    t.blocks.push_back(std::move(block));
  }
  // A pad smaller than the summed windows is rejected; a larger one is accepted and trimmed at run
  // time.
  if (t.pad < field)
    return err(ModelError::invalid("encoder padding " + std::to_string(t.pad) +
                                   " is smaller than required receptive field " + std::to_string(field)));
  t.embed = std::move(embed);
  return t;
}

// Produces one value per token, in doc order. NORM falls back to the id of the lowercased text
// when norm is 0, LENGTH is a character count, and SPACY and IS_SPACE are 0 or 1.
std::vector<uint64_t> feature_values(FeatureColumn column, const Doc& doc) {
  std::vector<uint64_t> out;
  out.reserve(doc.size());
  for (const DocToken& t : doc) {
    switch (column) {
      case FeatureColumn::ORTH: out.push_back(t.orth); break;
      case FeatureColumn::LOWER: out.push_back(symbol_id(lower_text(t.text))); break;
      case FeatureColumn::NORM: out.push_back(t.norm != 0 ? t.norm : symbol_id(lower_text(t.text))); break;
      case FeatureColumn::PREFIX: out.push_back(symbol_id(prefix_text(t.text))); break;
      case FeatureColumn::SUFFIX: out.push_back(symbol_id(suffix_text(t.text))); break;
      case FeatureColumn::SHAPE: out.push_back(symbol_id(encoder_word_shape(t.text))); break;
      case FeatureColumn::LENGTH: out.push_back(char_count(t.text)); break;
      case FeatureColumn::SPACY: out.push_back(t.whitespace ? 1 : 0); break;
      case FeatureColumn::IS_SPACE: out.push_back(is_space_text(t.text) ? 1 : 0); break;
    }
  }
  return out;
}

// Sums two matrices of the same shape element by element. On a mismatch the error records b's
// shape as rows and cols, and the two element counts as expected and actual.
Result<Matrix, ModelError> residual_add(const Matrix& a, const Matrix& b) {
  if (a.rows != b.rows || a.cols != b.cols) {
    LayerError e = LayerError::msg("residual", "left=" + std::to_string(a.rows) + "x" + std::to_string(a.cols) +
                                                   ", right=" + std::to_string(b.rows) + "x" +
                                                   std::to_string(b.cols));
    ModelError m;
    m.kind = ModelError::Kind::ShapeMismatch;
    m.layer = std::move(e);
    m.rows = b.rows;
    m.cols = b.cols;
    m.expected = a.data.size();
    m.actual = b.data.size();
    return err(std::move(m));
  }
  Matrix out = a;
  for (size_t i = 0; i < out.data.size(); ++i) out.data[i] = out.data[i] + b.data[i];
  return out;
}

namespace {

// Message errors pass through unchanged. Any other layer error becomes a ShapeMismatch whose
// counts are copied from e before e is moved into m.layer, which is why the copies come first.
ModelError layer(LayerError e) {
  if (e.kind == LayerError::Kind::Message) return ModelError::from_layer(std::move(e));
  ModelError m;
  m.kind = ModelError::Kind::ShapeMismatch;
  m.rows = e.rows;
  m.cols = e.cols;
  m.expected = e.expected;
  m.actual = e.actual;
  m.layer = std::move(e);
  return m;
}

// Evaluates expr once and returns its error converted by layer; otherwise it binds the value to
// var. The helper variable is named var_r, so each var must be unique in its scope.
#define PLIMB_LAYER(var, expr)                            \
  auto var##_r = (expr);                                  \
  if (!var##_r) return err(layer(std::move(var##_r).error())); \
  auto var = std::move(*var##_r)

}  // namespace

// Embeds each feature column with its own table, appends static vectors looked up by ORTH after
// them, then concatenates, mixes with maxout and normalises. The result passes through each block
// over a padded copy, and the token rows are cut back out, so the output has one row per token at
// the mixer's width.
Result<Matrix, ModelError> run_tok2vec(const Tok2vec& t, const Doc& doc) {
  const MultiHashEmbed& e = t.embed;
  std::vector<Matrix> parts;
  parts.reserve(e.tables.size() + 1);
  for (size_t i = 0; i < e.tables.size(); ++i) {
    PLIMB_LAYER(m, hash_embed(feature_values(e.columns[i], doc), e.tables[i].seed, e.tables[i].E));
    parts.push_back(std::move(m));
  }
  if (e.static_vectors) parts.push_back(static_vectors(*e.static_vectors, feature_values(FeatureColumn::ORTH, doc)));
  PLIMB_LAYER(joined, concatenate(parts));
  PLIMB_LAYER(mixed, maxout(joined, e.maxout.W, e.maxout.b, e.maxout.nO, e.maxout.nP));
  PLIMB_LAYER(embedded, layer_norm(mixed, e.layer_norm.gain, e.layer_norm.bias));

  const uint64_t width = embedded.cols;
  const uint64_t n = embedded.rows;
  // Padding rows beyond the blocks' receptive field cannot reach a token row,
  // so the output is the same with the padding cut to that field; a bundle
  // that asks for a huge padding then costs no huge matrix.
  uint64_t field = 0;
  for (const EncoderBlock& b : t.blocks) field += b.window;
  const uint64_t pad = std::min(t.pad, field);
  // Tokens sit in rows pad to pad+n-1: with n = 5 and pad = 3 the matrix has 11 rows and the
  // tokens fill rows 3 to 7. An empty doc skips the copy and still gets 2 * pad rows.
  Matrix padded(n + 2 * pad, width);
  if (n) std::copy(embedded.data.begin(), embedded.data.end(), padded.data.begin() + pad * width);
  for (const EncoderBlock& b : t.blocks) {
    // The whole padded matrix is treated as one sequence of padded.rows rows, so each block
    // updates the padding rows too. The residual add keeps the shape the same from block to block.
    PLIMB_LAYER(x, expand_window(padded, {padded.rows}, b.window));
    PLIMB_LAYER(m, maxout(x, b.maxout.W, b.maxout.b, b.maxout.nO, b.maxout.nP));
    PLIMB_LAYER(normed, layer_norm(m, b.layer_norm.gain, b.layer_norm.bias));
    PLIMB_TRY(sum, residual_add(padded, normed));
    padded = std::move(sum);
  }
  Matrix out(n, width);
  // Only the token rows are copied out; the padding rows are dropped.
  if (n) std::copy(padded.data.begin() + pad * width, padded.data.begin() + (pad + n) * width, out.data.begin());
  return out;
}

}  // namespace kovo::plimb
