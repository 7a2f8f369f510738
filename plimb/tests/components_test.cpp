/*
 * Tests pipeline components built from bundle manifests: parser and NER move names, the
 * transition-based dependency parser and entity recognizer, relabelled arcs, sentence starts from
 * heads, the statistical sentence recognizer and the rule-based sentencizer. The Components
 * fixture writes a bundle into a temporary folder and loads it. Each component is then built by
 * name and run over a Doc made by words(), with a tok2vec matrix whose row count must equal the
 * token count. The tests check both the returned move indices and the fields the run writes back
 * into the tokens, such as head, dep, sent_start and ent_iob.
 */
#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "common/json/record.h"
#include "fixture.h"
#include "plimb/components.h"

namespace plimb_test {
namespace {

using namespace kovo::plimb;

// Each token gets its text and the symbol id of that text as orth; every other token field keeps
// its default.
Doc words(std::initializer_list<const char*> texts) {
  Doc doc;
  for (const char* t : texts) {
    DocToken k;
    k.text = t;
    k.orth = symbol_id(t);
    doc.push_back(k);
  }
  return doc;
}

TEST(ParserMoves, Names) {
  // A move prefix must be a single known letter followed by a dash. Everything after the first
  // dash is the label, so "L-" gives an empty label and "R-a-b" gives "a-b".
  EXPECT_EQ(parse_parser_move("S")->kind, ParserMove::Kind::Shift);
  EXPECT_EQ(parse_parser_move("D")->kind, ParserMove::Kind::Reduce);
  EXPECT_EQ(parse_parser_move("X-nsubj").error().message, "unsupported move prefix X");
  EXPECT_EQ(parse_parser_move("LL-nsubj").error().message, "unsupported move prefix LL");
  EXPECT_EQ(parse_parser_move("L").error().message, "invalid move name L");
  auto empty = parse_parser_move("L-");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->kind, ParserMove::Kind::Left);
  EXPECT_EQ(empty->label, "");
  EXPECT_EQ(parse_parser_move("R-a-b")->label, "a-b");
  EXPECT_EQ(parse_parser_move("L-nsubj")->diagnostic(), "Left(\"nsubj\")");
  EXPECT_EQ(parse_ner_move("O")->kind, NerMove::Kind::Out);
  EXPECT_EQ(parse_ner_move("X-LOC").error().message, "unsupported NER move prefix X");
  EXPECT_EQ(parse_ner_move("BB-LOC").error().message, "unsupported NER move prefix BB");
  EXPECT_EQ(parse_ner_move("B").error().message, "invalid NER move B");
  EXPECT_EQ(parse_ner_move("U-LOC")->diagnostic(), "Unit(\"LOC\")");
}

class Components : public ::testing::Test {
 protected:
  Bundle load(const BundleWriter& w) {
    // Each load writes into the same folder, replacing whatever an earlier load in the test wrote
    // there.
    w.write(dir_.path());
    return load_or_die(dir_.path());
  }
  TempDir dir_;
};

TEST_F(Components, ParserOneTokenAndEmptyDoc) {
  Bundle b = load(make_pipeline_bundle({}));
  auto parser = build_dependency_parser(b, "parser");
  ASSERT_TRUE(parser) << parser.error().describe();
  Doc one = words({"x"});
  auto moves = run_dependency_parser(*parser, one, Matrix(1, 8));
  ASSERT_TRUE(moves) << moves.error().describe();
  // Head 0 with the ROOT label makes the single token its own root, and it starts the sentence.
  EXPECT_EQ(*moves, (std::vector<uint64_t>{0, 1}));  // Shift, then Reduce
  EXPECT_EQ(one[0].head, 0);
  EXPECT_EQ(one[0].dep, symbol_id("ROOT"));
  EXPECT_EQ(one[0].sent_start, 1);
  Doc none;
  EXPECT_TRUE(run_dependency_parser(*parser, none, Matrix(0, 8))->empty());
  // The matrix must supply exactly one row per token; any other count is refused before parsing.
  auto rows = run_dependency_parser(*parser, one, Matrix(2, 8));
  EXPECT_EQ(rows.error().message, "document has 1 tokens but tok2vec has 2 rows");
}

TEST_F(Components, ParserMoveCountMustMatchTheModel) {
  BundleWriter w = make_pipeline_bundle({});
  for (Value& c : w.manifest()["pipeline"].as_array())
    if (c["name"].as_string() == "parser") c["moves"].as_array().pop_back();
  Bundle b = load(w);
  auto p = build_dependency_parser(b, "parser");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message, "model has 5 score classes but 4 exported moves");
  EXPECT_EQ(build_dependency_parser(b, "nope").error().kind, ParserError::Kind::MissingComponent);
}

