/*
 * Builds test bundles on disk in the formats the loader reads. BundleWriter holds the manifest as
 * a JSON value alongside a SafeTensorsWriter. Each param call adds a tensor entry to the manifest
 * and the matching bytes under the same key to the weights, keeping the two in step.
 * add_tok2vec_nodes and add_transition_nodes append layer graphs to a component,
 * make_pipeline_bundle combines them into a pipeline, and write() lays out the three files.
 * TempDir gives each test its own directory, and test_backends supplies the tokenizer that the
 * tokenizer config names.
 */
#include "fixture.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "common/json/record.h"
#include "kovo_unicode/utf.h"

namespace plimb_test {
namespace fs = std::filesystem;
using namespace kovo::plimb;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "plimb-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in the buffer itself, so afterwards tmpl holds the
  // created path.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps removal failures from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Writes the low byte first whatever the host order, as safetensors expects: 1.0f, bits
// 0x3F800000, becomes 00 00 80 3F.
void SafeTensorsWriter::add_f32(const std::string& key, std::vector<uint64_t> shape, const std::vector<float>& values) {
  std::string bytes(values.size() * 4, '\0');
  for (size_t i = 0; i < values.size(); ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<char>(bits >> (8 * b));
  }
  add_raw(key, "F32", std::move(shape), std::move(bytes));
}

void SafeTensorsWriter::add_u64(const std::string& key, std::vector<uint64_t> shape,
                                const std::vector<uint64_t>& values) {
  std::string bytes(values.size() * 8, '\0');
  for (size_t i = 0; i < values.size(); ++i)
    for (int b = 0; b < 8; ++b) bytes[i * 8 + b] = static_cast<char>(values[i] >> (8 * b));
  add_raw(key, "U64", std::move(shape), std::move(bytes));
}

void SafeTensorsWriter::add_raw(const std::string& key, const std::string& dtype, std::vector<uint64_t> shape,
                                std::string bytes) {
  entries_.push_back({key, dtype, std::move(shape), std::move(bytes)});
}

// Offsets count from the start of the data section and follow entries_ order: tensors of 12 and 8
// bytes get [0,12] and [12,20]. The data is appended in that same order.
std::string SafeTensorsWriter::bytes() const {
  Value header = Value::object();
  header.set("__metadata__", Value(Value::Object{{"format", Value("pt")}}));
  uint64_t offset = 0;
  for (const Entry& e : entries_) {
    Value entry = Value::object();
    entry.set("dtype", e.dtype);
    Value shape = Value::array();
    for (uint64_t d : e.shape) shape.push_back(d);
    entry.set("shape", shape);
    Value offsets = Value::array();
    offsets.push_back(offset);
    offsets.push_back(offset + e.data.size());
    entry.set("data_offsets", offsets);
    header.set(e.key, entry);
    offset += e.data.size();
  }
  std::string json = kovo::json::to_json(header);
  while (json.size() % 8 != 0) json += ' ';
  std::string out(8, '\0');
  for (int b = 0; b < 8; ++b) out[b] = static_cast<char>(static_cast<uint64_t>(json.size()) >> (8 * b));
  out += json;
  for (const Entry& e : entries_) out += e.data;
  return out;
}

BundleWriter::BundleWriter() {
  // The defaults give a manifest with no components; tests add components and may edit fields
  // through manifest().
  manifest_ = Value::object();
  manifest_.set("format_version", 1);
  manifest_.set("source", Value(Value::Object{{"spacy_version", Value("3.7.0")},
                                              {"model_name", Value("ja_fixture")},
                                              {"model_version", Value("0.0.1")},
                                              {"lang", Value("ja")}}));
  manifest_.set("runtime", Value(Value::Object{{"min_runtime_version", Value("0.1.0")},
                                               {"requires_python", Value(false)}}));
  // This path is where write() puts tokenizer_config, so changing one means changing the other.
  manifest_.set("tokenizer",
                Value(Value::Object{{"kind", Value("regex")}, {"path", Value("tokenizer/config.json")}}));
  manifest_.set("pipeline", Value::array());
  tokenizer_config = R"({"punct": ["。", "、"]})";
}

// Every component starts with empty settings and nodes for the caller to fill. The returned
// reference points into the pipeline array, and make_pipeline_bundle finishes each component
// before adding the next.
Value& BundleWriter::add_component(const std::string& name, const std::string& factory, const std::string& kind) {
  Value c = Value::object();
  c.set("name", name);
  c.set("factory", factory);
  c.set("kind", kind);
  c.set("settings", Value::object());
  c.set("nodes", Value::array());
  manifest_["pipeline"].push_back(std::move(c));
  return manifest_["pipeline"].as_array().back();
}

// Describes a tensor only by key, dtype and shape; the bytes go to the weights file under the same
// key.
Value BundleWriter::tensor_manifest(const std::string& key, const std::string& dtype,
                                    const std::vector<uint64_t>& shape) {
  Value t = Value::object();
  t.set("key", key);
  t.set("dtype", dtype);
  Value s = Value::array();
  for (uint64_t d : shape) s.push_back(d);
  t.set("shape", s);
  return t;
}

Value BundleWriter::param(const std::string& key, std::vector<uint64_t> shape, std::vector<float> values) {
  Value t = tensor_manifest(key, "F32", shape);
  weights_.add_f32(key, std::move(shape), values);
  return t;
}

Value BundleWriter::param(const std::string& key, std::vector<uint64_t> shape, const WeightFill& fill) {
  // The element count is the product of the dims, or 1 for an empty shape: {5,2} gives 10 floats.
  uint64_t n = 1;
  for (uint64_t d : shape) n *= d;
  std::vector<float> values(n, 0.0f);
  // Without random the tensor stays all zeros. With it, values come from fill.rng, so the order of
  // param calls fixes every value for a given seed.
  if (fill.random) {
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (float& v : values) v = dist(*fill.rng);
  }
  return param(key, std::move(shape), std::move(values));
}

// Nodes refer to each other by index through children and refs. Array order does not follow index
// order: the tok2vec root is pushed last.
Value BundleWriter::node(uint64_t index, const std::string& name, std::vector<uint64_t> children, Value dims,
                         Value refs, Value params, Value attrs) {
  Value n = Value::object();
  n.set("index", index);
  n.set("name", name);
  Value c = Value::array();
  for (uint64_t i : children) c.push_back(i);
  n.set("children", c);
  n.set("dims", std::move(dims));
  n.set("refs", std::move(refs));
  n.set("params", std::move(params));
  n.set("attrs", std::move(attrs));
  return n;
}

void BundleWriter::write(const fs::path& dir) const {
  // Creates dir and its tokenizer subdirectory before the files are opened. Binary mode keeps the
  // bytes exactly as built.
  fs::create_directories(dir / "tokenizer");
  std::ofstream(dir / "manifest.json", std::ios::binary) << kovo::json::to_json(manifest_);
  std::ofstream(dir / "weights.safetensors", std::ios::binary) << weights_.bytes();
  std::ofstream(dir / "tokenizer" / "config.json", std::ios::binary) << tokenizer_config;
}

namespace {

Value dims(std::initializer_list<std::pair<const char*, uint64_t>> list) {
  Value d = Value::object();
  for (auto [k, v] : list) d.set(k, v);
  return d;
}

// Gains for layer norms are exactly 1 unless random, and then drawn from [0.5, 1.5) so they stay
// near 1.
std::vector<float> ones(uint64_t n, const WeightFill& fill) {
  std::vector<float> v(n, 1.0f);
  if (fill.random) {
    std::uniform_real_distribution<float> dist(0.5f, 1.5f);
    for (float& x : v) x = dist(*fill.rng);
  }
  return v;
}

}  // namespace

// With the default shape and first = 0, the indices are: root 0, extract 1, hash tables 2 to 5,
// maxout 6, layernorm 7, their chain 8, encoder 9, blocks 10 to 15 and multi_hash_embed 16.
uint64_t add_tok2vec_nodes(BundleWriter& w, Value& component, const std::string& prefix, uint64_t first,
                           const EncoderShape& s, const WeightFill& fill) {
  Value& nodes = component["nodes"];
  const uint64_t root = first;
  uint64_t next = first + 1;
  const uint64_t extract = next++;
  Value cols = Value::array();
  for (const std::string& c : s.columns) cols.push_back(c);
  nodes.push_back(BundleWriter::node(extract, "extract_features", {}, Value::object(), Value::object(),
                                     Value::object(), Value(Value::Object{{"columns", cols}})));
  std::vector<uint64_t> embed_children = {extract};
  for (uint64_t c = 0; c < s.columns.size(); ++c) {
    const uint64_t idx = next++;
    Value params = Value::object();
    // Embedding tables are always random, even when fill is not. Each table gets its own seed: 1,
    // 8, 15 and 22 for columns 0 to 3.
    params.set("E", w.param(prefix + ".embed" + std::to_string(c) + ".E", {s.rows, s.embed_width}, WeightFill{true, fill.rng}));
    nodes.push_back(BundleWriter::node(idx, "hashembed", {}, dims({{"nV", s.rows}, {"nO", s.embed_width}}),
                                       Value::object(), params,
                                       Value(Value::Object{{"column", Value(c)}, {"seed", Value(c * 7 + 1)}})));
    embed_children.push_back(idx);
  }
  // The mixing layer takes all embeddings side by side: 4 columns of width 4 give nI = 16.
  const uint64_t nI = s.columns.size() * s.embed_width;
  const uint64_t mix = next++;
  Value mp = Value::object();
  mp.set("W", w.param(prefix + ".mix.W", {s.width, s.pieces, nI}, WeightFill{true, fill.rng}));
  mp.set("b", w.param(prefix + ".mix.b", {s.width, s.pieces}, fill));
  nodes.push_back(BundleWriter::node(mix, "maxout", {}, dims({{"nO", s.width}, {"nP", s.pieces}, {"nI", nI}}),
                                     Value::object(), mp));
  const uint64_t ln = next++;
  Value lp = Value::object();
  lp.set("G", w.param(prefix + ".mix_ln.G", {s.width}, ones(s.width, fill)));
  lp.set("b", w.param(prefix + ".mix_ln.b", {s.width}, fill));
  nodes.push_back(BundleWriter::node(ln, "layernorm", {}, dims({{"nO", s.width}}), Value::object(), lp));
  const uint64_t chain = next++;
  nodes.push_back(BundleWriter::node(chain, "maxout>>layernorm", {mix, ln}, Value::object()));
  embed_children.push_back(chain);

  // The encoder index is taken before the blocks so it is lower than theirs. Block nodes are held
  // back so the encoder node comes before them in the array.
  const uint64_t encoder = next++;
  std::vector<uint64_t> block_chains;
  std::vector<Value> block_nodes;
  for (uint64_t b = 0; b < s.depth; ++b) {
    const std::string bp = prefix + ".block" + std::to_string(b);
    const uint64_t bm = next++;
    const uint64_t bl = next++;
    const uint64_t bc = next++;
    // Each block sees window neighbours on both sides: width 8 and window 1 give 8 * 3 = 24
    // inputs.
    const uint64_t bnI = s.width * (2 * s.window + 1);
    Value p = Value::object();
    p.set("W", w.param(bp + ".W", {s.width, s.pieces, bnI}, WeightFill{true, fill.rng}));
    p.set("b", w.param(bp + ".b", {s.width, s.pieces}, fill));
    block_nodes.push_back(BundleWriter::node(bm, "maxout", {}, dims({{"nO", s.width}, {"nP", s.pieces}, {"nI", bnI}}),
                                             Value::object(), p));
    Value q = Value::object();
    q.set("G", w.param(bp + ".ln.G", {s.width}, ones(s.width, fill)));
    q.set("b", w.param(bp + ".ln.b", {s.width}, fill));
    block_nodes.push_back(BundleWriter::node(bl, "layernorm", {}, dims({{"nO", s.width}}), Value::object(), q));
    block_nodes.push_back(BundleWriter::node(bc, "maxout>>layernorm", {bm, bl}, Value::object()));
    block_chains.push_back(bc);
  }
  nodes.push_back(BundleWriter::node(encoder, "residual(expand_window(maxout>>layernorm))", block_chains,
                                     Value::object(), Value::object(), Value::object(),
                                     Value(Value::Object{{"pad", Value(s.depth * s.window + s.extra_pad)}})));
  for (Value& n : block_nodes) nodes.push_back(std::move(n));
  const uint64_t embed = next++;
  nodes.push_back(BundleWriter::node(embed, "multi_hash_embed", embed_children, Value::object()));
  nodes.push_back(BundleWriter::node(root, "tok2vec", {embed, encoder}, Value::object()));
  return root;
}

uint64_t add_transition_nodes(BundleWriter& w, Value& component, const std::string& prefix, uint64_t first,
                              const TransitionShape& s, const std::vector<float>& bias, const WeightFill& fill) {
  Value& nodes = component["nodes"];
  // Indices are fixed offsets from first, so the graph takes six consecutive indices.
  const uint64_t root = first, t2v = first + 1, listener = first + 2, proj = first + 3, lower = first + 4,
                 upper = first + 5;
  Value refs = Value::object();
  refs.set("lower", lower);
  refs.set("upper", upper);
  refs.set("tok2vec", t2v);
  nodes.push_back(BundleWriter::node(root, "parser_model", {t2v, lower, upper}, Value::object(), refs));
  nodes.push_back(BundleWriter::node(t2v, "chain", {listener, proj}, Value::object()));
  nodes.push_back(BundleWriter::node(listener, "tok2vec-listener", {}, dims({{"nO", s.input_width}})));
  Value pp = Value::object();
  pp.set("W", w.param(prefix + ".proj.W", {s.projection, s.input_width}, fill));
  pp.set("b", w.param(prefix + ".proj.b", {s.projection}, fill));
  nodes.push_back(BundleWriter::node(proj, "linear", {}, dims({{"nO", s.projection}, {"nI", s.input_width}}),
                                     Value::object(), pp));
  Value lp = Value::object();
  // W has one slice per feature, and pad holds one padding row per feature.
  lp.set("W", w.param(prefix + ".lower.W", {s.features, s.hidden, s.pieces, s.projection}, fill));
  lp.set("b", w.param(prefix + ".lower.b", {s.hidden, s.pieces}, fill));
  lp.set("pad", w.param(prefix + ".lower.pad", {1, s.features, s.hidden, s.pieces}, fill));
  nodes.push_back(BundleWriter::node(
      lower, "precomputable_affine", {},
      dims({{"nI", s.projection}, {"nO", s.hidden}, {"nF", s.features}, {"nP", s.pieces}}), Value::object(), lp));
  Value up = Value::object();
  // bias.size() sets the number of outputs; make_pipeline_bundle passes one value per move.
  up.set("W", w.param(prefix + ".upper.W", {bias.size(), s.hidden}, fill));
  std::vector<float> b = bias;
  // Random fill adds jitter in [-0.5, 0.5) to each bias value instead of replacing it.
  if (fill.random) {
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (float& v : b) v += dist(*fill.rng);
  }
  up.set("b", w.param(prefix + ".upper.b", {bias.size()}, b));
  nodes.push_back(BundleWriter::node(upper, "linear", {}, dims({{"nO", bias.size()}, {"nI", s.hidden}}),
                                     Value::object(), up));
  // Unlike add_tok2vec_nodes, this sets root_node on the component itself.
  component.set("root_node", root);
  return root;
}

namespace {

class SplitTokenizer : public PipelineTokenizer {
 public:
  explicit SplitTokenizer(std::vector<std::string> punct) : punct_(std::move(punct)) {}

