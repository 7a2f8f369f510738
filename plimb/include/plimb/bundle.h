// Pipeline bundles: the manifest, the resource caps, the loaded bundle and
// the readers through which every weight reaches a layer.
//
//   auto bundle = load_bundle("/path/to/bundle", BundleLimits{});
//   if (!bundle) return describe(bundle.error());
//   auto w = load_tensor_f32(*bundle, "ner.lower.W");
//
// A Bundle is immutable after load_bundle and may be read from many threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/error.h"
#include "common/json/value.h"
#include "plimb/result.h"

namespace kovo::plimb {

// ------------------------------------------------------------------ limits --

enum class BundleResource : uint8_t {
  ManifestBytes,
  WeightsBytes,
  TokenizerBytes,
  ComponentStateBytes,
  Components,
  ComponentNodes,
  Tensors,
  TensorRank,
};
std::string_view resource_name(BundleResource r);

struct BundleLimits {
  uint64_t manifest_bytes = 16ull << 20;
  uint64_t weights_bytes = 1ull << 30;
  uint64_t tokenizer_bytes = 64ull << 20;
  uint64_t component_state_bytes = 256ull << 20;
  uint64_t components = 128;
  uint64_t component_nodes = 32768;
  uint64_t tensors = 131072;
  uint64_t tensor_rank = 8;
};

struct BundleLimitError {
  BundleResource resource = BundleResource::ManifestBytes;
  uint64_t actual = 0;
  uint64_t limit = 0;
  std::optional<std::string> component;
  std::optional<std::filesystem::path> path;
  // "bundle resource {} has {} units, exceeding limit {}"
  std::string text() const;
};

// --------------------------------------------------------------- manifest --

struct TensorManifest {
  std::string key;
  std::string dtype;
  std::vector<uint64_t> shape;
};

struct NodeManifest {
  uint64_t index = 0;
  std::string name;
  std::vector<uint64_t> children;
  std::map<std::string, std::optional<uint64_t>> dims;
  std::map<std::string, std::optional<uint64_t>> refs;
  std::map<std::string, TensorManifest> params;
  json::Value attrs = json::Value::object();
  std::vector<std::string> omitted_attrs;
};

enum class ComponentKind : uint8_t { Trainable, RuleBased };

struct ComponentManifest {
  std::string name;
  std::string factory;
  ComponentKind kind = ComponentKind::Trainable;
  std::optional<uint64_t> root_node;
  json::Value settings = json::Value::object();
  std::vector<NodeManifest> nodes;
  std::optional<std::string> state_path;
  std::vector<std::string> labels;
  std::vector<std::string> moves;
};

struct SourceManifest {
  std::string spacy_version;
  std::string model_name;
  std::string model_version;
  std::string lang;
};

struct RuntimeManifest {
  std::string min_runtime_version;
  bool requires_python = false;
};

enum class TokenizerKind : uint8_t { Vescor, Regex, Sudachi };

struct TokenizerManifest {
  TokenizerKind kind = TokenizerKind::Regex;
  std::string path;
};

struct VectorsManifest {
  TensorManifest data;
  TensorManifest keys;
  TensorManifest rows;
};

struct BundleManifest {
  uint32_t format_version = 0;
  SourceManifest source;
  RuntimeManifest runtime;
  TokenizerManifest tokenizer;
  std::optional<VectorsManifest> vectors;
  std::vector<ComponentManifest> pipeline;
};

struct ManifestError {
  enum class Kind {
    Json,
    UnsupportedFormatVersion,
    RequiresPython,
    DuplicateComponentName,
    EmptyComponentField,
    DuplicateNodeIndex,
    MissingRootNode,
    UnknownChild,
    UnsafePath,
    Limit,
  };
  Kind kind = Kind::Json;
  json::Error json;
  uint32_t actual = 0, supported = 1;
  std::string component;  // also the owner of an unsafe path, or the duplicate name
  uint64_t node = 0, child = 0;
  std::string path;
  BundleLimitError limit;
  std::string describe() const;
};

// The whole file as a manifest, checked against itself and the caps.
Result<BundleManifest, ManifestError> read_bundle_manifest(std::string_view bytes, const BundleLimits& limits);
bool is_safe_relative_path(std::string_view text);

// ------------------------------------------------------------- safetensors --

struct StoredTensor {
  std::string dtype;
  std::vector<uint64_t> shape;
  uint64_t begin = 0;  // byte range inside the weights buffer
  uint64_t end = 0;
};

// The header of a SafeTensors file, parsed once.
struct SafeTensorsIndex {
  std::map<std::string, StoredTensor, std::less<>> tensors;
};

// Parses the header of `bytes`; a malformed file gives its reason.
Result<SafeTensorsIndex, std::string> parse_safetensors(std::string_view bytes);

// ----------------------------------------------------------------- bundle --

struct BundleFileError {
  enum class Kind { Io, Limit };
  Kind kind = Kind::Io;
  std::filesystem::path path;
  std::string source;  // the operating system's text
  BundleLimitError limit;
};

struct BundleError {
  enum class Kind {
    Io,
    Manifest,
    MissingFile,
    SafeTensors,
    MissingTensor,
    DuplicateTensor,
    TensorShape,
    TensorDtype,
    F32DataLength,
    U64DataLength,
    Limit,
  };
  Kind kind = Kind::Io;
  std::filesystem::path path;
  std::string source;  // OS error text, or the SafeTensors reader's reason
  ManifestError manifest;
  std::string tensor;
  std::vector<uint64_t> expected_shape, actual_shape;
  std::string expected_dtype, actual_dtype;
  uint64_t byte_length = 0;
  BundleLimitError limit;
  std::string describe() const;
};

struct Bundle {
  std::filesystem::path root;
  BundleManifest manifest;
  std::shared_ptr<const std::string> weights;
  SafeTensorsIndex index;
  BundleLimits limits;
};

struct F32Tensor {
  std::vector<uint64_t> shape;
  std::vector<float> data;
};
struct U64Tensor {
  std::vector<uint64_t> shape;
  std::vector<uint64_t> data;
};

Result<Bundle, BundleError> load_bundle(const std::filesystem::path& root, const BundleLimits& limits);
Result<std::string, BundleFileError> read_bundle_file_limited(const std::filesystem::path& path, uint64_t cap,
                                                              BundleResource resource,
                                                              std::optional<std::string> component);
Result<Unit, BundleFileError> check_bundle_file_size(const std::filesystem::path& path, uint64_t cap,
                                                     BundleResource resource, std::optional<std::string> component);
Result<F32Tensor, BundleError> load_tensor_f32(const Bundle& bundle, std::string_view name);
Result<U64Tensor, BundleError> load_tensor_u64(const Bundle& bundle, std::string_view name);

// `relative` (a manifest name already checked by is_safe_relative_path, "\\"
// read as "/") joined to `root`. Links are followed wherever they point: the
// operator chose the folder, and a download cache keeps its files as links
// into a blob folder beside it.
std::filesystem::path bundle_file(const std::filesystem::path& root, std::string_view relative);

// "[a, b, c]"
std::string shape_text(const std::vector<uint64_t>& shape);

const ComponentManifest* find_component_by_name(const BundleManifest& manifest, std::string_view name);

}  // namespace kovo::plimb