TEST_F(Components, ParserRespectsPresetSentenceStarts) {
  Bundle b = load(make_pipeline_bundle({}));
  auto parser = build_dependency_parser(b, "parser");
  Doc doc = words({"a", "b", "c"});
  doc[2].sent_start = 1;  // c is known to begin a sentence: no arc may reach it
  ASSERT_TRUE(run_dependency_parser(*parser, doc, Matrix(3, 8)));
  // Head -1 attaches b to a, and head 0 makes c a root of its own sentence.
  EXPECT_EQ(doc[1].head, -1);
  EXPECT_EQ(doc[2].head, 0);
  EXPECT_EQ(doc[2].sent_start, 1);
  EXPECT_EQ(doc[0].sent_start, 1);
}

TEST_F(Components, BreakRespectsTokensThatCannotStartASentence) {
  BundleWriter w;
  Value& p = w.add_component("parser", "parser", "trainable");
  p.set("moves", Value(Value::Array{Value("S"), Value("D"), Value("B-x"), Value("R-obj")}));
  TransitionShape s;
  s.features = 8;
  add_transition_nodes(w, p, "parser", 0, s, {2, 3, 5, 4}, WeightFill{});
  Bundle b = load(w);
  auto parser = build_dependency_parser(b, "parser");
  ASSERT_TRUE(parser) << parser.error().describe();
  Doc doc = words({"a", "b", "c"});
  doc[2].sent_start = -1;
  // Break marks b; c may not start a sentence, so the second Break is
  // refused and b's tree takes c.
  auto moves = run_dependency_parser(*parser, doc, Matrix(3, 8));
  ASSERT_TRUE(moves) << moves.error().describe();
  // Indices follow the exported move order, so the sequence reads Break, Shift, Reduce, Shift,
  // R-obj, Reduce, Reduce. c's head of -1 then points at b with the label obj.
  EXPECT_EQ(*moves, (std::vector<uint64_t>{2, 0, 1, 0, 3, 1, 1}));
  EXPECT_EQ(doc[0].sent_start, 1);
  EXPECT_EQ(doc[1].sent_start, 1);
  EXPECT_EQ(doc[2].sent_start, -1);
  EXPECT_EQ(doc[2].head, -1);
  EXPECT_EQ(doc[2].dep, symbol_id("obj"));
}

TEST(DecoratedArcs, MoveBelowTheNearestLabelledToken) {
  Doc doc = words({"r", "a", " ", "o", "j"});
  std::vector<int64_t> heads = {-1, 0, 0, 1, 0};
  std::vector<std::optional<std::string>> labels = {std::nullopt, "x", "obj", "obj", "nmod||obj"};
  // Heads here are absolute, with -1 for the root. A label split on "||" keeps its first part, and
  // its second part names the label searched for below the current head.
  reattach_decorated_arcs(doc, heads, labels);
  EXPECT_EQ(heads[4], 3);  // the space token 2 is skipped; 3 is found one level down
  EXPECT_EQ(labels[4], std::optional<std::string>("nmod"));

  std::vector<int64_t> h2 = {-1, 0};
  std::vector<std::optional<std::string>> l2 = {std::nullopt, "a||b||c"};
  // When no token below the head carries "b", the head is left as it was and only the first part
  // "a" is kept.
  reattach_decorated_arcs(words({"x", "y"}), h2, l2);
  EXPECT_EQ(h2[1], 0);
  EXPECT_EQ(l2[1], std::optional<std::string>("a"));
}

TEST(DecoratedArcs, TwoRootsTwoSentences) {
  // Heads here are absolute; each root's tree starts a sentence at its first token, giving starts
  // at 0 and 3.
  EXPECT_EQ(sentence_starts_from_heads({1, -1, 1, 4, -1}), (std::vector<bool>{true, false, false, true, false}));
  EXPECT_EQ(sentence_starts_from_heads({1, 0}), (std::vector<bool>{true, false}));  // a cycle: token 0 by default
}