  // Walks the text one UTF-8 code point at a time, building the current token. A space ends the
  // token as its trailing whitespace, and a leading or doubled space is an error. A punct
  // character ends the token before it without whitespace, becomes a token alone and takes one
  // following space. "ab、c d" gives ab at 0, 、 at 2, c at 3 with a space and d at 5.
  Result<Doc, std::string> tokenize(std::string_view text) const override {
    Doc doc;
    uint64_t idx = 0;
    std::string current;
    auto flush = [&](bool space) {
      if (current.empty()) return;
      DocToken t;
      t.text = current;
      t.orth = symbol_id(current);
      t.idx = idx;
      t.whitespace = space;
      idx += char_count(current) + (space ? 1 : 0);
      doc.push_back(std::move(t));
      current.clear();
    };
    for (size_t pos = 0; pos < text.size();) {
      const size_t start = pos;
      const char32_t c = kovo::unicode::decode_utf8(text, pos);
      const std::string ch(text.substr(start, pos - start));
      // Only the ASCII space separates tokens; other whitespace stays inside the token.
      if (c == ' ') {
        if (current.empty()) return err(std::string("tokenizer stand-in expects single spaces between tokens"));
        flush(true);
      } else if (std::find(punct_.begin(), punct_.end(), ch) != punct_.end()) {
        flush(false);
        current = ch;
        if (pos < text.size() && text[pos] == ' ') {
          ++pos;
          flush(true);
        } else {
          flush(false);
        }
      } else {
        current += ch;
      }
    }
    flush(false);
    return doc;
  }

