/*
 * Tests the perceptron part-of-speech tagger on a tiny in-memory model: loading from a class list,
 * weights JSON and tag dictionary, tagging where dictionary hits win over weight scores, tie
 * breaking, error texts for malformed JSON, word normalisation and feature strings. The last test
 * checks that the English tokenizer writes tags into feature 0 when its first flag is set. model()
 * builds the fixture; each test loads a fresh copy.
 */
#include <gtest/gtest.h>

#include "english_tokenizer/english_tokenizer.h"
#include "english_tokenizer/perceptron_tagger.h"

namespace english_tokenizer {
namespace {

// A small model in the shipped formats: the class list (CR LF separated), the
// feature weights and the tag dictionary.
constexpr std::string_view kClasses = "NN\r\nNNS\r\nVB\r\nCD\r\n.\r\nDT";
// Maps a feature string to per-class weights; "UNKNOWN" is not in kClasses, and the expected tags
// show its 9.0 bias never wins.
constexpr std::string_view kWeights = R"({
  "bias": {"NN": 1.0, "NNS": 0.5, "UNKNOWN": 9.0},
  "i suffix ats": {"NNS": 2.0},
  "i-1 tag DT": {"NN": 0.25},
  "i word run": {"VB": 3.0},
  "i word !YEAR": {"CD": 5.0}
})";
// Keys match exactly, so "Four" with a capital letter misses the entry for "four".
constexpr std::string_view kTags = R"({"the": "DT", ".": ".", "four": "CD"})";

// The load error text is streamed so a broken fixture shows why it failed.
PerceptronTagger model() {
  auto r = PerceptronTagger::load(kClasses, kWeights, kTags);
  EXPECT_TRUE(r.ok()) << r.error();
  return std::move(r.value());
}

TEST(PerceptronTagger, TagsWithDictionaryAndWeights) {
  PerceptronTagger t = model();
  EXPECT_EQ(t.classes().size(), 6u);
  // Traced: "cats" scores NN 1.0 + 0.25 from "i-1 tag DT" = 1.25 against NNS 0.5 + 2.0 = 2.5, so
  // NNS; "1999" normalises to !YEAR and gets CD 5.0; "in" has only the bias, so NN.
  EXPECT_EQ(t.tag({"the", "cats", "run", "in", "1999", "."}),
            (std::vector<std::string>{"DT", "NNS", "VB", "NN", "CD", "."}));
  EXPECT_TRUE(t.tag({}).empty());
  // "Four" is not in the dictionary with its capital letter.
  EXPECT_EQ(t.tag({"Four"})[0], "NN");
}

TEST(PerceptronTagger, TiesGoToTheLaterClass) {
  // Both classes get bias 1.0, and the tie goes to DT, listed second.
  auto r = PerceptronTagger::load("NN\r\nDT", R"({"bias": {"NN": 1.0, "DT": 1.0}})", "{}");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().tag({"x"})[0], "DT");
  // With no weights at all every score is zero, and the same tie rule again picks DT.
  auto none = PerceptronTagger::load("NN\r\nDT", "{}", "{}");
  EXPECT_EQ(none.value().tag({"x"})[0], "DT");
}

TEST(PerceptronTagger, MalformedModelsAreErrors) {
  const std::tuple<std::string_view, std::string_view, std::string> cases[] = {
      {"{", "{}", "weights.json could not be converted to a JSON value"},
      {"[]", "{}", "weights.json: the top level is not an object"},
      {R"({"bias": 1})", "{}", "weights.json: the value of bias is not an object"},
      {R"({"bias": {"NN": "x"}})", "{}", "weights.json: a weight of bias is not a number"},
      {"{}", R"({"a": 1})", "tags.json: the tag of a is not a string"},
      {"{}", "nope", "tags.json could not be converted to a JSON value"},
  };
  for (const auto& [w, t, want] : cases) {
    auto r = PerceptronTagger::load("NN", w, t);
    ASSERT_FALSE(r.ok());
    // rfind(want, 0) == 0 checks only that the error starts with the expected text, so more detail
    // may follow it.
    EXPECT_EQ(r.error().rfind(want, 0), 0u) << r.error();
  }
}

TEST(PerceptronTagger, Normalisation) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1999", "!YEAR"}, {"+123", "!YEAR"}, {"12345", "!DIGITS"}, {"a1", "!DIGITS"},
      {"7", "7"},        {"1a", "1a"},      {"The", "The"},        {"rock'-'roll", "!HYPHEN"},
  };
  // The cases pin edge behaviour: "7" and "1a" stay unchanged while "a1" and "12345" become
  // !DIGITS, and a signed "+123" still counts as a year.
  for (auto [in, want] : cases) EXPECT_EQ(normalize_word(in), want) << in;
}

TEST(PerceptronTagger, Features) {
  // The context is padded with two start and two end markers, so word index i sits at c[i + 2];
  // the i-2 word of index 0 is c[0], "-START-".
  std::vector<std::string> c = {"-START-", "-START2-", "the", "cats", "-END-", "-END2-"};
  auto f = word_features(1, "cats", c, "DT", "-START-");
  const std::vector<std::string> want = {
      "bias", "i suffix ats", "i pref1 a", "i-1 tag DT", "i-2 tag -START-",
      "i tag+i-2 tag DT -START-", "i word cats", "i-1 tag+i word DT cats", "i-1 word the",
      "i-2 word -START2-", "i+1 word -END-", "i+2 word -END2-", "i+1 suffix ND-", "i-1 suffix "};
  // The whole list is compared, so the order of feature strings is part of the contract.
  EXPECT_EQ(f, want);
  auto first = word_features(0, "a", {"-START-", "-START2-", "a", "-END-", "-END2-"}, "-START-", "-START2-");
  EXPECT_EQ(first[2], "i pref1 ");
  EXPECT_EQ(first[1], "i suffix ");
  EXPECT_EQ(first[13], "i-1 suffix T2-");
  EXPECT_EQ(first[9], "i-2 word -START-");
}

TEST(EnglishTokenizer, TagsGoToFeatureZero) {
  // The first flag enables tagging: feature 0 gets the tag while the base form still goes to slot
  // 6.
  EnglishTokenizer tok(true, true, model());
  auto r = tok.tokenize("the cats.");
  ASSERT_EQ(r.value().size(), 3u);
  EXPECT_EQ(r.value()[0].feature(0), "DT");
  EXPECT_EQ(r.value()[1].feature(0), "NNS");
  EXPECT_EQ(r.value()[1].feature(6), "cat");
  // With the first flag false, feature 0 stays "*" even though a model is given.
  EnglishTokenizer off(false, true, model());
  EXPECT_EQ(off.tokenize("the").value()[0].feature(0), "*");
}

}  // namespace
}  // namespace english_tokenizer