TEST_F(Components, RecognizerOnBiasDominatedWeights) {
  Bundle b = load(make_pipeline_bundle({}));
  auto ner = build_entity_recognizer(b, "ner");
  ASSERT_TRUE(ner) << ner.error().describe();
  EXPECT_FALSE(ner->encoder);  // it listens
  EXPECT_EQ(ner->label_table, (IdTable{{symbol_id("LOC"), "LOC"}}));
  Doc doc = words({"a", " ", "b", "c", "d"});
  doc[3].sent_start = 1;
  auto moves = run_entity_recognizer(*ner, doc, Matrix(5, 8));
  ASSERT_TRUE(moves) << moves.error().describe();
  // One move is taken per token, so five tokens give five moves.
  EXPECT_EQ(moves->size(), 5u);
  // Begin needs only the current token to be no space, so a opens and the
  // space closes; b cannot begin (c starts a sentence) and is a unit; c-d a pair.
  std::vector<std::pair<uint64_t, uint64_t>> got;
  // Entities are read back from the IOB fields the run wrote, as half-open token spans.
  for (const DocEntity& e : doc_entities(doc, ner->label_table, {})) got.emplace_back(e.start, e.end);
  EXPECT_EQ(got, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 2}, {2, 3}, {3, 5}}));
  Doc empty;
  EXPECT_TRUE(run_entity_recognizer(*ner, empty, Matrix(0, 8))->empty());
}

TEST_F(Components, RecognizerEqualScoresTakeTheEarliestMove) {
  BundleWriter flat;
  Value& n = flat.add_component("ner", "ner", "trainable");
  n.set("moves", Value(Value::Array{Value("O"), Value("U-LOC")}));
  // Both classes get the same zero scores, so ties decide every move.
  add_transition_nodes(flat, n, "ner", 0, TransitionShape{}, {0, 0}, WeightFill{});
  Bundle b = load(flat);
  auto ner = build_entity_recognizer(b, "ner");
  ASSERT_TRUE(ner);
  Doc doc = words({"a", "b"});
  doc[1].ent_iob = 3;
  doc[1].ent_type = symbol_id("LOC");
  ASSERT_TRUE(run_entity_recognizer(*ner, doc, Matrix(2, 8)));
  EXPECT_EQ(doc[0].ent_iob, 2);  // Out, the first of two equal scores
  EXPECT_EQ(doc[1].ent_iob, 3);  // a preset begin: Out is invalid, the unit keeps it
}

TEST_F(Components, LabelMappings) {
  // Each mapping must list every component label and only those, each with a non-empty target; a
  // non-object value fails as invalid mappings.
  auto with_mappings = [&](const char* json) {
    BundleWriter w = make_pipeline_bundle({});
    for (Value& c : w.manifest()["pipeline"].as_array())
      if (c["name"].as_string() == "ner") {
        kovo::json::Reader r(json);
        Value v;
        r.read_value(v);
        c["settings"].set("label_mappings", v);
      }
    Bundle b = load(w);
    return build_entity_recognizer(b, "ner");
  };
  EXPECT_TRUE(with_mappings(R"({"coarse":{"LOC":"Place"}})"));
  EXPECT_EQ(with_mappings(R"({"coarse":{"LOC":"Place","ORG":"Org"}})").error().message,
            "mapping coarse contains unknown source label ORG");
  EXPECT_EQ(with_mappings(R"({"coarse":{}})").error().message, "mapping coarse is missing component label LOC");
  EXPECT_EQ(with_mappings(R"({"coarse":{"LOC":""}})").error().message,
            "mapping coarse has an empty target for label LOC");
  EXPECT_EQ(with_mappings("null").error().message.rfind("component label mappings are invalid: ", 0), 0u);
}

TEST_F(Components, SenterBuildChecks) {
  auto build = [&](std::function<void(Value&)> edit) {
    PipelineFixture f;
    f.senter = true;
    f.sentencizer = false;
    BundleWriter w = make_pipeline_bundle(f);
    for (Value& c : w.manifest()["pipeline"].as_array())
      if (c["name"].as_string() == "senter") edit(c);
    Bundle b = load(w);
    return build_sentence_recognizer(b, "senter");
  };
  EXPECT_TRUE(build([](Value&) {}));
  // The labels must match the expected list exactly, so a reordered or extended list is refused.
  EXPECT_EQ(build([](Value& c) { c.set("labels", Value(Value::Array{Value("S"), Value("I")})); }).error().kind,
            SenterError::Kind::UnexpectedLabels);
  EXPECT_EQ(build([](Value& c) { c["labels"].push_back("X"); }).error().kind, SenterError::Kind::UnexpectedLabels);
  // Settings that lack overwrite fail with InvalidSetting naming that field.
  auto no_overwrite = build([](Value& c) { c.set("settings", Value::object()); });
  EXPECT_EQ(no_overwrite.error().kind, SenterError::Kind::InvalidSetting);
  EXPECT_EQ(no_overwrite.error().name, "overwrite");
}