 private:
  std::vector<std::string> punct_;
};

}  // namespace

TokenizerBackends test_backends() {
  TokenizerBackends b;
  // Parses the JSON config and takes the optional punct list; without it, the tokenizer splits
  // only at spaces.
  b.regex = [](std::string_view config) -> Result<std::shared_ptr<const PipelineTokenizer>, std::string> {
    Value v;
    kovo::json::Reader r(config);
    // Invalid JSON or trailing text is reported with the reader's detail.
    if (!r.read_value(v) || !r.finish()) return err("tokenizer configuration is invalid JSON: " + r.error().detail());
    std::vector<std::string> punct;
    if (const Value* p = v.find("punct"))
      for (const Value& e : p->as_array()) punct.push_back(e.as_string());
    return std::shared_ptr<const PipelineTokenizer>(std::make_shared<SplitTokenizer>(std::move(punct)));
  };
  return b;
}

// Components are added in pipeline order: tok2vec, then the optional parser, senter and
// sentencizer, then ner always, then the optional entity_ruler.
BundleWriter make_pipeline_bundle(const PipelineFixture& f) {
  BundleWriter w;
  // One generator seeded with f.seed is shared by every random param, so a fixture always gives
  // the same weights.
  std::mt19937 rng(f.seed);
  const WeightFill fill{f.random, &rng};
  Value& t2v = w.add_component("tok2vec", "tok2vec", "trainable");
  t2v.set("root_node", add_tok2vec_nodes(w, t2v, "tok2vec", 0, f.encoder, fill));
  if (f.parser) {
    Value& p = w.add_component("parser", "parser", "trainable");
    Value moves = Value::array();
    for (const char* m : {"S", "D", "L-nsubj", "R-obj", "B-ROOT"}) moves.push_back(m);
    p.set("moves", moves);
    TransitionShape s;
    s.input_width = f.encoder.width;
    s.hidden = f.parser_hidden;
    s.projection = f.projection;
    s.features = 8;
    // With zero weights the upper layer outputs only the bias, one value per move: R-obj 4, D 3, S
    // 2, L-nsubj 0, B-ROOT -1.
    add_transition_nodes(w, p, "parser", 0, s, {2, 3, 0, 4, -1}, fill);
  }
  if (f.senter) {
    Value& s = w.add_component("senter", "senter", "trainable");
    s.set("labels", Value(Value::Array{Value("I"), Value("S")}));
    s.set("settings", Value(Value::Object{{"overwrite", Value(true)}}));
    Value& nodes = s["nodes"];
    // The senter graph is wired by hand: chain 0 runs listener 1, then softmax 2.
    nodes.push_back(BundleWriter::node(1, "tok2vec-listener", {}, dims({{"nO", f.encoder.width}})));
    Value params = Value::object();
    params.set("W", w.param("senter.W", {2, f.encoder.width}, fill));
    params.set("b", w.param("senter.b", {2}, std::vector<float>{0.0f, 1.0f}));
    nodes.push_back(BundleWriter::node(
        2, "softmax", {}, dims({{"nO", 2}, {"nI", f.encoder.width}}), Value::object(), params,
        Value(Value::Object{{"softmax_normalize", Value(true)}, {"softmax_temperature", Value(1)}})));
    nodes.push_back(BundleWriter::node(0, "chain", {1, 2}, Value::object()));
    s.set("root_node", 0);
  }
  if (f.sentencizer) {
    Value& s = w.add_component("sentencizer", "sentencizer", "rule_based");
    s.set("settings", Value(Value::Object{{"punct_chars", Value(Value::Array{Value("。")})},
                                          {"overwrite", Value(true)}}));
  }
  {
    Value& n = w.add_component("ner", "ner", "trainable");
    Value moves = Value::array();
    for (const char* m : {"O", "B-LOC", "I-LOC", "L-LOC", "U-LOC"}) moves.push_back(m);
    n.set("moves", moves);
    n.set("labels", Value(Value::Array{Value("LOC")}));
    TransitionShape s;
    s.input_width = f.encoder.width;
    s.hidden = f.ner_hidden;
    s.projection = f.projection;
    s.features = 3;
    // The bias per move is O 1, B-LOC 5, I-LOC 2, L-LOC 4 and U-LOC 3.
    add_transition_nodes(w, n, "ner", 0, s, {1, 5, 2, 4, 3}, fill);
  }
  if (f.ruler) {
    Value& r = w.add_component("entity_ruler", "entity_ruler", "rule_based");
    Value settings = Value::object();
    // The ruler overwrites existing entities. It has a one-token GPE phrase keyed by ORTH and a
    // QUANTITY rule that takes one or more digit tokens.
    settings.set("overwrite_ents", true);
    settings.set("phrase_matcher_attr", "ORTH");
    Value phrase = Value::object();
    phrase.set("label", "GPE");
    phrase.set("id", "osaka");
    phrase.set("token_ids", Value(Value::Array{Value(symbol_id("大阪"))}));
    settings.set("patterns", Value(Value::Array{phrase}));
    Value digits = Value::object();
    digits.set("attribute", "IS_DIGIT");
    digits.set("kind", "boolean");
    digits.set("value", true);
    Value token = Value::object();
    token.set("op", "+");
    token.set("constraints", Value(Value::Array{digits}));
    Value tp = Value::object();
    tp.set("label", "QUANTITY");
    tp.set("tokens", Value(Value::Array{token}));
    settings.set("token_patterns", Value(Value::Array{tp}));
    r.set("settings", settings);
  }
  return w;
}

Bundle load_or_die(const fs::path& dir) {
  // Throws with the loader's description, so a broken fixture fails the test with its reason.
  auto b = load_bundle(dir, BundleLimits{});
  if (!b) throw std::runtime_error("fixture bundle does not load: " + b.error().describe());
  return std::move(*b);
}

}  // namespace plimb_test
