// Test bundles written in the real formats: "manifest.json", a SafeTensors
// "weights.safetensors" and a tokenizer file, with tok2vec, parser, ner,
// senter, sentencizer and entity-ruler components.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/json/value.h"
#include "plimb/pipeline.h"

namespace plimb_test {

using kovo::json::Value;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class SafeTensorsWriter {
 public:
  void add_f32(const std::string& key, std::vector<uint64_t> shape, const std::vector<float>& values);
  void add_u64(const std::string& key, std::vector<uint64_t> shape, const std::vector<uint64_t>& values);
  void add_raw(const std::string& key, const std::string& dtype, std::vector<uint64_t> shape, std::string bytes);
  std::string bytes() const;

 private:
  struct Entry {
    std::string key, dtype;
    std::vector<uint64_t> shape;
    std::string data;
  };
  std::vector<Entry> entries_;
};

// How the weights of a generated layer are filled.
struct WeightFill {
  bool random = false;  // uniform in [-0.5, 0.5) from `rng`; else zeros
  std::mt19937* rng = nullptr;
};

class BundleWriter {
 public:
  BundleWriter();
  Value& manifest() { return manifest_; }
  SafeTensorsWriter& weights() { return weights_; }
  std::string tokenizer_config;

  Value& add_component(const std::string& name, const std::string& factory, const std::string& kind);
  static Value tensor_manifest(const std::string& key, const std::string& dtype, const std::vector<uint64_t>& shape);
  // A parameter: stores the tensor, returns its TensorManifest.
  Value param(const std::string& key, std::vector<uint64_t> shape, std::vector<float> values);
  Value param(const std::string& key, std::vector<uint64_t> shape, const WeightFill& fill);
  static Value node(uint64_t index, const std::string& name, std::vector<uint64_t> children, Value dims,
                    Value refs = Value::object(), Value params = Value::object(), Value attrs = Value::object());

  void write(const std::filesystem::path& dir) const;

 private:
  Value manifest_;
  SafeTensorsWriter weights_;
};

struct EncoderShape {
  uint64_t width = 8;        // encoder width
  uint64_t embed_width = 4;  // width of each hash table
  uint64_t rows = 50;        // rows of each hash table
  uint64_t pieces = 3;
  uint64_t depth = 2;        // convolution blocks
  uint64_t window = 1;
  uint64_t extra_pad = 0;    // padding beyond the receptive field
  std::vector<std::string> columns = {"NORM", "PREFIX", "SUFFIX", "SHAPE"};
};

// Appends the encoder graph to `component` under `prefix`; returns the
// index of its root. Indices start at `first_index`.
uint64_t add_tok2vec_nodes(BundleWriter& w, Value& component, const std::string& prefix, uint64_t first_index,
                           const EncoderShape& shape, const WeightFill& fill);

struct TransitionShape {
  uint64_t input_width = 8;  // encoder width
  uint64_t projection = 6;
  uint64_t hidden = 5;
  uint64_t pieces = 2;
  uint64_t features = 3;  // nF: 8 for the parser, 3 for the ner
};

// Appends a transition model (listener, projection, lower, upper) whose
// upper bias is `bias`; returns the root index.
uint64_t add_transition_nodes(BundleWriter& w, Value& component, const std::string& prefix, uint64_t first_index,
                              const TransitionShape& shape, const std::vector<float>& bias, const WeightFill& fill);

// The stand-in rule-based tokenizer of the tests: splits at spaces and makes
// each character of its "punct" list a token of its own.
kovo::plimb::TokenizerBackends test_backends();

struct PipelineFixture {
  EncoderShape encoder;
  uint64_t parser_hidden = 5;
  uint64_t ner_hidden = 5;
  uint64_t projection = 6;  // width the transition models project the encoder rows to
  bool parser = true;
  bool senter = false;
  bool sentencizer = true;
  bool ruler = true;
  bool random = false;
  uint32_t seed = 7;
};

// A Japanese pipeline bundle. With bias-dominated weights (random = false)
// the parser always prefers Right-arc "obj", then Reduce, then Shift; the
// recognizer prefers B-LOC, then L-LOC, then U-LOC.
BundleWriter make_pipeline_bundle(const PipelineFixture& f);

kovo::plimb::Bundle load_or_die(const std::filesystem::path& dir);

}  // namespace plimb_test