TEST(Senter, OverwriteAndTies) {
  SentenceRecognizer s;
  // Zero weights with normalisation give equal probabilities for both classes.
  s.softmax.nO = 2;
  s.softmax.W = {0, 0};
  s.softmax.b = {0, 0};
  s.softmax.normalize = true;
  Doc doc = words({"a", "b", "c"});
  doc[1].sent_start = 1;
  ASSERT_TRUE(run_sentence_recognizer(s, doc, Matrix(3, 1)));
  // Class 0 wins a tie, and it applies even to the first token.
  EXPECT_EQ(doc[0].sent_start, -1);  // equal probabilities: class 0, "I"
  EXPECT_EQ(doc[1].sent_start, 1);   // decided before: kept
  s.overwrite = true;
  // With overwrite set, the earlier decision on b is replaced as well.
  ASSERT_TRUE(run_sentence_recognizer(s, doc, Matrix(3, 1)));
  EXPECT_EQ(doc[1].sent_start, -1);
  EXPECT_EQ(run_sentence_recognizer(s, doc, Matrix(2, 1)).error().kind, SenterError::Kind::TokenCountMismatch);
  EXPECT_EQ(run_sentence_recognizer_with_own_encoder(s, doc).error().kind, SenterError::Kind::NoEncoder);
}

std::vector<int8_t> sentencize(const SentencizerSettings& s, Doc doc) {
  // The Doc is taken by value, so the caller's tokens are not changed; only sent_start is
  // returned, one value per token.
  apply_sentencizer(s, doc);
  std::vector<int8_t> out;
  for (const DocToken& t : doc) out.push_back(t.sent_start);
  return out;
}

TEST(Sentencizer, Rules) {
  // The second setting is overwrite. After a listed character, closing marks such as 」 and 、 stay
  // in the sentence, and the first token past them starts a new one, even an empty one. With no
  // such token, no new sentence starts.
  SentencizerSettings s{{"。"}, true};
  EXPECT_EQ(sentencize(s, words({"今日", "は", "晴れ", "。", "明日", "も", "。"})),
            (std::vector<int8_t>{1, -1, -1, -1, 1, -1, -1}));
  EXPECT_EQ(sentencize(s, words({"a", "。", "」", "b"})), (std::vector<int8_t>{1, -1, -1, 1}));
  EXPECT_EQ(sentencize(s, words({"a", "、", "b"})), (std::vector<int8_t>{1, -1, -1}));
  EXPECT_EQ(sentencize(SentencizerSettings{{"x"}, true}, words({"a", "x", "b"})), (std::vector<int8_t>{1, -1, 1}));
  EXPECT_EQ(sentencize(s, words({"。", "、", "。"})), (std::vector<int8_t>{1, -1, -1}));
  EXPECT_EQ(sentencize(s, words({"a", "。", ""})), (std::vector<int8_t>{1, -1, 1}));
  // An empty character list leaves only the first token starting a sentence.
  EXPECT_EQ(sentencize(SentencizerSettings{{}, true}, words({"a", "。", "b"})), (std::vector<int8_t>{1, -1, -1}));
  Doc preset = words({"a", "。", "b"});
  preset[2].sent_start = -1;
  // Without overwrite, the preset -1 on b survives even though b follows 。.
  EXPECT_EQ(sentencize(SentencizerSettings{{"。"}, false}, preset), (std::vector<int8_t>{1, -1, -1}));
  EXPECT_TRUE(sentencize(s, Doc{}).empty());
}

TEST(Sentencizer, Settings) {
  auto read = [](const char* settings) {
    BundleWriter w;
    kovo::json::Reader r(settings);
    Value v;
    r.read_value(v);
    w.add_component("s", "sentencizer", "rule_based").set("settings", v);
    auto m = read_bundle_manifest(kovo::json::to_json(w.manifest()), BundleLimits{});
    return read_sentencizer_settings(*m, "s");
  };
  // Repeated punctuation characters are accepted. A string overwrite, a string punct_chars and a
  // missing punct_chars each fail with the field's name.
  EXPECT_TRUE(read(R"({"punct_chars":["。","。"],"overwrite":false})"));
  EXPECT_EQ(read(R"({"punct_chars":["。"],"overwrite":"true"})").error().name, "overwrite");
  EXPECT_EQ(read(R"({"punct_chars":"。","overwrite":true})").error().name, "punct_chars");
  EXPECT_EQ(read(R"({})").error().name, "punct_chars");
}

}  // namespace
}  // namespace plimb_test
