// Model-graph queries and the layer readers.
#include <charconv>

#include "plimb/model.h"
#include "try.h"

namespace kovo::plimb {

// describe returns message unchanged for this kind.
ModelError ModelError::invalid(std::string message) {
  ModelError e;
  e.kind = Kind::Invalid;
  e.message = std::move(message);
  return e;
}

// describe defers to the wrapped layer error's own describe.
ModelError ModelError::from_layer(LayerError l) {
  ModelError e;
  e.kind = Kind::LayerFailed;
  e.layer = std::move(l);
  return e;
}

// Node-scoped kinds append " (node N)"; ShapeMismatch instead reports rows x cols against expected
// and actual value counts.
std::string ModelError::describe() const {
  const std::string at = " (node " + std::to_string(node) + ")";
  switch (kind) {
    case Kind::Bundle: return bundle.describe();
    case Kind::LayerFailed: return layer.describe();
    case Kind::InvalidNode: return "invalid " + name + " node: " + message + at;
    case Kind::MissingDim: return "missing dim " + name + at;
    case Kind::InvalidAttr: return "invalid attr " + name + ": " + message + at;
    case Kind::InvalidParam: return "invalid param " + name + ": " + message + at;
    case Kind::ShapeMismatch:
      return "shape mismatch: " + std::to_string(rows) + "x" + std::to_string(cols) + " needs " +
             std::to_string(expected) + " values, got " + std::to_string(actual);
    case Kind::ComponentNotFound: return "component not found: " + name;
    case Kind::Invalid: return message;
    case Kind::UnsupportedFeatureColumn: return "unsupported feature column " + name;
  }
  return {};
}

namespace {

// Shared builder for the node-scoped kinds, so every read_* reports the failing node index.
ModelError node_error(ModelError::Kind kind, std::string name, std::string message, uint64_t node) {
  ModelError e;
  e.kind = kind;
  e.name = std::move(name);
  e.message = std::move(message);
  e.node = node;
  return e;
}

ModelError from_bundle(BundleError b) {
  ModelError e;
  e.kind = ModelError::Kind::Bundle;
  e.bundle = std::move(b);
  return e;
}

// Each reader calls this first, so a node of the wrong kind fails before any dim or tensor is
// touched; the error names the expected kind and the actual node name.
Result<Unit, ModelError> expect_kind(const NodeManifest& node, std::string_view kind) {
  if (node.name != kind)
    return err(node_error(ModelError::Kind::InvalidNode, std::string(kind), "node name is " + node.name, node.index));
  return Unit{};
}

}  // namespace

// Linear scan returning the first match or nullptr; indices are unique within a component once
// read_bundle_manifest has passed.
const NodeManifest* node_by_index(const ComponentManifest& c, uint64_t index) {
  for (const NodeManifest& n : c.nodes)
    if (n.index == index) return &n;
  return nullptr;
}

// Returns the first node in list order with that name, not the lowest index.
const NodeManifest* first_node_named(const ComponentManifest& c, std::string_view name) {
  for (const NodeManifest& n : c.nodes)
    if (n.name == name) return &n;
  return nullptr;
}

// Keeps maxout nodes whose nO equals width and whose nI is an odd multiple of width, at least 3
// times. With width 96, nI 288 gives 3 and is kept, while 384 (4) and 96 (1) are skipped. A
// non-null within limits the search to those node indices.
std::vector<const NodeManifest*> find_maxout_nodes(const std::vector<NodeManifest>& nodes, uint64_t width,
                                                   const std::set<uint64_t>* within) {
  std::vector<const NodeManifest*> out;
  for (const NodeManifest& n : nodes) {
    if (n.name != "maxout") continue;
    if (within && !within->count(n.index)) continue;
    auto o = n.dims.find("nO");
    if (o == n.dims.end() || !o->second || *o->second != width) continue;
    auto i = n.dims.find("nI");
    // width 0 is skipped before the division; a dim present without a value also disqualifies the
    // node.
    if (i == n.dims.end() || !i->second || width == 0 || *i->second % width != 0) continue;
    const uint64_t k = *i->second / width;
    if (k % 2 == 0 || k < 3) continue;
    out.push_back(&n);
  }
  return out;
}

// Resumes at cursor and leaves it one past the returned node, so repeated calls walk successive
// matches; with none left, cursor ends at nodes.size(). A dim stored without a value never equals
// input_width.
const NodeManifest* find_maxout_node(const std::vector<NodeManifest>& nodes, size_t& cursor, uint64_t input_width) {
  for (; cursor < nodes.size(); ++cursor) {
    const NodeManifest& n = nodes[cursor];
    if (n.name != "maxout") continue;
    auto it = n.dims.find("nI");
    if (it != n.dims.end() && it->second == input_width) return &nodes[cursor++];
  }
  return nullptr;
}

// Same cursor protocol as find_maxout_node, matching the combined node by its first child index.
const NodeManifest* find_maxout_layernorm_node(const std::vector<NodeManifest>& nodes, size_t& cursor,
                                               uint64_t first_child) {
  for (; cursor < nodes.size(); ++cursor) {
    const NodeManifest& n = nodes[cursor];
    if (n.name == "maxout>>layernorm" && !n.children.empty() && n.children[0] == first_child) return &nodes[cursor++];
  }
  return nullptr;
}

// An absent dim and one present without a value both report MissingDim.
Result<uint64_t, ModelError> read_dim(const NodeManifest& node, std::string_view name) {
  auto it = node.dims.find(std::string(name));
  if (it == node.dims.end() || !it->second)
    return err(node_error(ModelError::Kind::MissingDim, std::string(name), "", node.index));
  return *it->second;
}

// Checks the manifest's declared shape, then the shape of the tensor actually loaded. Either
// mismatch reports InvalidParam with both shapes, e.g. "parameter W shape is [4, 3], expected [4,
// 2]".
Result<std::vector<float>, ModelError> read_param(const Bundle& bundle, const NodeManifest& node,
                                                  std::string_view name, const std::vector<uint64_t>& shape) {
  auto it = node.params.find(std::string(name));
  if (it == node.params.end())
    return err(node_error(ModelError::Kind::InvalidParam, std::string(name), "parameter is missing", node.index));
  if (it->second.shape != shape)
    return err(node_error(ModelError::Kind::InvalidParam, std::string(name),
                          "parameter " + std::string(name) + " shape is " + shape_text(it->second.shape) +
                              ", expected " + shape_text(shape),
                          node.index));
  auto t = load_tensor_f32(bundle, it->second.key);
  if (!t) return err(from_bundle(std::move(t).error()));
  if (t->shape != shape)
    return err(node_error(ModelError::Kind::InvalidParam, std::string(name),
                          "stored parameter " + std::string(name) + " shape is " + shape_text(t->shape) +
                              ", expected " + shape_text(shape),
                          node.index));
  return std::move(t->data);
}

// Dims are read first because the expected param shapes are built from them: W must be nO×nI and b
// must have nO entries.
Result<Linear, ModelError> read_linear(const Bundle& bundle, const NodeManifest& node) {
  if (auto kind = expect_kind(node, "linear"); !kind) return kind.take_error();
  PLIMB_TRY(nO, read_dim(node, "nO"));
  PLIMB_TRY(nI, read_dim(node, "nI"));
  PLIMB_TRY(W, read_param(bundle, node, "W", {nO, nI}));
  PLIMB_TRY(b, read_param(bundle, node, "b", {nO}));
  return Linear{std::move(W), std::move(b), nO};
}

// W carries an extra nP axis between nO and nI, and b is nO×nP.
Result<Maxout, ModelError> read_maxout(const Bundle& bundle, const NodeManifest& node) {
  if (auto kind = expect_kind(node, "maxout"); !kind) return kind.take_error();
  PLIMB_TRY(nO, read_dim(node, "nO"));
  PLIMB_TRY(nP, read_dim(node, "nP"));
  PLIMB_TRY(nI, read_dim(node, "nI"));
  PLIMB_TRY(W, read_param(bundle, node, "W", {nO, nP, nI}));
  PLIMB_TRY(b, read_param(bundle, node, "b", {nO, nP}));
  return Maxout{std::move(W), std::move(b), nO, nP};
}

// Both attrs must be present with the right JSON type before any tensor is loaded.
Result<Softmax, ModelError> read_softmax(const Bundle& bundle, const NodeManifest& node) {
  if (auto kind = expect_kind(node, "softmax"); !kind) return kind.take_error();
  PLIMB_TRY(nO, read_dim(node, "nO"));
  PLIMB_TRY(nI, read_dim(node, "nI"));
  const json::Value* norm = node.attrs.find("softmax_normalize");
  if (!norm || !norm->is_bool())
    return err(node_error(ModelError::Kind::InvalidAttr, "softmax_normalize", "expected a boolean value", node.index));
  const json::Value* temp = node.attrs.find("softmax_temperature");
  if (!temp || !temp->is_number())
    return err(
        node_error(ModelError::Kind::InvalidAttr, "softmax_temperature", "expected a numeric value", node.index));
  // Rewritten as its shortest decimal text and parsed as f32, so a value outside the float range
  // such as 1e300 fails from_chars and is rejected rather than becoming infinity.
  const std::string text = shortest_decimal(temp->as_double());
  float t = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), t);
  if (ec != std::errc() || p != text.data() + text.size())
    return err(node_error(ModelError::Kind::InvalidAttr, "softmax_temperature", "value cannot be represented as f32",
                          node.index));
  PLIMB_TRY(W, read_param(bundle, node, "W", {nO, nI}));
  PLIMB_TRY(b, read_param(bundle, node, "b", {nO}));
  return Softmax{std::move(W), std::move(b), nO, t, norm->as_bool()};
}

