/*
 * Tests plimb's model-graph readers against bundles that BundleWriter writes to a temporary
 * directory. Covered are node lookups by name and dimension, the per-kind readers (linear,
 * softmax, hash embedding, static vectors), token feature extraction, encoder assembly checks and
 * transition-model graph rules. Each test checks either a read value or the exact error kind and
 * message. A hand-written reference encoder recomputes run_tok2vec's output from the same weights
 * and must match it bit for bit. The Readers fixture loads tensors first and swaps the node list
 * into the manifest afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "common/json/record.h"
#include "fixture.h"
#include "plimb/lexical.h"
#include "plimb/model.h"

namespace plimb_test {
namespace {

using namespace kovo::plimb;

// Builds a bare "maxout" node; the "nO" key is always created and holds nullopt when no width is
// given, while "nI" is only inserted when present, so the two kinds of absence differ.
NodeManifest maxout_node(uint64_t index, std::optional<uint64_t> nO, std::optional<uint64_t> nI) {
  NodeManifest n;
  n.index = index;
  n.name = "maxout";
  n.dims["nO"] = nO;
  if (nI) n.dims["nI"] = nI;
  return n;
}

TEST(Graph, FindMaxoutNodes) {
  // With nO 96 and no index filter the test expects only nodes 0 and 2; node 4 has an empty nO and
  // node 5 has no nI key.
  std::vector<NodeManifest> nodes = {maxout_node(0, 96, 288), maxout_node(1, 96, 192), maxout_node(2, 96, 480),
                                     maxout_node(3, 96, 384), maxout_node(4, std::nullopt, 288),
                                     maxout_node(5, 96, std::nullopt)};
  auto found = find_maxout_nodes(nodes, 96, nullptr);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->index, 0u);
  EXPECT_EQ(found[1]->index, 2u);
  // A non-null set limits the result: {1, 3} holds no matching index, and an empty set also yields
  // nothing rather than meaning "no limit".
  std::set<uint64_t> none = {1, 3};
  EXPECT_TRUE(find_maxout_nodes(nodes, 96, &none).empty());
  std::set<uint64_t> empty;
  EXPECT_TRUE(find_maxout_nodes(nodes, 96, &empty).empty());
  // A requested width of 0 matches no node.
  EXPECT_TRUE(find_maxout_nodes(nodes, 0, nullptr).empty());
}

// The cursor makes each lookup resume after the previous hit, and it is reset to 0 before each new
// scan.
TEST(Graph, ResumableLookups) {
  std::vector<NodeManifest> nodes = {maxout_node(0, 96, 64), maxout_node(1, 96, 96), NodeManifest{},
                                     maxout_node(3, 8, std::nullopt), maxout_node(4, 8, 96)};
  // The composite node is built by hand; its children list is what find_maxout_layernorm_node
  // checks against the requested child index.
  nodes[2].index = 2;
  nodes[2].name = "maxout>>layernorm";
  nodes[2].children = {1, 5};
  size_t cursor = 0;
  // Here the 96 is matched against nI: node 0 (nI 64) and node 3 (no nI) are skipped, and nodes 1
  // and 4 are returned in order, then nullptr once the cursor passes the end.
  EXPECT_EQ(find_maxout_node(nodes, cursor, 96)->index, 1u);
  EXPECT_EQ(find_maxout_node(nodes, cursor, 96)->index, 4u);
  EXPECT_EQ(find_maxout_node(nodes, cursor, 96), nullptr);
  cursor = 0;
  // Node 2 is found because its children {1, 5} contain 1; a second call from the advanced cursor
  // finds nothing.
  EXPECT_EQ(find_maxout_layernorm_node(nodes, cursor, 1)->index, 2u);
  EXPECT_EQ(find_maxout_layernorm_node(nodes, cursor, 1), nullptr);
  nodes[2].children.clear();
  cursor = 0;
  // With the children cleared the same node no longer matches.
  EXPECT_EQ(find_maxout_layernorm_node(nodes, cursor, 1), nullptr);
}

class Readers : public ::testing::Test {
 protected:
  // One component whose nodes the tests fill; tensors come from `w`.
  // The weights are loaded and checked; the nodes are read into the manifest
  // afterwards, so several nodes may name the same tensor.
  Bundle load(BundleWriter& w, std::vector<Value> nodes, Value vectors = Value()) {
    // Vectors must be set before write() so the vector tensors and their descriptors reach the
    // bundle on disk.
    if (!vectors.is_null()) w.manifest().set("vectors", vectors);
    w.write(dir_.path());
    Bundle b = load_or_die(dir_.path());
    // The component is added only after the bundle was written, so its nodes never pass through
    // load_or_die's checks; they are parsed from the writer's manifest JSON and swapped into `b`.
    Value& c = w.add_component("c", "custom", "trainable");
    for (Value& n : nodes) c["nodes"].push_back(std::move(n));
    // The root is the first node's index, taken from the node object itself.
    c.set("root_node", c["nodes"].as_array()[0]["index"]);
    auto m = read_bundle_manifest(kovo::json::to_json(w.manifest()), BundleLimits{});
    // A manifest parse failure throws, aborting the test instead of returning a half-built bundle.
    if (!m) throw std::runtime_error(m.error().describe());
    b.manifest = std::move(*m);
    return b;
  }
  // The component added by load is the last pipeline entry, so node i is looked up there.
  const NodeManifest& node(const Bundle& b, size_t i) { return b.manifest.pipeline.back().nodes[i]; }
  TempDir dir_;
};

Value dims2(const char* a, Value av, const char* b, Value bv) {
  Value d = Value::object();
  d.set(a, av);
  d.set(b, bv);
  return d;
}

TEST_F(Readers, KindDimsAndShapes) {
  BundleWriter w;
  Value params = Value::object();
  params.set("W", w.param("W", {64, 96}, std::vector<float>(64 * 96)));
  params.set("b", w.param("b", {64}, std::vector<float>(64)));
  Value stored = w.param("W2", {64, 96}, std::vector<float>(64 * 96));
  stored.set("shape", Value(Value::Array{Value(64), Value(128)}));
  Bundle b = load(w, {BundleWriter::node(0, "maxout", {}, dims2("nO", 64, "nI", 96)),
                      BundleWriter::node(1, "linear", {}, dims2("nO", 64, "nI", Value())),
                      BundleWriter::node(2, "linear", {}, dims2("nO", 64, "nI", 128), Value::object(), params),
                      BundleWriter::node(3, "linear", {}, dims2("nO", 64, "nI", 96), Value::object(), params)});
  // Node 0 is named maxout, so read_linear refuses it; the error's name carries the expected kind
  // "linear".
  auto kind = read_linear(b, node(b, 0));
  ASSERT_EQ(kind.error().kind, ModelError::Kind::InvalidNode);
  EXPECT_EQ(kind.error().message, "node name is maxout");
  EXPECT_EQ(kind.error().name, "linear");
  // Node 1 declares nI as null, which counts as a missing dimension.
  auto dim = read_linear(b, node(b, 1));
  ASSERT_EQ(dim.error().kind, ModelError::Kind::MissingDim);
  EXPECT_EQ(dim.error().name, "nI");
  // Node 2 declares nI 128, but its W was written as [64, 96], so the expected shape [nO, nI] =
  // [64, 128] fails.
  auto shape = read_linear(b, node(b, 2));
  EXPECT_EQ(shape.error().message, "parameter W shape is [64, 96], expected [64, 128]");
  auto ok = read_linear(b, node(b, 3));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->nO, 64u);
}

TEST_F(Readers, StoredShapeDiffersFromDeclared) {
  BundleWriter w;
  // The tensor is stored flat with shape [8], although its 8 values would fill a [2, 4] matrix.
  w.weights().add_f32("W", {8}, std::vector<float>(8));
  Value t = Value::object();
  t.set("key", "W");
  t.set("dtype", "F32");
  t.set("shape", Value(Value::Array{Value(2), Value(4)}));
  NodeManifest n;
  n.index = 0;
  n.name = "linear";
  // The manifest entry declares [2, 4], matching what read_param is asked for, so only the stored
  // shape [8] can cause the error.
  TensorManifest tm{"W", "F32", {2, 4}};
  n.params["W"] = tm;
  // The noop node only gives load a node to root; the node under test is `n`, built by hand
  // outside the manifest.
  Bundle b = load(w, {BundleWriter::node(0, "noop", {}, Value::object())});
  auto r = read_param(b, n, "W", {2, 4});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "stored parameter W shape is [8], expected [2, 4]");
}

TEST_F(Readers, SoftmaxTemperatureAndSeeds) {
  BundleWriter w;
  Value sp = Value::object();
  sp.set("W", w.param("sW", {2, 3}, std::vector<float>(6)));
  sp.set("b", w.param("sb", {2}, std::vector<float>(2)));
  // Every softmax node shares the tensors in `sp`, which the fixture allows because nodes are read
  // after the weights.
  auto softmax = [&](uint64_t i, Value temp) {
    return BundleWriter::node(i, "softmax", {}, dims2("nO", 2, "nI", 3), Value::object(), sp,
                              Value(Value::Object{{"softmax_normalize", Value(true)}, {"softmax_temperature", temp}}));
  };
  Value ep = Value::object();
  ep.set("E", w.param("E", {4, 2}, std::vector<float>(8)));
  auto embed = [&](uint64_t i, Value seed) {
    return BundleWriter::node(i, "hashembed", {}, dims2("nV", 4, "nO", 2), Value::object(), ep,
                              Value(Value::Object{{"seed", seed}}));
  };
  // Temperature 1 is numeric and the string "1" is not. Seeds: 4294967295 is the u32 maximum and
  // is accepted; 4294967296 is one past it; -1 and 1.5 are not unsigned integers.
  Bundle b = load(w, {softmax(0, Value(1)), softmax(1, Value("1")), embed(2, Value(4294967295u)),
                      embed(3, Value(uint64_t{4294967296})), embed(4, Value(-1)), embed(5, Value(1.5))});
  auto s = read_softmax(b, node(b, 0));
  ASSERT_TRUE(s) << s.error().describe();
  EXPECT_EQ(s->temperature, 1.0f);
  EXPECT_EQ(read_softmax(b, node(b, 1)).error().message, "expected a numeric value");
  EXPECT_EQ(read_hash_embed(b, node(b, 2))->seed, 4294967295u);
  EXPECT_EQ(read_hash_embed(b, node(b, 3)).error().message, "value exceeds u32");
  EXPECT_EQ(read_hash_embed(b, node(b, 4)).error().message, "expected an unsigned integer");
  EXPECT_EQ(read_hash_embed(b, node(b, 5)).error().message, "expected an unsigned integer");
}

TEST_F(Readers, StaticVectors) {
  BundleWriter w;
  Value vp = Value::object();
  vp.set("W", w.param("vW", {2, 2}, std::vector<float>{1, 0, 0, 1}));
  Value vectors = Value::object();
  vectors.set("data", w.param("vd", {2, 2}, std::vector<float>{1, 2, 3, 4}));
  // Both keys are 9 and map to rows 0 and 1, so the vocabulary has a duplicate key.
  w.weights().add_u64("vk", {2}, {9, 9});
  w.weights().add_u64("vr", {2}, {0, 1});
  vectors.set("keys", Value(Value::Object{{"key", Value("vk")}, {"dtype", Value("U64")},
                                          {"shape", Value(Value::Array{Value(2)})}}));
  vectors.set("rows", Value(Value::Object{{"key", Value("vr")}, {"dtype", Value("U64")},
                                          {"shape", Value(Value::Array{Value(2)})}}));
  Bundle b = load(w, {BundleWriter::node(0, "static_vectors", {}, dims2("nO", 2, "nM", 2), Value::object(), vp)},
                  vectors);
  auto sv = read_static_vectors(b, node(b, 0));
  ASSERT_TRUE(sv) << sv.error().describe();
  EXPECT_EQ(static_vectors(*sv, {9}).data, (std::vector<float>{3, 4}));  // the later row wins
  // A copy with the vectors removed shows that the reader needs bundle-level vectors, not just the
  // node's own W.
  Bundle none = b;
  none.manifest.vectors.reset();
  EXPECT_EQ(read_static_vectors(none, node(b, 0)).error().message, "bundle has no vocabulary vectors");
}

TEST(Tok2vec, FeatureValues) {
  Doc doc(3);
  // An empty token gives 0 for PREFIX, SUFFIX and LENGTH and 1 for IS_SPACE.
  doc[0].text = "";
  doc[1].text = "ab";
  doc[2].text = std::string(100, 'a');
  // A zero norm makes NORM fall back to the token text, so it equals symbol_id("ab").
  doc[1].norm = 0;
  EXPECT_EQ(feature_values(FeatureColumn::PREFIX, doc)[0], 0u);
  EXPECT_EQ(feature_values(FeatureColumn::SUFFIX, doc)[0], 0u);
  EXPECT_EQ(feature_values(FeatureColumn::LENGTH, doc)[0], 0u);
  EXPECT_EQ(feature_values(FeatureColumn::IS_SPACE, doc)[0], 1u);
  EXPECT_EQ(feature_values(FeatureColumn::SUFFIX, doc)[1], symbol_id("ab"));
  EXPECT_EQ(feature_values(FeatureColumn::NORM, doc)[1], symbol_id("ab"));
  EXPECT_EQ(feature_values(FeatureColumn::SHAPE, doc)[2], symbol_id("LONG"));
  // Shapes cap runs of one character class at four, so five letters give "xxxx"; the full-width
  // digits stay as they are while the ASCII 3 becomes "d".
  EXPECT_EQ(encoder_word_shape("abcde"), "xxxx");
  EXPECT_EQ(encoder_word_shape("１２3"), "１２d");
}

TEST(Tok2vec, BuildChecks) {
  // Writes a tok2vec component with seeded random weights and lets `edit` change its manifest
  // before writing, so each case differs from the default shape in only one place.
  auto build = [](EncoderShape s, std::function<void(Value&)> edit) {
    TempDir dir;
    BundleWriter w;
    std::mt19937 rng(1);
    Value& c = w.add_component("tok2vec", "tok2vec", "trainable");
    c.set("root_node", add_tok2vec_nodes(w, c, "t", 0, s, WeightFill{true, &rng}));
    edit(c);
    w.write(dir.path());
    Bundle b = load_or_die(dir.path());
    return build_tok2vec(b, "tok2vec");
  };
  EncoderShape s;
  EXPECT_TRUE(build(s, [](Value&) {}));
  auto set_pad = [](uint64_t pad) {
    return [pad](Value& c) {
      for (Value& n : c["nodes"].as_array())
        if (n["name"].as_string().find("residual(expand_window") == 0) n["attrs"].set("pad", pad);
    };
  };
  EXPECT_TRUE(build(s, set_pad(2)));  // two blocks of window 1
  // The default shape needs a receptive field of 2, so pad 1 is rejected.
  auto small = build(s, set_pad(1));
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().message, "encoder padding 1 is smaller than required receptive field 2");
  auto columns = [](Value list) {
    return [list](Value& c) {
      for (Value& n : c["nodes"].as_array())
        if (n["name"].as_string() == "extract_features") n["attrs"].set("columns", list);
    };
  };
  Value many = Value::array();
  for (int i = 0; i < 17; ++i) many.push_back("ORTH");
  // rfind at position 0 tests only the prefix, since the full message lists all 17 entries.
  EXPECT_EQ(build(s, columns(many)).error().message.rfind("unsupported feature columns [String(\"ORTH\"), ", 0), 0u);
  EXPECT_EQ(build(s, columns(Value::array())).error().message, "unsupported feature columns []");
  // An unknown column name reports its own error kind rather than a message.
  EXPECT_EQ(build(s, columns(Value(Value::Array{Value("BOGUS")}))).error().kind,
            ModelError::Kind::UnsupportedFeatureColumn);
  // Each hashembed table must read its own column in order; pointing all four at column 0 gives
  // the listed message.
  auto same_column = [](Value& c) {
    for (Value& n : c["nodes"].as_array())
      if (n["name"].as_string() == "hashembed") n["attrs"].set("column", 0);
  };
  EXPECT_EQ(build(s, same_column).error().message, "expected columns 0..4, got [0, 0, 0, 0]");
}

// A textbook encoder over the fixture's weights: must equal run_tok2vec to the bit.
std::vector<float> reference_tok2vec(const Tok2vec& t, const Doc& doc) {
  // W is the encoder width, which is also the length of every padded row.
  const uint64_t n = doc.size(), W = t.width();
  std::vector<std::vector<float>> rows(n);
  // Each token row concatenates, in table order, the embedding of the token's feature in that
  // table's column, computed on a one-token Doc.
  for (uint64_t i = 0; i < n; ++i) {
    std::vector<float> concat;
    for (size_t c = 0; c < t.embed.tables.size(); ++c) {
      const HashEmbedTable& tab = t.embed.tables[c];
      const uint64_t id = feature_values(t.embed.columns[c], Doc{doc[i]})[0];
      Matrix single = *hash_embed({id}, tab.seed, tab.E);
      concat.insert(concat.end(), single.data.begin(), single.data.end());
    }
    rows[i] = concat;
  }
  // For each output o, the result is the largest of nP pieces, piece p being b[o*nP+p] plus the
  // dot product of row (o*nP+p) of W with x.
  auto maxout_row = [](const Maxout& m, const std::vector<float>& x) {
    const uint64_t nI = x.size();
    std::vector<float> y(m.nO);
    for (uint64_t o = 0; o < m.nO; ++o) {
      float best = -std::numeric_limits<float>::infinity();
      for (uint64_t p = 0; p < m.nP; ++p) {
        float acc = m.b[o * m.nP + p];
        // Sums strictly in k order, one product at a time; a different summation order can round
        // differently and break the bit-for-bit comparison.
        for (uint64_t k = 0; k < nI; ++k) acc = acc + m.W[(o * m.nP + p) * nI + k] * x[k];
        if (acc > best) best = acc;
      }
      y[o] = best;
    }
    return y;
  };
  auto norm_row = [](const LayerNormParams& ln, std::vector<float> x) {
    float s = 0;
    for (float v : x) s += v;
    const float mean = s / float(x.size());
    float q = 0;
    for (float v : x) q += (v - mean) * (v - mean);
    // Population variance plus 1e-8 under the square root, then each column gets its own gain and
    // bias.
    const float inv = 1.0f / std::sqrt(q / float(x.size()) + 1e-8f);
    for (size_t k = 0; k < x.size(); ++k) x[k] = (x[k] - mean) * inv * ln.gain[k] + ln.bias[k];
    return x;
  };
  // Padding rows go on both sides; e.g. 3 tokens with pad 2 give 7 rows, tokens at rows 2 to 4.
  const uint64_t total = n + 2 * t.pad;
  std::vector<std::vector<float>> p(total, std::vector<float>(W, 0.0f));
  // Only token rows get embeddings; padding rows start as zeros.
  for (uint64_t i = 0; i < n; ++i) p[t.pad + i] = norm_row(t.embed.layer_norm, maxout_row(t.embed.maxout, rows[i]));
  for (const EncoderBlock& b : t.blocks) {
    // Blocks read from `p` and write to a copy, so every row of a block sees only the previous
    // block's values.
    std::vector<std::vector<float>> next = p;
    for (uint64_t i = 0; i < total; ++i) {
      std::vector<float> window;
      // The window takes 2*window+1 rows; rows outside [0, total) add W zeros, e.g. window 1 at
      // row 0 gives zeros followed by rows 0 and 1.
      for (int64_t d = -int64_t(b.window); d <= int64_t(b.window); ++d) {
        const int64_t j = int64_t(i) + d;
        if (j < 0 || j >= int64_t(total))
          window.insert(window.end(), W, 0.0f);
        else
          window.insert(window.end(), p[j].begin(), p[j].end());
      }
      std::vector<float> y = norm_row(b.layer_norm, maxout_row(b.maxout, window));
      // Residual update over every row, padding rows included, which is why a pad smaller than the
      // receptive field changes token rows.
      for (uint64_t k = 0; k < W; ++k) next[i][k] = p[i][k] + y[k];
    }
    p = std::move(next);
  }
  std::vector<float> out;
  // Only token rows are returned, concatenated row by row.
  for (uint64_t i = 0; i < n; ++i) out.insert(out.end(), p[t.pad + i].begin(), p[t.pad + i].end());
  return out;
}

TEST(Tok2vec, SeededRandomWeightsEqualTheReferenceBitForBit) {
  TempDir dir;
  PipelineFixture f;
  f.random = true;
  f.encoder.depth = 3;
  f.encoder.window = 1;
  f.encoder.extra_pad = 2;  // the reference pads fully; the encoder cuts to the field
  make_pipeline_bundle(f).write(dir.path());
  Bundle b = load_or_die(dir.path());
  auto t = build_tok2vec(b, "tok2vec");
  ASSERT_TRUE(t) << t.error().describe();
  auto tok = test_backends().regex(R"({"punct":["。"]})");
  // The regex tokenizer only splits on spaces and the listed full stop here.
  Doc doc = *(*tok)->tokenize("株式会社 サンプル は 2024 年 に Tokyo で 設立 。");
  auto m = run_tok2vec(*t, doc);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->rows, doc.size());
  const std::vector<float> ref = reference_tok2vec(*t, doc);
  ASSERT_EQ(ref.size(), m->data.size());
  // memcmp compares bit patterns, which is stricter than float ==: it tells -0.0 from 0.0.
  EXPECT_EQ(std::memcmp(ref.data(), m->data.data(), ref.size() * 4), 0);
  // A padding wider than the receptive field changes nothing.
  Tok2vec wide = *t;
  // A pad of 10^12 rows could not be allocated if run_tok2vec padded to the full value, yet the
  // output is unchanged.
  wide.pad = 1'000'000'000'000ull;
  auto same = run_tok2vec(wide, doc);
  ASSERT_TRUE(same);
  EXPECT_EQ(std::memcmp(same->data.data(), m->data.data(), ref.size() * 4), 0);
  // An empty Doc still yields a matrix with the encoder's width as its column count.
  auto empty = run_tok2vec(*t, Doc{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->rows, 0u);
  EXPECT_EQ(empty->cols, f.encoder.width);
}

TEST(TransitionModel, GraphRules) {
  auto build = [](std::function<void(Value&)> edit) {
    TempDir dir;
    BundleWriter w;
    Value& c = w.add_component("ner", "custom", "trainable");
    // Three labels {1, 2, 3}, so the full model's output width is 3.
    add_transition_nodes(w, c, "ner", 0, TransitionShape{}, {1, 2, 3}, WeightFill{});
    edit(c);
    w.write(dir.path());
    Bundle b = load_or_die(dir.path());
    return build_transition_model(b, "ner");
  };
  auto plain = build([](Value&) {});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->output_width(), 3u);
  // With node 5 renamed to noop the width falls back to the hidden size.
  auto noop = build([](Value& c) { c["nodes"].as_array()[5].set("name", "noop"); });
  ASSERT_TRUE(noop);
  EXPECT_EQ(noop->output_width(), TransitionShape{}.hidden);
  // The projection is the last "linear" child of the tok2vec node.
  auto earlier = build([](Value& c) {
    c["nodes"].as_array()[1].set("children", Value(Value::Array{Value(3), Value(2)}));
  });
  EXPECT_TRUE(earlier);
  // Removing the root's "lower" ref is rejected with its own message.
  auto no_lower = build([](Value& c) { c["nodes"].as_array()[0]["refs"].as_object().erase("lower"); });
  EXPECT_EQ(no_lower.error().message, "root has no lower reference");
  // Renaming both nodes 3 and 5 leaves the tok2vec branch without any linear child.
  auto no_proj = build([](Value& c) {
    c["nodes"].as_array()[3].set("name", "other");
    c["nodes"].as_array()[5].set("name", "broken");
  });
  EXPECT_EQ(no_proj.error().message, "tok2vec branch has no linear projection");
}

}  // namespace
}  // namespace plimb_test
