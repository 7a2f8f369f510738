/*
 * Tests the law-name linter end to end inside a lint store, using a small table-driven tokenizer
 * so that the token split does not depend on a real dictionary. TableTokenizer turns each text
 * into tokens carrying a surface, nine features, a character offset and byte bounds. The store
 * passes those tokens to the linter's line and document-end hooks and files the suggestions in
 * outputs.law_name. The store is run twice over the same text to show that findings from one run
 * do not carry into the next, and to pin where a finding's span lands in the text.
 */
#include "law_name_lint/law_name_linter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dravik_lint_core/lint_store.h"
#include "utf8_text.h"

namespace law_name_lint {
namespace {

// Longest-match segmentation over a handful of known words; any other
// character becomes a symbol token of its own.
class TableTokenizer : public dravik_shared::Tokenizer {
 public:
  std::string_view type_name() const override { return "law_name_lint::TableTokenizer"; }
  dravik_shared::TokenizeResult tokenize(std::string_view text) override {
    // 道路 and 道露 are whole nouns and 法 is a separate suffix entry, so the misspelt 道露法 splits into
    // the same token shape as the correct 道路法.
    static const std::map<std::string, std::vector<std::string>> words = {
        {"甲", {"名詞", "一般"}},   {"乙", {"名詞", "一般"}}, {"は", {"助詞", "係助詞"}},
        {"道路", {"名詞", "一般"}}, {"道露", {"名詞", "一般"}}, {"法", {"名詞", "接尾"}},
    };
    std::vector<dravik_shared::Token> out;
    std::size_t at = 0, chars = 0;
    while (at < text.size()) {
      std::string surface;
      std::vector<std::string> features = {"記号", "一般"};
      for (const auto& [w, f] : words) {
        // Every entry is tried and the longest match wins; map order alone would not give that. At
        // 道路法 only 道路 (6 bytes) matches, so it is taken and 法 follows as the next token.
        if (text.substr(at).starts_with(w) && w.size() > surface.size()) {
          surface = w;
          features = f;
        }
      }
      // No table word starts here, so one UTF-8 character is taken: the lead byte plus any
      // following 10xxxxxx continuation bytes, three bytes for 守.
      if (surface.empty()) {
        std::size_t len = 1;
        while (at + len < text.size() && (static_cast<unsigned char>(text[at + len]) & 0xC0) == 0x80) ++len;
        surface = std::string(text.substr(at, len));
      }
      // Pads the feature list to nine fields of "*", the same width as the analyser's IPADIC rows
      // shown in the mecab_dict tests.
      features.resize(9, "*");
      dravik_shared::Token t;
      t.surface = dravik_shared::make_shared_text(surface);
      t.features = std::make_shared<const std::vector<std::string>>(features);
      t.index = out.size();
      // char_offset counts characters from the start of the text, while byte_start and byte_end
      // count bytes; in 乙は, は gets character 1 and bytes 3 to 6.
      t.char_offset = chars;
      t.byte_start = at;
      t.byte_end = at + surface.size();
      at = t.byte_end;
      chars += char_count(surface);
      out.push_back(std::move(t));
    }
    return out;
  }
};

TEST(LawNameLinterTest, RunsInAStoreAndFilesItsFindings) {
  auto built = build_law_name_linter();
  ASSERT_TRUE(built.ok()) << built.error().display_text();
  LawNameLinter* linter = built.value().get();
  EXPECT_EQ(linter->name(), "law_name");
  EXPECT_TRUE(linter->wants_check_line());
  EXPECT_TRUE(linter->wants_check_document_end());
  EXPECT_FALSE(linter->wants_check_token());
  EXPECT_FALSE(linter->wants_check_document());

  dravik_lint_core::LintStore store(std::make_unique<TableTokenizer>(), dravik_lint_core::Language::Ja, false);
  store.add_linter(std::move(built).value());
  // Only the second line holds a misspelt title, so exactly one finding is expected. The first
  // line is 9 characters plus a break, so the second line starts at character 10 and 道露法 at 12,
  // which gives the 12 % 10 == 2 check below.
  const std::vector<std::string> texts = {"乙は道路法を守る。\n甲は道露法を守る。"};
  const std::vector<dravik_lint_core::LanguageBits> bits = {1};
  for (int run = 0; run < 2; ++run) {
    auto r = store.run(texts, bits, false, [] { return false; });
    ASSERT_TRUE(r.ok()) << r.error().display_text();
    const auto& list = r.value().outputs.law_name;
    ASSERT_TRUE(list.has_value());
    // The second run starts afresh: still one finding, not two.
    ASSERT_EQ(list->size(), 1u) << "run " << run;
    const LawNameSuggestion& s = (*list)[0];
    EXPECT_EQ(s.original, "道露法");
    EXPECT_EQ(s.suggestion, "道路法");
    EXPECT_EQ(s.message, "道露法: 法令名「道路法」の誤記の可能性があります。");
    // 道露法 is three characters, so the span is three characters wide.
    EXPECT_EQ(s.span.end - s.span.start, 3u);
    // Placed in the block: the line before it is 9 characters and a break.
    EXPECT_EQ(s.span.start % 10, 2u);
  }
}

}  // namespace
}  // namespace law_name_lint
