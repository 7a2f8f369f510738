/*
 * Tests segmentation helpers: line splitting, numbering-marker search, language detection with and
 * without its cache, and parse_blocks. parse_blocks turns texts and language bits into shared
 * TextBlocks with lines, char counts, markers and tokens. Each parse_blocks test uses a tokenizer
 * with its own type name, so results cached by one test cannot turn up in another.
 */
#include <gtest/gtest.h>

#include "dravik_lint_core/segmentation.h"
#include "dravik_lint_core/testing/fake_tokenizer.h"

namespace dravik_lint_core {
namespace {

using testing::FakeTokenizer;

TEST(SplitLines, Cases) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> want;
  };
  // Empty text has no lines and a trailing \n adds none. \r\n counts as one break, while a lone \r
  // stays inside its line.
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\n\nc", {"a\rb", "", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_lines(c.text), c.want) << c.text;
}

TEST(NumberingMarker, Cases) {
  struct Case {
    std::string line;
    std::optional<std::string> marker;
  };
  // The marker must be followed by a blank; "第3条の2本文" with no blank has none. The expected markers
  // are compared as substrings of the line.
  const Case cases[] = {
      {"\u3000第１２条（目的）", "第１２条"},
      {"第3条の2 本文", "第3条の2"},
      {"第3条の2本文", std::nullopt},
      {"1|2 項目", "1|2"},
      {"10.1 項目", "10."},
      {"(1) 本文", "(1)"},
      {"① 本文", "①"},
      {"a) item", "a)"},
      {"iv. item", "iv."},
      {"一 本文", "一"},
      {"Article 2. Scope", "Article 2."},
      {"Section III: Terms", "Section III:"},
      {"本文だけの行", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto m = find_numbering_marker(c.line);
    if (!c.marker) {
      EXPECT_FALSE(m.has_value()) << c.line;
      continue;
    }
    ASSERT_TRUE(m.has_value()) << c.line;
    EXPECT_EQ(c.line.substr(m->first, m->second - m->first), *c.marker) << c.line;
  }
  auto m = find_numbering_marker("\u3000第１２条（目的）");
  ASSERT_TRUE(m);
  // The leading wide blank is 3 bytes, so the marker starts at byte 3. "第１２条" is four 3-byte
  // characters, so it ends at 15.
  EXPECT_EQ(m->first, 3u);
  EXPECT_EQ(m->second, 15u);
}

TEST(DetectLanguage, Cases) {
  struct Case {
    std::string_view text;
    LanguageBits want;
  };
  // Bits: 1 for Japanese only, 2 for English only, 3 for both. Empty text gives 2.
  const Case cases[] = {
      {"", 2},
      {"本契約は甲乙間の合意である。", 1},
      {"This agreement is made between the parties.", 2},
      {"Agreement", 3},
      {"This is an English sentence。", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_language(c.text), c.want) << c.text;
    // The cached detector must agree with the direct one on every case.
    EXPECT_EQ(detect_language_cached(c.text), c.want) << c.text;
  }
}

TEST(ParseBlocks, LinesTokensAndMarkers) {
  FakeTokenizer tok("test::SegA");
  std::vector<std::string> texts = {"第1条 目的\r\nb c", ""};
  std::vector<LanguageBits> bits = {1, 2};
  auto r = parse_blocks(texts, bits, tok, Language::Ja, false);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().size(), 2u);
  const TextBlock& b = *r.value()[0];
  ASSERT_EQ(b.lines.size(), 2u);
  EXPECT_EQ(b.lines[0].text, "第1条 目的");
  // "第1条 目的" is 6 chars and "b c" is 3. The \r of the \r\n break is in neither line.
  EXPECT_EQ(b.line_char_counts, (std::vector<std::uint64_t>{6, 3}));
  ASSERT_TRUE(b.lines[0].numbering_marker);
  EXPECT_EQ(b.lines[0].tokens.size(), 2u);
  EXPECT_EQ(b.language, 1);
  // An empty text still yields a block, just one with no lines.
  EXPECT_TRUE(r.value()[1]->lines.empty());
}

// Under an En store in mixed mode, block 0 (bits 1) keeps its lines and char counts but gets no
// tokens. Block 1 (bits 3) is tokenized, and the En store sets no numbering marker.
TEST(ParseBlocks, EnglishStoreHasNoMarkersAndSkippedBlocksNoTokens) {
  int calls = 0;
  FakeTokenizer tok("test::SegB", &calls);
  std::vector<std::string> texts = {"第1条 目的", "(1) item"};
  std::vector<LanguageBits> bits = {1, 3};
  auto r = parse_blocks(texts, bits, tok, Language::En, true);
  ASSERT_TRUE(r.ok());
  const TextBlock& skipped = *r.value()[0];
  EXPECT_TRUE(skipped.lines[0].tokens.empty());
  EXPECT_EQ(skipped.line_char_counts[0], 6u);
  const TextBlock& full = *r.value()[1];
  EXPECT_EQ(full.lines[0].tokens.size(), 2u);
  EXPECT_FALSE(full.lines[0].numbering_marker);
  // One call shows the tokenizer ran only for the second block.
  EXPECT_EQ(calls, 1);
}

TEST(ParseBlocks, CacheSeparatesStoresAndModesAndReusesBlocks) {
  FakeTokenizer tok("test::SegC");
  std::vector<std::string> texts = {"shared text"};
  std::vector<LanguageBits> bits = {3};
  auto a = parse_blocks(texts, bits, tok, Language::Ja, false);
  auto b = parse_blocks(texts, bits, tok, Language::Ja, false);
  auto c = parse_blocks(texts, bits, tok, Language::En, false);
  auto d = parse_blocks(texts, bits, tok, Language::Ja, true);
  FakeTokenizer other("test::SegOther");
  auto e = parse_blocks(texts, bits, other, Language::Ja, false);
  // The same text, bits, language, mode and tokenizer name give the very same shared block. A
  // different language, mixed flag or tokenizer name gives a separate one.
  EXPECT_EQ(a.value()[0], b.value()[0]);
  EXPECT_NE(a.value()[0], c.value()[0]);
  EXPECT_NE(a.value()[0], d.value()[0]);
  EXPECT_NE(a.value()[0], e.value()[0]);
}

TEST(ParseBlocks, TokenizerFailureIsReported) {
  FakeTokenizer tok("test::SegFail");
  std::vector<std::string> texts = {"ok", "line\nFAIL"};
  std::vector<LanguageBits> bits = {1, 1};
  auto r = parse_blocks(texts, bits, tok, Language::Ja, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LintError::Kind::TokenizationFailed);
  // The failure in the second line of the second block is reported with the tokenizer's own
  // message.
  EXPECT_EQ(r.error().display_text(), "Tokenize error: boom");
}

// Three texts but one bits entry: the walk stops at the shorter list, so one block is built.
TEST(ParseBlocks, ShorterListBoundsTheWalk) {
  FakeTokenizer tok("test::SegShort");
  std::vector<std::string> texts = {"a", "b", "c"};
  std::vector<LanguageBits> bits = {1};
  auto r = parse_blocks(texts, bits, tok, Language::Ja, false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().size(), 1u);
}

}  // namespace
}  // namespace dravik_lint_core