Result<HashEmbedTable, ModelError> read_hash_embed(const Bundle& bundle, const NodeManifest& node) {
  if (auto kind = expect_kind(node, "hashembed"); !kind) return kind.take_error();
  PLIMB_TRY(nV, read_dim(node, "nV"));
  PLIMB_TRY(nO, read_dim(node, "nO"));
  // Must be stored as an unsigned JSON integer, so negative and fractional values fail the kind
  // check before the u32 range check.
  const json::Value* seed = node.attrs.find("seed");
  if (!seed || seed->kind() != json::Value::Kind::kUnsigned)
    return err(node_error(ModelError::Kind::InvalidAttr, "seed", "expected an unsigned integer", node.index));
  if (seed->as_unsigned() > UINT32_MAX)
    return err(node_error(ModelError::Kind::InvalidAttr, "seed", "value exceeds u32", node.index));
  PLIMB_TRY(E, read_param(bundle, node, "E", {nV, nO}));
  HashEmbedTable t;
  t.E.data = std::move(E);
  t.E.rows = nV;
  t.E.cols = nO;
  t.seed = static_cast<uint32_t>(seed->as_unsigned());
  return t;
}

Result<LayerNormParams, ModelError> read_layer_norm(const Bundle& bundle, const NodeManifest& node) {
  if (auto kind = expect_kind(node, "layernorm"); !kind) return kind.take_error();
  PLIMB_TRY(nO, read_dim(node, "nO"));
  PLIMB_TRY(G, read_param(bundle, node, "G", {nO}));
  PLIMB_TRY(b, read_param(bundle, node, "b", {nO}));
  return LayerNormParams{std::move(G), std::move(b)};
}

