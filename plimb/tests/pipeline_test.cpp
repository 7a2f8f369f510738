/*
 * Loads whole language pipelines from bundles made by make_pipeline_bundle and checks their
 * behaviour end to end. The first group runs the pipelines: known entities, parser heads and
 * sentence starts on bias-dominated weights, a listening senter, empty text and repeatable output
 * on random weights. The second group edits a fixture bundle before writing it and expects a
 * specific PipelineError: missing or duplicate components, unsupported languages, bad tok2vec
 * upstreams and a ruler placed before the recognizer. Both helpers throw when the bundle itself
 * fails to load, so only pipeline assembly can produce the errors that are checked.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "plimb/pipeline.h"

namespace plimb_test {
namespace {

using namespace kovo::plimb;

// Bundle load failures throw, so any returned error comes from load_pipeline.
Result<LanguagePipeline, PipelineError> load(const BundleWriter& w, const TempDir& dir) {
  w.write(dir.path());
  auto bundle = load_bundle(dir.path(), BundleLimits{});
  if (!bundle) throw std::runtime_error(bundle.error().describe());
  return load_pipeline(*bundle, test_backends());
}

TEST(Pipeline, BiasDominatedWeightsGiveKnownEntities) {
  TempDir dir;
  auto p = load(make_pipeline_bundle({}), dir);
  ASSERT_TRUE(p) << p.error().describe();
  EXPECT_EQ(p->language, LanguagePipeline::Language::Japanese);
  ASSERT_TRUE(p->pipeline.stage);
  ASSERT_TRUE(p->pipeline.stage->parser);
  // Tokens: 東京 へ 。 大阪 に 3 日 。  The sentencizer starts sentences at
  // 0 and 3. The recognizer prefers B-LOC, then L-LOC, then U-LOC: 東京へ is
  // one entity; 。 cannot begin one (the next token starts a sentence) and
  // becomes a unit; 大阪に and 3日 are pairs; the last 。 is a unit. The
  // ruler then claims 大阪 (GPE) and 3 (QUANTITY), overwriting the
  // recognizer's entities and leaving に and 日 outside.
  auto ents = run_pipeline(*p, "東京 へ。 大阪 に 3 日。");
  ASSERT_TRUE(ents) << ents.error().describe();
  std::vector<std::pair<std::string, std::string>> got;
  for (const DocEntity& e : *ents) got.push_back({e.text, e.label});
  const std::vector<std::pair<std::string, std::string>> want = {
      {"東京 へ", "LOC"}, {"。", "LOC"}, {"大阪", "GPE"}, {"3", "QUANTITY"}, {"。", "LOC"}};
  EXPECT_EQ(got, want);
  ASSERT_EQ(ents->size(), 5u);
  // Offsets count code points: in "東京 へ。 大阪" the character 大 is at 6 and 阪 ends at 8, whereas
  // UTF-8 byte offsets would be larger.
  EXPECT_EQ((*ents)[2].id, std::optional<std::string>("osaka"));
  EXPECT_EQ((*ents)[2].start_char, 6u);
  EXPECT_EQ((*ents)[2].end_char, 8u);
  // Entities from the recognizer carry no id; only the ruler's pattern adds one.
  EXPECT_EQ((*ents)[0].id, std::nullopt);
}

TEST(Pipeline, ParserHeadsAndSentenceStartsOnBiasDominatedWeights) {
  TempDir dir;
  PipelineFixture f;
  f.sentencizer = false;
  f.ruler = false;
  auto p = load(make_pipeline_bundle(f), dir);
  ASSERT_TRUE(p) << p.error().describe();
  auto doc = p->pipeline.tokenizer->tokenize("a b c d");
  ASSERT_TRUE(doc);
  ASSERT_TRUE(run_components(p->pipeline, *doc));
  // Right-arc "obj" beats Reduce and Shift: every token hangs on the one
  // before it; one tree, one sentence.
  ASSERT_EQ(doc->size(), 4u);
  // Heads are stored relative to the token: 0 for the root, -1 for the token before it.
  EXPECT_EQ((*doc)[0].head, 0);
  EXPECT_EQ((*doc)[0].dep, symbol_id("ROOT"));
  // The first token is marked 1 as a sentence start and the rest -1, giving one sentence.
  EXPECT_EQ((*doc)[0].sent_start, 1);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ((*doc)[i].head, -1);
    EXPECT_EQ((*doc)[i].dep, symbol_id("obj"));
    EXPECT_EQ((*doc)[i].sent_start, -1);
  }
}

TEST(Pipeline, ListeningSenterMarksEveryTokenAndBlocksMultiTokenEntities) {
  TempDir dir;
  PipelineFixture f;
  // The parser and sentencizer are off, so the senter alone sets sentence starts and the
  // recognizer must respect them.
  f.parser = false;
  f.sentencizer = false;
  f.senter = true;
  f.ruler = false;
  auto p = load(make_pipeline_bundle(f), dir);
  ASSERT_TRUE(p) << p.error().describe();
  auto doc = p->pipeline.tokenizer->tokenize("a b c");
  ASSERT_TRUE(run_components(p->pipeline, *doc));
  for (const DocToken& t : *doc) {
    EXPECT_EQ(t.sent_start, 1);
    EXPECT_EQ(t.ent_iob, 3);  // every token is a unit entity
  }
}

TEST(Pipeline, EmptyTextGivesNoEntities) {
  TempDir dir;
  auto p = load(make_pipeline_bundle({}), dir);
  ASSERT_TRUE(p);
  // Empty text succeeds with an empty list rather than an error.
  auto ents = run_pipeline(*p, "");
  ASSERT_TRUE(ents) << ents.error().describe();
  EXPECT_TRUE(ents->empty());
}

TEST(Pipeline, RandomWeightsRunDeterministically) {
  TempDir dir;
  PipelineFixture f;
  f.random = true;
  auto p = load(make_pipeline_bundle(f), dir);
  ASSERT_TRUE(p) << p.error().describe();
  auto a = run_pipeline(*p, "東京 へ。 大阪 に 3 日。");
  auto b = run_pipeline(*p, "東京 へ。 大阪 に 3 日。");
  ASSERT_TRUE(a && b);
  // Two runs on the same text must give equal entity lists.
  EXPECT_EQ(*a, *b);
}

}  // namespace
}  // namespace plimb_test

namespace plimb_test {
namespace {

// The edit runs on the writer before writing; a bundle failure or a successful build throws, so
// the return value is always a pipeline assembly error.
PipelineError assembly_error(std::function<void(BundleWriter&)> edit, const PipelineFixture& f = {}) {
  TempDir dir;
  BundleWriter w = make_pipeline_bundle(f);
  edit(w);
  w.write(dir.path());
  auto bundle = load_bundle(dir.path(), BundleLimits{});
  if (!bundle) throw std::runtime_error(bundle.error().describe());
  auto p = load_pipeline(*bundle, test_backends());
  if (p) throw std::runtime_error("the pipeline was built");
  return p.error();
}

// Finds a pipeline entry by name in the manifest, throwing when none exists.
Value& component(BundleWriter& w, const std::string& name) {
  for (Value& c : w.manifest()["pipeline"].as_array())
    if (c["name"].as_string() == name) return c;
  throw std::runtime_error("no component " + name);
}

TEST(PipelineAssembly, ComponentRules) {
  // With its factory changed, no component provides "ner", and the error names it.
  auto missing = assembly_error([](BundleWriter& w) { component(w, "ner").set("factory", "other"); });
  EXPECT_EQ(missing.kind, PipelineError::Kind::MissingComponent);
  EXPECT_EQ(missing.first, "ner");
  // Two components now use the ner factory; the error lists both names in pipeline order.
  auto dup = assembly_error([](BundleWriter& w) { component(w, "entity_ruler").set("factory", "ner"); });
  ASSERT_EQ(dup.kind, PipelineError::Kind::DuplicateComponent);
  EXPECT_EQ(dup.names, (std::vector<std::string>{"ner", "entity_ruler"}));
  PipelineFixture both;
  both.senter = true;
  // The default fixture already has a sentencizer, so adding a senter conflicts.
  EXPECT_EQ(assembly_error([](BundleWriter&) {}, both).kind, PipelineError::Kind::SenterAndSentencizer);
  auto before = assembly_error([](BundleWriter& w) {
    auto& list = w.manifest()["pipeline"].as_array();
    // rotate moves the last entry, the ruler, to the front, ahead of the recognizer.
    std::rotate(list.begin(), list.end() - 1, list.end());  // the ruler first
  });
  ASSERT_EQ(before.kind, PipelineError::Kind::RulerBeforeNer);
  EXPECT_EQ(before.first, "entity_ruler");
  EXPECT_EQ(before.second, "ner");
}

TEST(PipelineAssembly, Languages) {
  // Upper case, a region suffix, the empty string and another language are each rejected, and the
  // error echoes the code.
  for (const char* lang : {"JA", "ja-JP", "", "de"}) {
    auto e = assembly_error([lang](BundleWriter& w) { w.manifest()["source"].set("lang", lang); });
    EXPECT_EQ(e.kind, PipelineError::Kind::UnsupportedLanguage) << lang;
    EXPECT_EQ(e.first, lang);
  }
}

TEST(PipelineAssembly, Upstreams) {
  // The empty name is reported quoted, as "\"\"", so it stays visible in the message.
  auto empty = assembly_error([](BundleWriter& w) { component(w, "ner")["settings"].set("tok2vec_upstream", ""); });
  ASSERT_EQ(empty.kind, PipelineError::Kind::InvalidUpstream);
  EXPECT_EQ(empty.first, "ner");
  EXPECT_EQ(empty.second, "\"\"");
  // The parser naming another upstream disagrees with the recognizer's.
  auto conflict = assembly_error([](BundleWriter& w) { component(w, "parser")["settings"].set("tok2vec_upstream", "other"); });
  EXPECT_EQ(conflict.kind, PipelineError::Kind::ConflictingUpstream);
  // Both listeners agree on entity_ruler, which is rejected as an upstream.
  auto wrong = assembly_error([](BundleWriter& w) {
    component(w, "ner")["settings"].set("tok2vec_upstream", "entity_ruler");
    component(w, "parser")["settings"].set("tok2vec_upstream", "entity_ruler");
  });
  ASSERT_EQ(wrong.kind, PipelineError::Kind::InvalidUpstream);
  EXPECT_EQ(wrong.first, "ner");  // the first listener registered
  EXPECT_EQ(wrong.second, "entity_ruler");
}

TEST(PipelineAssembly, ParserPresentSenterUpstreamIgnoredAndRulerTables) {
  TempDir dir;
  PipelineFixture f;
  f.sentencizer = false;
  f.senter = true;
  BundleWriter w = make_pipeline_bundle(f);
  // With the parser present the senter's upstream setting does not stop the build, as the success
  // below shows.
  component(w, "senter")["settings"].set("tok2vec_upstream", "elsewhere");
  w.write(dir.path());
  auto bundle = load_bundle(dir.path(), BundleLimits{});
  auto p = load_pipeline(*bundle, test_backends());
  ASSERT_TRUE(p) << p.error().describe();
  EXPECT_TRUE(run_pipeline(*p, "東京 へ 。"));
  // The label table holds the recognizer's and the ruler's labels; the entity id table holds only
  // the ruler's id.
  const IdTable want = {{symbol_id("LOC"), "LOC"}, {symbol_id("GPE"), "GPE"}, {symbol_id("QUANTITY"), "QUANTITY"}};
  EXPECT_EQ(p->pipeline.ner.label_table, want);
  EXPECT_EQ(p->pipeline.ner.entity_id_table, (IdTable{{symbol_id("osaka"), "osaka"}}));
}

TEST(PipelineAssembly, NoListenerNoStage) {
  TempDir dir;
  PipelineFixture f;
  f.parser = false;
  f.sentencizer = false;
  BundleWriter w = make_pipeline_bundle(f);
  // The recognizer carries its own encoder: no listener node.
  Value& ner = component(w, "ner");
  std::mt19937 rng(3);
  // Renaming the listener to noop detaches the recognizer from any shared encoder stage.
  for (Value& n : ner["nodes"].as_array())
    if (n["name"].as_string() == "tok2vec-listener") n.set("name", "noop");
  add_tok2vec_nodes(w, ner, "ner.t2v", 100, EncoderShape{}, WeightFill{true, &rng});
  w.write(dir.path());
  auto bundle = load_bundle(dir.path(), BundleLimits{});
  ASSERT_TRUE(bundle) << bundle.error().describe();
  auto p = load_pipeline(*bundle, test_backends());
  ASSERT_TRUE(p) << p.error().describe();
  // With no listener there is no shared stage, and the recognizer holds its own encoder.
  EXPECT_FALSE(p->pipeline.stage);
  EXPECT_TRUE(p->pipeline.ner.encoder);
  auto doc = p->pipeline.tokenizer->tokenize("a b");
  ASSERT_TRUE(run_components(p->pipeline, *doc));
  EXPECT_EQ((*doc)[0].sent_start, 1);
  EXPECT_EQ((*doc)[1].sent_start, 0);  // only token 0 is marked without sentence components
}

}  // namespace
}  // namespace plimb_test
