/*
 * Exercises bundle loading: manifest parsing with its size, count, rank and nesting caps, the
 * order in which manifest checks report, relative-path safety, tensor lookups against the weights
 * file, following symbolic links, and tokenizer and state files read under limits. Each test
 * builds a bundle with BundleWriter and edits its manifest. Tests then call read_bundle_manifest,
 * which checks the JSON text only, or write to a temporary folder and call load_bundle, which also
 * opens the weights, tokenizer and state files. Tests that reuse one folder rely on each write
 * replacing the files of the write before it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/json/record.h"
#include "fixture.h"
#include "plimb/bundle.h"
#include "plimb/pipeline.h"

namespace plimb_test {
namespace {

using namespace kovo::plimb;
namespace fs = std::filesystem;

// Serialises the writer's manifest without writing any files; manifest() is reached through a
// const_cast so the helper can take a const writer.
std::string manifest_text(const BundleWriter& w) { return kovo::json::to_json(const_cast<BundleWriter&>(w).manifest()); }

// Produces only a manifest entry; no data goes into the weights, so a bundle loaded with it alone
// reports MissingTensor.
Value tensor(const std::string& key, const std::string& dtype, std::vector<uint64_t> shape) {
  return BundleWriter::tensor_manifest(key, dtype, shape);
}

// A trainable component with one node holding the given parameters.
Value& add_node_component(BundleWriter& w, const std::string& name, Value params) {
  // The single node sits at index 0 and is made the root, so the trainable component passes the
  // root-node check.
  Value& c = w.add_component(name, "custom", "trainable");
  c["nodes"].push_back(BundleWriter::node(0, "linear", {}, Value::object(), Value::object(), std::move(params)));
  c.set("root_node", 0);
  return c;
}

TEST(Manifest, SizeCapCountsBytes) {
  TempDir dir;
  BundleWriter w;
  w.write(dir.path());
  std::string text = manifest_text(w);
  // 16u << 20 is 16777216 bytes, the default manifest cap; padding with trailing spaces keeps the
  // JSON valid, and a file of exactly that size loads.
  text.resize(16u << 20, ' ');
  std::ofstream(dir.path() / "manifest.json", std::ios::binary) << text;
  EXPECT_TRUE(load_bundle(dir.path(), BundleLimits{}));
  // One more byte makes 16777217, which is reported against the manifest path with no component.
  text += ' ';
  std::ofstream(dir.path() / "manifest.json", std::ios::binary) << text;
  auto r = load_bundle(dir.path(), BundleLimits{});
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().kind, BundleError::Kind::Limit);
  const BundleLimitError& l = r.error().limit;
  EXPECT_EQ(l.resource, BundleResource::ManifestBytes);
  EXPECT_EQ(l.actual, 16777217u);
  EXPECT_EQ(l.limit, 16777216u);
  EXPECT_FALSE(l.component);
  EXPECT_EQ(l.path, dir.path() / "manifest.json");
  EXPECT_EQ(l.text(), "bundle resource manifest_bytes has 16777217 units, exceeding limit 16777216");
}

TEST(Manifest, ComponentCountCap) {
  BundleWriter w;
  // 128 components are accepted and the 129th is refused, so the default component cap is 128
  // inclusive.
  for (int i = 0; i < 128; ++i) w.add_component("c" + std::to_string(i), "f", "rule_based");
  EXPECT_TRUE(read_bundle_manifest(manifest_text(w), BundleLimits{}));
  w.add_component("c128", "f", "rule_based");
  auto r = read_bundle_manifest(manifest_text(w), BundleLimits{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ManifestError::Kind::Limit);
  EXPECT_EQ(r.error().limit.resource, BundleResource::Components);
  EXPECT_EQ(r.error().limit.actual, 129u);
  EXPECT_FALSE(r.error().limit.component);
}

TEST(Manifest, ChecksInOrder) {
  BundleWriter w;
  // Both an unsupported version and a runtime that requires Python are set, yet only the version
  // is reported, so it is checked first.
  w.manifest().set("format_version", 2);
  w.manifest()["runtime"].set("requires_python", true);
  auto r = read_bundle_manifest(manifest_text(w), BundleLimits{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ManifestError::Kind::UnsupportedFormatVersion);
  EXPECT_EQ(r.error().actual, 2u);
  EXPECT_EQ(r.error().supported, 1u);

  // Only trainable components need a root node; a rule-based one with no nodes passes.
  BundleWriter rule;
  rule.add_component("ruler", "entity_ruler", "rule_based");
  EXPECT_TRUE(read_bundle_manifest(manifest_text(rule), BundleLimits{}));
  BundleWriter trainable;
  trainable.add_component("ner", "ner", "trainable");
  EXPECT_EQ(read_bundle_manifest(manifest_text(trainable), BundleLimits{}).error().kind,
            ManifestError::Kind::MissingRootNode);

  BundleWriter child;
  Value& c = child.add_component("ner", "ner", "trainable");
  // Node 0 lists child 5, and no node in the component has that index.
  c["nodes"].push_back(BundleWriter::node(0, "chain", {5}, Value::object()));
  c.set("root_node", 0);
  auto u = read_bundle_manifest(manifest_text(child), BundleLimits{});
  ASSERT_EQ(u.error().kind, ManifestError::Kind::UnknownChild);
  EXPECT_EQ(u.error().child, 5u);

  // The second component repeats the name and also has an empty factory; the empty field is what
  // gets reported.
  BundleWriter dup;
  dup.add_component("ner", "ner", "rule_based");
  dup.add_component("ner", "", "rule_based");
  EXPECT_EQ(read_bundle_manifest(manifest_text(dup), BundleLimits{}).error().kind,
            ManifestError::Kind::EmptyComponentField);
}

TEST(Manifest, JsonShapeErrors) {
  BundleWriter w;
  std::string text = manifest_text(w);
  auto missing = read_bundle_manifest(R"({"format_version":1})", BundleLimits{});
  ASSERT_EQ(missing.error().kind, ManifestError::Kind::Json);
  EXPECT_NE(missing.error().json.message.find("missing field `source`"), std::string::npos);
  auto dup = read_bundle_manifest(R"({"format_version":1,"format_version":1})", BundleLimits{});
  EXPECT_NE(dup.error().json.message.find("duplicate field `format_version`"), std::string::npos);
  EXPECT_EQ(read_bundle_manifest(text + "x", BundleLimits{}).error().kind, ManifestError::Kind::Json);
  // A leading UTF-8 byte order mark is not skipped and makes the text invalid.
  EXPECT_EQ(read_bundle_manifest("\xEF\xBB\xBF" + text, BundleLimits{}).error().kind, ManifestError::Kind::Json);
  BundleWriter cap;
  // The capitalised string form of the kind is refused. The object form keyed by the lowercase
  // name with a null value is accepted and yields TokenizerKind::Regex.
  cap.manifest()["tokenizer"].set("kind", "Regex");
  EXPECT_EQ(read_bundle_manifest(manifest_text(cap), BundleLimits{}).error().kind, ManifestError::Kind::Json);
  cap.manifest()["tokenizer"].set("kind", Value(Value::Object{{"regex", Value()}}));
  auto obj = read_bundle_manifest(manifest_text(cap), BundleLimits{});
  ASSERT_TRUE(obj) << obj.error().describe();
  EXPECT_EQ(obj->tokenizer.kind, TokenizerKind::Regex);
  EXPECT_TRUE(read_bundle_manifest(text + " \n\t\r", BundleLimits{}));
}

TEST(Manifest, ArrayFormAndDepth) {
  const std::string records =
      R"({"spacy_version":"3","model_name":"m","model_version":"1","lang":"ja"},)"
      R"({"min_runtime_version":"0","requires_python":false},{"kind":"regex","path":"t.json"})";
  // The array form lists the fields by position: the format version, three records, null vectors
  // and an empty pipeline. With only five elements the length error quotes the six expected.
  auto array = read_bundle_manifest("[1," + records + ",null,[]]", BundleLimits{});
  ASSERT_TRUE(array) << array.error().describe();
  EXPECT_FALSE(array->vectors);
  EXPECT_TRUE(array->pipeline.empty());
  auto short_form = read_bundle_manifest("[1," + records + "]", BundleLimits{});
  ASSERT_EQ(short_form.error().kind, ManifestError::Kind::Json);
  EXPECT_NE(short_form.error().json.message.find("invalid length 5, expected struct BundleManifest with 6 elements"),
            std::string::npos)
      << short_form.error().json.message;

  BundleWriter w;
  std::string deep_unknown = std::string(200, '[') + std::string(200, ']');
  std::string text = manifest_text(w);
  // A value under an unknown top-level field is accepted even 200 levels deep, while the depth of
  // kept settings is checked below.
  EXPECT_TRUE(read_bundle_manifest("{\"license\":" + deep_unknown + "," + text.substr(1), BundleLimits{}));
  Value& c = w.add_component("ruler", "entity_ruler", "rule_based");
  c.set("settings", Value::object());
  std::string with_settings = manifest_text(w);
  const std::string marker = "\"settings\":{}";
  const size_t at = with_settings.find(marker);
  ASSERT_NE(at, std::string::npos);
  // The top level, "pipeline", the component and "settings" take four levels.
  std::string deep = with_settings;
  // Four levels plus 123 arrays make 127, which is accepted; 124 arrays make 128 and fail as a
  // JSON error.
  deep.replace(at, marker.size(), "\"settings\":{\"x\":" + std::string(123, '[') + std::string(123, ']') + "}");
  EXPECT_TRUE(read_bundle_manifest(deep, BundleLimits{}));
  deep = with_settings;
  deep.replace(at, marker.size(), "\"settings\":{\"x\":" + std::string(124, '[') + std::string(124, ']') + "}");
  EXPECT_EQ(read_bundle_manifest(deep, BundleLimits{}).error().kind, ManifestError::Kind::Json);
}

TEST(Manifest, SafeRelativePaths) {
  // Single "." or ".." parts are refused wherever they appear, but longer dot runs such as "..."
  // and "a..b" are plain names. Repeated and trailing slashes pass. Empty paths, absolute paths,
  // backslash roots and drive prefixes are refused.
  for (const char* ok : {"tokenizer.json", "tok/./config.json", "tok//config.json", "tok/config.json/", "...", "a..b"})
    EXPECT_TRUE(is_safe_relative_path(ok)) << ok;
  for (const char* bad : {"", ".", "./tokenizer.json", "../tokenizer.json", "tok/../config.json", "/tokenizer.json",
                          "\\tokenizer.json", "C:tokenizer.json", "\\\\server\\share", "tok\\..\\x"})
    EXPECT_FALSE(is_safe_relative_path(bad)) << bad;
  BundleWriter w;
  // A path in the tokenizer record fails under the component name "tokenizer", and a component's
  // state_path fails under that component's name.
  w.manifest()["tokenizer"].set("path", "../tokenizer.json");
  auto r = read_bundle_manifest(manifest_text(w), BundleLimits{});
  ASSERT_EQ(r.error().kind, ManifestError::Kind::UnsafePath);
  EXPECT_EQ(r.error().component, "tokenizer");
  BundleWriter s;
  s.add_component("ner", "ner", "rule_based").set("state_path", "..\\state.bin");
  auto st = read_bundle_manifest(manifest_text(s), BundleLimits{});
  ASSERT_EQ(st.error().kind, ManifestError::Kind::UnsafePath);
  EXPECT_EQ(st.error().component, "ner");
}

TEST(Manifest, TensorCountAndRank) {
  BundleLimits limits;
  limits.tensors = 10;
  BundleWriter w;
  Value params = Value::object();
  // Eight tensors in component a stay within the limit of 10. The three vector tensors bring the
  // total to 11, and the error is attributed to vectors.
  for (int i = 0; i < 8; ++i) params.set("p" + std::to_string(i), tensor("t" + std::to_string(i), "F32", {1}));
  add_node_component(w, "a", params);
  Value vectors = Value::object();
  vectors.set("data", tensor("vd", "F32", {1, 1}));
  vectors.set("keys", tensor("vk", "U64", {1}));
  vectors.set("rows", tensor("vr", "U64", {1}));
  w.manifest().set("vectors", vectors);
  auto r = read_bundle_manifest(manifest_text(w), limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().limit.resource, BundleResource::Tensors);
  EXPECT_EQ(r.error().limit.actual, 11u);
  EXPECT_EQ(r.error().limit.component, std::optional<std::string>("vectors"));

  BundleWriter rank;
  // A shape of nine ones has rank 9, which is over the default rank limit.
  add_node_component(rank, "a", Value(Value::Object{{"W", tensor("w", "F32", std::vector<uint64_t>(9, 1))}}));
  auto rr = read_bundle_manifest(manifest_text(rank), BundleLimits{});
  EXPECT_EQ(rr.error().limit.resource, BundleResource::TensorRank);
  EXPECT_EQ(rr.error().limit.actual, 9u);
}

TEST(LoadBundle, MissingFiles) {
  TempDir dir;
  // An empty folder fails as Io because there is no manifest to read; with a manifest present, a
  // missing weights or tokenizer file is MissingFile with its path.
  auto none = load_bundle(dir.path(), BundleLimits{});
  EXPECT_EQ(none.error().kind, BundleError::Kind::Io);
  BundleWriter w;
  w.write(dir.path());
  fs::remove(dir.path() / "weights.safetensors");
  auto r = load_bundle(dir.path(), BundleLimits{});
  ASSERT_EQ(r.error().kind, BundleError::Kind::MissingFile);
  EXPECT_EQ(r.error().path, dir.path() / "weights.safetensors");
  // Rewriting restores the weights before the tokenizer config is removed, so only the second
  // missing file is tested.
  w.write(dir.path());
  fs::remove(dir.path() / "tokenizer" / "config.json");
  EXPECT_EQ(load_bundle(dir.path(), BundleLimits{}).error().kind, BundleError::Kind::MissingFile);
}

TEST(LoadBundle, TensorChecks) {
  TempDir dir;
  BundleWriter w;
  // param stores data in the weights and returns its manifest entry; putting that entry in two
  // components references the key "shared" twice.
  Value p = w.param("shared", {2}, std::vector<float>{1, 2});
  add_node_component(w, "a", Value(Value::Object{{"W", p}}));
  add_node_component(w, "b", Value(Value::Object{{"W", p}}));
  w.write(dir.path());
  auto dup = load_bundle(dir.path(), BundleLimits{});
  ASSERT_EQ(dup.error().kind, BundleError::Kind::DuplicateTensor);
  EXPECT_EQ(dup.error().tensor, "shared");

  BundleWriter lower;
  Value t = lower.param("w", {2}, std::vector<float>{1, 2});
  // The dtype is compared exactly, so the manifest's lowercase "f32" does not match the file's
  // "F32".
  t.set("dtype", "f32");
  add_node_component(lower, "a", Value(Value::Object{{"W", t}}));
  lower.write(dir.path());
  auto d = load_bundle(dir.path(), BundleLimits{});
  ASSERT_EQ(d.error().kind, BundleError::Kind::TensorDtype);
  EXPECT_EQ(d.error().expected_dtype, "f32");
  EXPECT_EQ(d.error().actual_dtype, "F32");

  BundleWriter shape;
  Value s = shape.param("w", {2}, std::vector<float>{1, 2});
  // The manifest claims shape [1, 2] for data written with shape [2].
  s.set("shape", Value(Value::Array{Value(1), Value(2)}));
  add_node_component(shape, "a", Value(Value::Object{{"W", s}}));
  shape.write(dir.path());
  EXPECT_EQ(load_bundle(dir.path(), BundleLimits{}).error().kind, BundleError::Kind::TensorShape);

  BundleWriter missing;
  add_node_component(missing, "a", Value(Value::Object{{"W", tensor("nowhere", "F32", {1})}}));
  missing.write(dir.path());
  EXPECT_EQ(load_bundle(dir.path(), BundleLimits{}).error().kind, BundleError::Kind::MissingTensor);
}

TEST(LoadBundle, TensorReaders) {
  TempDir dir;
  BundleWriter w;
  w.weights().add_u64("ids", {2}, {5, 6});
  // Six bytes cannot fill one F32 element of four bytes, which the f32 reader reports as
  // F32DataLength.
  w.weights().add_raw("odd", "F32", {1}, std::string(6, '\0'));
  w.param("f", {2, 1}, std::vector<float>{1.5f, -2});
  w.write(dir.path());
  Bundle b = load_or_die(dir.path());
  auto f = load_tensor_f32(b, "f");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->data, (std::vector<float>{1.5f, -2}));
  EXPECT_EQ(f->shape, (std::vector<uint64_t>{2, 1}));
  auto u = load_tensor_u64(b, "ids");
  EXPECT_EQ(u->data, (std::vector<uint64_t>{5, 6}));
  // Each typed reader checks the stored dtype, so reading the U64 tensor as f32 fails instead of
  // reinterpreting bytes.
  auto wrong = load_tensor_f32(b, "ids");
  ASSERT_EQ(wrong.error().kind, BundleError::Kind::TensorDtype);
  EXPECT_EQ(wrong.error().expected_dtype, "F32");
  EXPECT_EQ(wrong.error().actual_dtype, "U64");
  EXPECT_EQ(load_tensor_f32(b, "odd").error().kind, BundleError::Kind::F32DataLength);
  EXPECT_EQ(load_tensor_f32(b, "none").error().kind, BundleError::Kind::MissingTensor);
}

TEST(LoadBundle, MalformedWeights) {
  TempDir dir;
  BundleWriter w;
  w.write(dir.path());
  // Safetensors starts with an eight-byte little-endian header length. Three bytes cannot hold
  // that length, 0xff claims more header than follows, and a two-byte "[]" header is not an
  // object.
  for (std::string bytes : {std::string("abc"), std::string("\xff\0\0\0\0\0\0\0{}", 10),
                            std::string("\x02\0\0\0\0\0\0\0[]", 10)}) {
    std::ofstream(dir.path() / "weights.safetensors", std::ios::binary) << bytes;
    EXPECT_EQ(load_bundle(dir.path(), BundleLimits{}).error().kind, BundleError::Kind::SafeTensors);
  }
  // parse_safetensors on raw bytes also refuses an entry whose offsets ask for eight data bytes
  // when none follow the header.
  EXPECT_FALSE(parse_safetensors(std::string("\x3b\0\0\0\0\0\0\0", 8) +
                                 R"({"t":{"dtype":"F32","shape":[1],"data_offsets":[0,8]}})"));
}

// A download cache keeps each revision as a folder of links into a blob
// folder beside it; the folder the operator names is read through them.
TEST(LoadBundle, FollowsLinksOutOfTheBundleFolder) {
  TempDir cache;
  BundleWriter w;
  // The state file is written flat beside the manifest and later moved into a blob that a link
  // under state/ points at.
  w.add_component("ruler", "entity_ruler", "rule_based").set("state_path", "state/ruler.bin");
  const fs::path written = cache.path() / "written";
  w.write(written);
  std::ofstream(written / "ruler.bin", std::ios::binary) << "state";
  const fs::path blobs = cache.path() / "blobs";
  const fs::path snapshot = cache.path() / "snapshots" / "rev1";
  fs::create_directories(blobs);
  fs::create_directories(snapshot / "tokenizer");
  fs::create_directories(snapshot / "state");
  struct Link {
    const char* name;    // inside the bundle folder
    fs::path source;     // the written file that becomes the blob
    const char* target;  // the link's text, relative to the link
  };
  const Link links[] = {
      {"manifest.json", written / "manifest.json", "../../blobs/a1"},
      {"weights.safetensors", written / "weights.safetensors", "../../blobs/b2"},
      {"tokenizer/config.json", written / "tokenizer" / "config.json", "../../../blobs/c3"},
      {"state/ruler.bin", written / "ruler.bin", "../../../blobs/d4"},
  };
  for (const Link& l : links) {
    // Each file is renamed to the blob path its link will resolve to from the link's own folder,
    // and the link stores the relative text. Links one folder deeper need one more "../" to reach
    // the same blobs folder.
    fs::rename(l.source, (snapshot / l.name).parent_path() / l.target);
    fs::create_symlink(l.target, snapshot / l.name);
  }
  // Removing the written folder leaves the blobs as the only copies, so loading succeeds only by
  // following the links.
  fs::remove_all(written);

  auto r = load_bundle(snapshot, BundleLimits{});
  ASSERT_TRUE(r) << r.error().describe();
  // The bundle's root stays the snapshot folder that was named, not a blob folder.
  EXPECT_EQ(r->root, snapshot);
  EXPECT_TRUE(build_tokenizer(*r, test_backends()));

  // The manifest's own names still may not climb out, even to a file that is
  // there.
  BundleWriter climbing;
  climbing.manifest()["tokenizer"].set("path", "../../blobs/c3");
  // Overwriting blob a1 replaces the manifest seen through the snapshot's link. The new tokenizer
  // path names a blob that exists, yet the lexical path check refuses it and reports the offending
  // text.
  std::ofstream(blobs / "a1", std::ios::binary) << manifest_text(climbing);
  auto refused = load_bundle(snapshot, BundleLimits{});
  ASSERT_FALSE(refused);
  ASSERT_EQ(refused.error().kind, BundleError::Kind::Manifest);
  EXPECT_EQ(refused.error().manifest.kind, ManifestError::Kind::UnsafePath);
  EXPECT_EQ(refused.error().manifest.path, "../../blobs/c3");
}

TEST(BuildTokenizer, ReadsTheFileBeforeChoosingTheBackend) {
  TempDir dir;
  BundleWriter w;
  w.manifest()["tokenizer"].set("kind", "vescor");
  w.write(dir.path());
  Bundle b = load_or_die(dir.path());
  // The kind is not among the test backends; the error quotes the backend name.
  auto disabled = build_tokenizer(b, test_backends());
  ASSERT_FALSE(disabled);
  EXPECT_EQ(disabled.error().kind, TokenizerError::Kind::BackendDisabled);
  EXPECT_EQ(disabled.error().text(), "tokenizer backend \"vescor\" is not enabled in this Plimb build");
  fs::remove(dir.path() / "tokenizer" / "config.json");
  // After the config file is removed the same bundle reports Io rather than BackendDisabled, so
  // the file is read before the backend is looked up.
  auto io = build_tokenizer(b, test_backends());
  ASSERT_EQ(io.error().kind, TokenizerError::Kind::Io);
  // Only the prefix with the path and colon is compared; the system's message that follows varies.
  EXPECT_EQ(io.error().text().rfind("could not read tokenizer file " + (dir.path() / "tokenizer/config.json").string() + ": ", 0), 0u);
}

TEST(BuildTokenizer, SizeCap) {
  TempDir dir;
  BundleWriter w;
  // 65 spaces plus "{}" make 67 bytes, exactly the limit set below, so the file is accepted.
  w.tokenizer_config = std::string(65, ' ') + "{}";
  w.write(dir.path());
  BundleLimits limits;
  limits.tokenizer_bytes = 67;
  auto b = load_bundle(dir.path(), limits);
  ASSERT_TRUE(b);
  EXPECT_TRUE(build_tokenizer(*b, test_backends()));
  // 66 spaces plus "{}" make 68 bytes. build_tokenizer is not given limits, yet it reports 67, so
  // the limits given to load_bundle travel with the bundle.
  std::ofstream(dir.path() / "tokenizer" / "config.json") << std::string(66, ' ') << "{}";
  auto r = build_tokenizer(*b, test_backends());
  ASSERT_EQ(r.error().kind, TokenizerError::Kind::Limit);
  EXPECT_EQ(r.error().limit.component, std::optional<std::string>("tokenizer"));
  EXPECT_EQ(r.error().text(), "bundle resource tokenizer_bytes has 68 units, exceeding limit 67");
  // With UINT64_MAX as the limit and no component, the limited reader accepts the manifest file as
  // it is.
  auto unbounded = read_bundle_file_limited(dir.path() / "manifest.json", UINT64_MAX, BundleResource::ManifestBytes,
                                            std::nullopt);
  EXPECT_TRUE(unbounded);
}

TEST(LoadBundle, StateFilesAreSizeChecked) {
  TempDir dir;
  BundleWriter w;
  w.add_component("ruler", "entity_ruler", "rule_based").set("state_path", "state/ruler.bin");
  w.write(dir.path());
  // A state_path that names no file fails the load as MissingFile.
  EXPECT_EQ(load_bundle(dir.path(), BundleLimits{}).error().kind, BundleError::Kind::MissingFile);
  fs::create_directories(dir.path() / "state");
  std::ofstream(dir.path() / "state" / "ruler.bin") << "12345";
  BundleLimits limits;
  // The state file holds five bytes: a limit of 4 fails under the component "ruler", and a limit
  // of 5 passes, so the cap is inclusive.
  limits.component_state_bytes = 4;
  auto r = load_bundle(dir.path(), limits);
  ASSERT_EQ(r.error().kind, BundleError::Kind::Limit);
  EXPECT_EQ(r.error().limit.resource, BundleResource::ComponentStateBytes);
  EXPECT_EQ(r.error().limit.component, std::optional<std::string>("ruler"));
  limits.component_state_bytes = 5;
  EXPECT_TRUE(load_bundle(dir.path(), limits));
}

}  // namespace
}  // namespace plimb_test