// pad has a leading axis of 1 ahead of nF, nO and nP.
Result<PrecomputableAffine, ModelError> read_precomputable_affine(const Bundle& bundle, const NodeManifest& node) {
  if (auto kind = expect_kind(node, "precomputable_affine"); !kind) return kind.take_error();
  PLIMB_TRY(nI, read_dim(node, "nI"));
  PLIMB_TRY(nO, read_dim(node, "nO"));
  PLIMB_TRY(nF, read_dim(node, "nF"));
  PLIMB_TRY(nP, read_dim(node, "nP"));
  PLIMB_TRY(W, read_param(bundle, node, "W", {nF, nO, nP, nI}));
  PLIMB_TRY(b, read_param(bundle, node, "b", {nO, nP}));
  PLIMB_TRY(pad, read_param(bundle, node, "pad", {1, nF, nO, nP}));
  return PrecomputableAffine{std::move(W), std::move(b), std::move(pad), nI, nO, nF, nP};
}

// Needs the bundle-wide vectors: data must be 2-D with nM columns, keys and rows must be
// equal-length 1-D tensors, and every row must be below the table's row count R, so with R = 1000
// a row of 1000 is rejected.
Result<StaticVectors, ModelError> read_static_vectors(const Bundle& bundle, const NodeManifest& node) {
  if (auto kind = expect_kind(node, "static_vectors"); !kind) return kind.take_error();
  PLIMB_TRY(nO, read_dim(node, "nO"));
  PLIMB_TRY(nM, read_dim(node, "nM"));
  const auto& vectors = bundle.manifest.vectors;
  if (!vectors)
    return err(node_error(ModelError::Kind::InvalidNode, "static_vectors", "bundle has no vocabulary vectors",
                          node.index));
  if (vectors->data.shape.size() != 2 || vectors->data.shape[1] != nM)
    return err(node_error(ModelError::Kind::InvalidNode, "static_vectors",
                          "vector data shape is " + shape_text(vectors->data.shape) + ", expected (*, " +
                              std::to_string(nM) + ")",
                          node.index));
  const uint64_t R = vectors->data.shape[0];
  auto data = load_tensor_f32(bundle, vectors->data.key);
  if (!data) return err(from_bundle(std::move(data).error()));
  auto keys = load_tensor_u64(bundle, vectors->keys.key);
  if (!keys) return err(from_bundle(std::move(keys).error()));
  auto rows = load_tensor_u64(bundle, vectors->rows.key);
  if (!rows) return err(from_bundle(std::move(rows).error()));
  if (keys->shape.size() != 1 || rows->shape.size() != 1 || keys->data.size() != rows->data.size())
    return err(node_error(ModelError::Kind::InvalidNode, "static_vectors",
                          "vector keys and rows must be equal-length vectors", node.index));
  StaticVectors sv;
  for (size_t i = 0; i < keys->data.size(); ++i) {
    if (rows->data[i] >= R)
      return err(node_error(ModelError::Kind::InvalidNode, "static_vectors",
                            "vector row " + std::to_string(rows->data[i]) + " exceeds table size " + std::to_string(R),
                            node.index));
    // A key that appears twice keeps the row of its last occurrence.
    sv.rows_by_key[keys->data[i]] = rows->data[i];
  }
  // W is read only after the vector tables pass; a make_matrix failure is reported as a layer
  // error.
  PLIMB_TRY(W, read_param(bundle, node, "W", {nO, nM}));
  auto table = make_matrix(std::move(data->data), R, nM);
  if (!table) return err(ModelError::from_layer(std::move(table).error()));
  sv.W = std::move(W);
  sv.table = std::move(*table);
  sv.nO = nO;
  return sv;
}

}  // namespace kovo::plimb
