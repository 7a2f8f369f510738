/*
 * Tests the English tokenizer's splitting, token offsets, feature layout and base forms, plus the
 * bounded base-form cache and the singularisation rules. The helpers pieces() and surfaces() run a
 * tokenizer built with (false, true) and flatten each token into a plain record, so cases compare
 * by value. The later tests build their own tokenizers to vary the two constructor flags.
 */
#include <gtest/gtest.h>

#include "english_tokenizer/english_tokenizer.h"
#include "english_tokenizer/singular.h"

namespace english_tokenizer {
namespace {

// A copy of one token's text and positions, kept so results outlive the tokenizer's result object.
struct Piece {
  std::string surface;
  std::size_t index, char_offset, byte_start, byte_end;
};

// Uses EXPECT_TRUE because gtest's ASSERT macros only work in functions returning void.
std::vector<Piece> pieces(std::string_view text) {
  EnglishTokenizer tok(false, true);
  auto r = tok.tokenize(text);
  EXPECT_TRUE(r.ok());
  std::vector<Piece> out;
  for (const auto& t : r.value()) {
    out.push_back({std::string(t.surface_text()), t.index, t.char_offset, t.byte_start, t.byte_end});
  }
  return out;
}

std::vector<std::string> surfaces(std::string_view text) {
  std::vector<std::string> out;
  for (const Piece& p : pieces(text)) out.push_back(p.surface);
  return out;
}

TEST(EnglishTokenizer, Splitting) {
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"", {}},
      {" \t\r\n ", {}},
      {"snake_case2", {"snake_case2"}},
      {"...", {".", ".", "."}},
      {"!?", {"!", "?"}},
      {"Don't", {"Don", "'", "t"}},
      {"naïve café", {"naïve", "café"}},
  };
  // Streaming the input text into the failure message names the case that failed.
  for (const auto& [text, want] : cases) EXPECT_EQ(surfaces(text), want) << text;
}

TEST(EnglishTokenizer, Offsets) {
  auto p = pieces("Hello, world!");
  ASSERT_EQ(p.size(), 4u);
  // For ASCII text char_offset and byte positions agree; "world" starts at 7 because ", " takes
  // bytes 5 and 6.
  const Piece want[] = {{"Hello", 0, 0, 0, 5}, {",", 1, 5, 5, 6}, {"world", 2, 7, 7, 12}, {"!", 3, 12, 12, 13}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(p[i].surface, want[i].surface);
    EXPECT_EQ(p[i].index, want[i].index);
    EXPECT_EQ(p[i].char_offset, want[i].char_offset);
    EXPECT_EQ(p[i].byte_start, want[i].byte_start);
    EXPECT_EQ(p[i].byte_end, want[i].byte_end);
  }
  // In UTF-8 "ï" takes two bytes, so "naïve" ends at byte 6 after five characters, and "café"
  // starts at byte 7 but character 6.
  auto n = pieces("naïve café");
  EXPECT_EQ(n[0].byte_end, 6u);
  EXPECT_EQ(n[1].byte_start, 7u);
  EXPECT_EQ(n[1].char_offset, 6u);
}

TEST(EnglishTokenizer, FeaturesAndBaseForms) {
  EnglishTokenizer tok(false, true);
  auto r = tok.tokenize("Cats CATS");
  ASSERT_EQ(r.value().size(), 2u);
  for (const auto& t : r.value()) {
    // Each token carries eight features: index 6 holds the base form, and "Cats" and "CATS" both
    // give "cat"; every other slot is "*".
    ASSERT_EQ(t.feature_count(), 8u);
    EXPECT_EQ(t.feature(6), "cat");
    for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 7u}) EXPECT_EQ(t.feature(i), "*");
  }
  // The surface keeps the original case even though the base form is lowercased.
  EXPECT_EQ(r.value()[1].surface_text(), "CATS");
  // With the second flag false no base form is written, so slot 6 stays "*".
  EnglishTokenizer plain(false, false);
  EXPECT_EQ(plain.tokenize("Cats").value()[0].feature(6), "*");
  EXPECT_EQ(tok.type_name(), "english_tokenizer::EnglishTokenizer");
}

TEST(EnglishTokenizer, BaseFormCacheIsBoundedAndStable) {
  const std::string first = base_form_cached("parties");
  // Fills the cache past its capacity with distinct words, then expects "parties" to give the same
  // result, so eviction never changes the answer.
  for (std::size_t i = 0; i < kBaseFormCacheCapacity + 10; ++i) base_form_cached("w" + std::to_string(i) + "s");
  EXPECT_EQ(base_form_cached("parties"), first);
  EXPECT_EQ(first, "party");
}

TEST(Singular, Rules) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"cats", "cat"},       {"companies", "company"}, {"boxes", "box"},     {"churches", "church"},
      {"people", "person"},  {"data", "data"},         {"status", "status"}, {"analyses", "analysis"},
      {"class", "class"},    {"heroes", "hero"},       {"parties", "party"}, {"as", "as"},
      {"agreements", "agreement"}, {"criteria", "criterion"},
  };
  // Cases include singular words that end in "s" ("status", "class", "as"), irregular plurals and
  // unchanged forms such as "data".
  for (auto [in, want] : cases) EXPECT_EQ(singularize(in), want) << in;
}

}  // namespace
}  // namespace english_tokenizer
