// Reading and checking "manifest.json".
#include <set>

#include "common/json/record.h"
#include "plimb/bundle.h"

namespace kovo::plimb {

using json::EnumTable;
using json::field;
using json::Record;
using json::Tag;

// JSON keys match the member names; the static local is built once, on first call, and reused
// afterwards.
const Record<TensorManifest>& json_record(Tag<TensorManifest>) {
  static const Record<TensorManifest> r("TensorManifest", {
      field<&TensorManifest::key>("key"),
      field<&TensorManifest::dtype>("dtype"),
      field<&TensorManifest::shape>("shape"),
  });
  return r;
}

const Record<NodeManifest>& json_record(Tag<NodeManifest>) {
  // Of these keys, only children, attrs and omitted_attrs are marked defaulted().
  static const Record<NodeManifest> r("NodeManifest", {
      field<&NodeManifest::index>("index"),
      field<&NodeManifest::name>("name"),
      field<&NodeManifest::children>("children").defaulted(),
      field<&NodeManifest::dims>("dims"),
      field<&NodeManifest::refs>("refs"),
      field<&NodeManifest::params>("params"),
      field<&NodeManifest::attrs>("attrs").defaulted(),
      field<&NodeManifest::omitted_attrs>("omitted_attrs").defaulted(),
  });
  return r;
}

const EnumTable<ComponentKind>& json_enum(Tag<ComponentKind>) {
  // Maps the JSON strings "trainable" and "rule_based" onto ComponentKind.
  static const EnumTable<ComponentKind> t{
      "ComponentKind", {{"trainable", ComponentKind::Trainable}, {"rule_based", ComponentKind::RuleBased}}};
  return t;
}

const EnumTable<TokenizerKind>& json_enum(Tag<TokenizerKind>) {
  static const EnumTable<TokenizerKind> t{
      "TokenizerKind",
      {{"vescor", TokenizerKind::Vescor}, {"regex", TokenizerKind::Regex}, {"sudachi", TokenizerKind::Sudachi}}};
  return t;
}

const Record<ComponentManifest>& json_record(Tag<ComponentManifest>) {
  // Only name, factory and kind are not marked defaulted(); read_bundle_manifest still rejects an
  // empty name or factory, and, for trainable components, a missing root_node.
  static const Record<ComponentManifest> r("ComponentManifest", {
      field<&ComponentManifest::name>("name"),
      field<&ComponentManifest::factory>("factory"),
      field<&ComponentManifest::kind>("kind"),
      field<&ComponentManifest::root_node>("root_node").defaulted(),
      field<&ComponentManifest::settings>("settings").defaulted(),
      field<&ComponentManifest::nodes>("nodes").defaulted(),
      field<&ComponentManifest::state_path>("state_path").defaulted(),
      field<&ComponentManifest::labels>("labels").defaulted(),
      field<&ComponentManifest::moves>("moves").defaulted(),
  });
  return r;
}

const Record<SourceManifest>& json_record(Tag<SourceManifest>) {
  static const Record<SourceManifest> r("SourceManifest", {
      field<&SourceManifest::spacy_version>("spacy_version"),
      field<&SourceManifest::model_name>("model_name"),
      field<&SourceManifest::model_version>("model_version"),
      field<&SourceManifest::lang>("lang"),
  });
  return r;
}

const Record<RuntimeManifest>& json_record(Tag<RuntimeManifest>) {
  static const Record<RuntimeManifest> r("RuntimeManifest", {
      field<&RuntimeManifest::min_runtime_version>("min_runtime_version"),
      field<&RuntimeManifest::requires_python>("requires_python"),
  });
  return r;
}

const Record<TokenizerManifest>& json_record(Tag<TokenizerManifest>) {
  static const Record<TokenizerManifest> r("TokenizerManifest", {
      field<&TokenizerManifest::kind>("kind"),
      field<&TokenizerManifest::path>("path"),
  });
  return r;
}

const Record<VectorsManifest>& json_record(Tag<VectorsManifest>) {
  static const Record<VectorsManifest> r("VectorsManifest", {
      field<&VectorsManifest::data>("data"),
      field<&VectorsManifest::keys>("keys"),
      field<&VectorsManifest::rows>("rows"),
  });
  return r;
}

const Record<BundleManifest>& json_record(Tag<BundleManifest>) {
  // vectors is the one defaulted() top-level field; read_bundle_manifest checks its three tensors
  // only when it is present.
  static const Record<BundleManifest> r("BundleManifest", {
      field<&BundleManifest::format_version>("format_version"),
      field<&BundleManifest::source>("source"),
      field<&BundleManifest::runtime>("runtime"),
      field<&BundleManifest::tokenizer>("tokenizer"),
      field<&BundleManifest::vectors>("vectors").defaulted(),
      field<&BundleManifest::pipeline>("pipeline"),
  });
  return r;
}

// Snake-case names used in BundleLimitError::text; an out-of-range value yields an empty name.
std::string_view resource_name(BundleResource r) {
  switch (r) {
    case BundleResource::ManifestBytes: return "manifest_bytes";
    case BundleResource::WeightsBytes: return "weights_bytes";
    case BundleResource::TokenizerBytes: return "tokenizer_bytes";
    case BundleResource::ComponentStateBytes: return "component_state_bytes";
    case BundleResource::Components: return "components";
    case BundleResource::ComponentNodes: return "component_nodes";
    case BundleResource::Tensors: return "tensors";
    case BundleResource::TensorRank: return "tensor_rank";
  }
  return "";
}

// For example "bundle resource tensors has 13 units, exceeding limit 12".
std::string BundleLimitError::text() const {
  return "bundle resource " + std::string(resource_name(resource)) + " has " + std::to_string(actual) +
         " units, exceeding limit " + std::to_string(limit);
}

// Each kind reads only the fields read_bundle_manifest sets for it, such as component and node for
// DuplicateNodeIndex.
std::string ManifestError::describe() const {
  switch (kind) {
    case Kind::Json: return "manifest is invalid JSON: " + json.detail();
    case Kind::UnsupportedFormatVersion:
      return "unsupported manifest format " + std::to_string(actual) + "; supported " + std::to_string(supported);
    case Kind::RequiresPython: return "bundle requires a Python runtime";
    case Kind::DuplicateComponentName: return "duplicate component name " + component;
    case Kind::EmptyComponentField: return "component name or factory is empty";
    case Kind::DuplicateNodeIndex:
      return "component " + component + " has duplicate node index " + std::to_string(node);
    case Kind::MissingRootNode: return "component " + component + " has no valid root node";
    case Kind::UnknownChild:
      return "component " + component + " node " + std::to_string(node) + " has unknown child " +
             std::to_string(child);
    case Kind::UnsafePath: return "unsafe path " + path + " for " + component;
    case Kind::Limit: return limit.text();
  }
  return {};
}

// Rejects empty text, a leading slash or backslash, a drive prefix such as "C:", any ".."
// component, and "." as the first non-empty component. Both separators split components, and empty
// ones are skipped, so "a//b/" and "a/./b" pass while "./a" and "a\..\b" fail.
bool is_safe_relative_path(std::string_view text) {
  if (text.empty()) return false;
  if (text[0] == '/' || text[0] == '\\') return false;
  if (text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')))
    return false;
  bool first = true;
  size_t pos = 0;
  // The <= keeps the component after the last separator in play; after it, pos becomes size + 1
  // and the loop ends.
  while (pos <= text.size()) {
    size_t next = text.find_first_of("/\\", pos);
    if (next == std::string_view::npos) next = text.size();
    std::string_view part = text.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty()) continue;
    if (part == "..") return false;
    if (part == "." && first) return false;
    first = false;
  }
  return true;
}

namespace {

// Fills only the limit fields; component stays empty for bundle-wide limits.
ManifestError limit_error(BundleResource r, uint64_t actual, uint64_t limit, std::optional<std::string> component) {
  ManifestError e;
  e.kind = ManifestError::Kind::Limit;
  e.limit.resource = r;
  e.limit.actual = actual;
  e.limit.limit = limit;
  e.limit.component = std::move(component);
  return e;
}

ManifestError simple(ManifestError::Kind k) {
  ManifestError e;
  e.kind = k;
  return e;
}

}  // namespace

// Returns the first failure in a fixed order. Byte size comes before parsing, so oversized input
// is never decoded. Then come format version 1, no Python requirement, a safe tokenizer path and
// the component count. Per component it checks fields, names, nodes, tensors, root, children and
// state path, and the vector tensors come last.
Result<BundleManifest, ManifestError> read_bundle_manifest(std::string_view bytes, const BundleLimits& limits) {
  if (bytes.size() > limits.manifest_bytes)
    return err(limit_error(BundleResource::ManifestBytes, bytes.size(), limits.manifest_bytes, std::nullopt));
  json::Result<BundleManifest> parsed = json::decode<BundleManifest>(bytes);
  if (!parsed) {
    ManifestError e = simple(ManifestError::Kind::Json);
    e.json = parsed.error();
    return err(std::move(e));
  }
  BundleManifest m = std::move(*parsed);
  if (m.format_version != 1) {
    ManifestError e = simple(ManifestError::Kind::UnsupportedFormatVersion);
    e.actual = m.format_version;
    return err(std::move(e));
  }
  if (m.runtime.requires_python) return err(simple(ManifestError::Kind::RequiresPython));
  if (!is_safe_relative_path(m.tokenizer.path)) {
    ManifestError e = simple(ManifestError::Kind::UnsafePath);
    e.component = "tokenizer";
    e.path = m.tokenizer.path;
    return err(std::move(e));
  }
  if (m.pipeline.size() > limits.components)
    return err(limit_error(BundleResource::Components, m.pipeline.size(), limits.components, std::nullopt));

  // Running tensor count across every node of every component, not reset per component.
  uint64_t total = 0;
  // Views point into m.pipeline, which is not changed while the set is in use.
  std::set<std::string_view> names;
  for (const ComponentManifest& c : m.pipeline) {
    if (c.name.empty() || c.factory.empty()) return err(simple(ManifestError::Kind::EmptyComponentField));
    if (!names.insert(c.name).second) {
      ManifestError e = simple(ManifestError::Kind::DuplicateComponentName);
      e.component = c.name;
      return err(std::move(e));
    }
    if (c.nodes.size() > limits.component_nodes)
      return err(limit_error(BundleResource::ComponentNodes, c.nodes.size(), limits.component_nodes, c.name));
    std::set<uint64_t> indices;
    for (const NodeManifest& n : c.nodes) {
      if (!indices.insert(n.index).second) {
        ManifestError e = simple(ManifestError::Kind::DuplicateNodeIndex);
        e.component = c.name;
        e.node = n.index;
        return err(std::move(e));
      }
      // On overflow the reported count saturates at UINT64_MAX.
      if (__builtin_add_overflow(total, n.params.size(), &total))
        return err(limit_error(BundleResource::Tensors, UINT64_MAX, limits.tensors, c.name));
      if (total > limits.tensors) return err(limit_error(BundleResource::Tensors, total, limits.tensors, c.name));
      for (const auto& [pname, t] : n.params)
        if (t.shape.size() > limits.tensor_rank)
          return err(limit_error(BundleResource::TensorRank, t.shape.size(), limits.tensor_rank, c.name));
    }
    // Only trainable components need a root, and it must be one of this component's own node
    // indices.
    if (c.kind == ComponentKind::Trainable && (!c.root_node || !indices.count(*c.root_node))) {
      ManifestError e = simple(ManifestError::Kind::MissingRootNode);
      e.component = c.name;
      return err(std::move(e));
    }
    // Runs after all indices are collected, so a node may name a child that appears later in the
    // list.
    for (const NodeManifest& n : c.nodes)
      for (uint64_t child : n.children)
        if (!indices.count(child)) {
          ManifestError e = simple(ManifestError::Kind::UnknownChild);
          e.component = c.name;
          e.node = n.index;
          e.child = child;
          return err(std::move(e));
        }
    if (c.state_path && !is_safe_relative_path(*c.state_path)) {
      ManifestError e = simple(ManifestError::Kind::UnsafePath);
      e.component = c.name;
      e.path = *c.state_path;
      return err(std::move(e));
    }
  }
  if (m.vectors) {
    // The three vector tensors are counted one at a time on top of the running total: with total
    // 10 and limit 12, k = 1 and 2 pass and k = 3 fails reporting 13.
    const TensorManifest* parts[3] = {&m.vectors->data, &m.vectors->keys, &m.vectors->rows};
    for (uint64_t k = 1; k <= 3; ++k) {
      uint64_t t = 0;
      if (__builtin_add_overflow(total, k, &t)) t = UINT64_MAX;
      if (t > limits.tensors) return err(limit_error(BundleResource::Tensors, t, limits.tensors, "vectors"));
      if (parts[k - 1]->shape.size() > limits.tensor_rank)
        return err(limit_error(BundleResource::TensorRank, parts[k - 1]->shape.size(), limits.tensor_rank, "vectors"));
    }
  }
  return m;
}

// Returns the first component with that name, pointing into manifest, or nullptr; names are unique
// once read_bundle_manifest succeeds.
const ComponentManifest* find_component_by_name(const BundleManifest& manifest, std::string_view name) {
  for (const ComponentManifest& c : manifest.pipeline)
    if (c.name == name) return &c;
  return nullptr;
}

// {2, 3} renders as "[2, 3]" and an empty shape as "[]".
std::string shape_text(const std::vector<uint64_t>& shape) {
  std::string out = "[";
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(shape[i]);
  }
  return out + "]";
}

}  // namespace kovo::plimb
