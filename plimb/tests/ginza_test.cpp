/*
 * Tests two things: how map_ginza_label translates model entity labels, and the order in which
 * validate_ginza_bundle rejects a bundle. Each bundle case starts from a bundle that passes every
 * check and breaks exactly one field, so the error kind shows which check fired.
 */
#include <gtest/gtest.h>

#include "plimb/ginza.h"

namespace kovo::plimb {
namespace {

TEST(Ginza, LabelTableMapsExactLabelsOnly) {
  // Only exact, case-sensitive GiNZA label names map. Already-mapped names such as "PERSON" and
  // "ORG", a lowercase form, the empty string and unknown labels all give no value.
  const std::pair<const char*, const char*> cases[] = {
      {"Postal_Address", "ADDRESS"}, {"GPE", "GPE"},        {"Person", "PERSON"},
      {"Company", "ORG"},            {"Phone_Number", "PHONE"}, {"Political_Organization_Other", "ORG"},
      {"PERSON", nullptr},           {"person", nullptr},   {"ORG", nullptr},
      {"", nullptr},                 {"Unknown_Label", nullptr}};
  for (const auto& [label, kind] : cases) {
    const auto got = map_ginza_label(label);
    if (kind == nullptr) {
      EXPECT_FALSE(got.has_value()) << label;
    } else {
      // value_or turns a missing result into a printable string that fails the comparison, rather
      // than throwing.
      EXPECT_EQ(got.value_or("<none>"), kind) << label;
    }
  }
}

// Passes every check: language "ja", model "ja_ginza", a Sudachi tokenizer and one "ner"
// component.
Bundle ginza_bundle() {
  Bundle bundle;
  bundle.manifest.source.lang = "ja";
  bundle.manifest.source.model_name = "ja_ginza";
  bundle.manifest.tokenizer.kind = TokenizerKind::Sudachi;
  ComponentManifest ner;
  ner.name = "ner";
  ner.factory = "ner";
  bundle.manifest.pipeline.push_back(ner);
  return bundle;
}

TEST(Ginza, BundleChecksInOrder) {
  using K = GinzaError::Kind;
  struct Case {
    void (*change)(Bundle&);
    K kind;
    const char* value;
  };
  // Name comparisons are case-sensitive, so "JA" and "ja_GiNZA" fail. A transformer is caught from
  // either the model name or a component factory, and reports an empty value. Both non-Sudachi
  // tokenizers report their lowercase kind name.
  const Case cases[] = {
      {[](Bundle& b) { b.manifest.source.lang = "JA"; }, K::UnsupportedLanguage, "JA"},
      {[](Bundle& b) { b.manifest.source.model_name = "ja_GiNZA"; }, K::NotGinzaModel, "ja_GiNZA"},
      {[](Bundle& b) { b.manifest.source.model_name = "ja_ginza_electra"; }, K::TransformerModel, ""},
      {[](Bundle& b) { b.manifest.pipeline[0].factory = "curated_transformer"; }, K::TransformerModel, ""},
      {[](Bundle& b) { b.manifest.tokenizer.kind = TokenizerKind::Regex; }, K::UnsupportedTokenizer, "regex"},
      {[](Bundle& b) { b.manifest.tokenizer.kind = TokenizerKind::Vescor; }, K::UnsupportedTokenizer, "vescor"},
  };
  for (const Case& c : cases) {
    Bundle bundle = ginza_bundle();
    c.change(bundle);
    const auto result = validate_ginza_bundle(bundle, {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().value, c.value);
  }
  // A bundle that passes the checks goes on to the pipeline build, whose
  // error comes back unchanged.
  const auto built = validate_ginza_bundle(ginza_bundle(), {});
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().kind, K::PipelineFailure);
}

}  // namespace
}  // namespace kovo::plimb
