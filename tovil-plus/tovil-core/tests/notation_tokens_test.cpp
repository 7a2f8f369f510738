/*
 * Checks the token recognizers that work at one position and the scans along a line: parentheses,
 * quotes, existing link spans, suffix words, and table, form and appendix references. Each reads a
 * TextParagraphBlock and the byte offsets of its characters. Positions, offsets and lengths in the
 * assertions count characters, as 別表第一甲 having length 5 shows.
 */
#include <gtest/gtest.h>

#include "tovil_core/exclude_words.h"
#include "tovil_core/notation_tokens.h"

namespace tovil_core {
namespace {

// para is declared before block, so it is built first and block binds to it; link spans pushed
// into para later are seen through block.
struct Block {
  TextParagraph para;
  TextParagraphBlock block{para};
  std::vector<uint64_t> offsets;
  explicit Block(std::string text) {
    para.text = std::move(text);
    offsets = char_byte_offsets(para.text);
  }
};

TEST(NotationTokens, ParensQuotesAndLinks) {
  // The characters run 0 to 10 as （ 「 甲 「 乙 」 丙 」 ） 「 開. The quote at 1 closes at 7, past the
  // nested pair, giving length 7; 甲 at 2 is no paren.
  Block b("（「甲「乙」丙」）「開");
  EXPECT_EQ(paren_token(b.block, 0, b.offsets)->token_type, TokenType::PAREN_START);
  EXPECT_EQ(paren_token(b.block, 8, b.offsets)->token_type, TokenType::PAREN_END);
  EXPECT_FALSE(paren_token(b.block, 2, b.offsets).has_value());
  ClosingBrackets quotes(b.para.text);
  EXPECT_EQ(quote_token(b.block, 1, b.offsets, quotes)->length, 7u);
  EXPECT_EQ(quote_token(b.block, 9, b.offsets, quotes)->length, 2u);  // unclosed: to the end
  Link l;
  // A link over characters 2 to 4. A position inside it gives a token spanning the whole link,
  // while 5 lies just past it.
  l.offset = 2;
  l.length = 3;
  b.para.link_info_list.push_back(l);
  auto t = link_token_at(b.block, 3);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->token_type, TokenType::LINK_PARSED_TEXT);
  EXPECT_EQ(t->length, 3u);
  EXPECT_FALSE(link_token_at(b.block, 5).has_value());
}

TEST(NotationTokens, SuffixWords) {
  const std::vector<std::string> words = {"ただし書"};
  const WordIndex idx = WordIndex::from_words(words);
  // ただし書 is four characters, and the flag decides whether linked_length covers it (4) or stays 0.
  // At 4, の表 is matched with length 2 and linked_length 0. could_start_suffix_word also accepts 列,
  // which is not a configured word.
  Block b("ただし書の表");
  auto configured = suffix_word_token(b.block, 0, true, idx, words, b.offsets);
  ASSERT_TRUE(configured.has_value());
  EXPECT_EQ(configured->linked_length, 4u);
  EXPECT_EQ(suffix_word_token(b.block, 0, false, idx, words, b.offsets)->linked_length, 0u);
  auto builtin = suffix_word_token(b.block, 4, true, idx, words, b.offsets);
  ASSERT_TRUE(builtin.has_value());
  EXPECT_EQ(builtin->length, 2u);
  EXPECT_EQ(builtin->linked_length, 0u);
  EXPECT_TRUE(could_start_suffix_word(idx, U'た'));
  EXPECT_TRUE(could_start_suffix_word(idx, U'列'));
}

TEST(NotationTokens, ReferenceScans) {
  // 別表第一甲 is five characters and 及び follows, so 様式 starts at 7. A token already at offset 0 makes
  // the table scan return no list at all, and a text without references gives nullopt rather than
  // an empty list.
  Block b("別表第一甲及び様式第二号による");
  auto tables = scan_table_tokens(b.block, {}, b.offsets);
  ASSERT_TRUE(tables.has_value());
  ASSERT_EQ(tables->size(), 1u);
  EXPECT_EQ((*tables)[0].length, 5u);
  EXPECT_EQ(std::get<halvren::TibboPosKeyDetailSento>(*(*tables)[0].poskey_detail).text, "別表第一甲");
  auto forms = scan_form_tokens(b.block, {}, b.offsets);
  ASSERT_TRUE(forms.has_value());
  EXPECT_EQ((*forms)[0].offset, 7u);
  EXPECT_EQ((*forms)[0].poskey_soz_bunrui, halvren::DanrakuInfo::Youshiki);
  JbnTextToken cover;
  cover.offset = 0;
  cover.linked_length = 0;
  EXPECT_FALSE(scan_table_tokens(b.block, {cover}, b.offsets).has_value());
  Block none("第三条");
  EXPECT_FALSE(scan_appendix_tokens(none.block, {}, none.offsets).has_value());
  Block fig("付録第二号の三を参照");
  EXPECT_EQ(scan_appendix_tokens(fig.block, {}, fig.offsets)->at(0).length, 7u);
}

// Each reference of a line keeps its own text, wherever it stands.
TEST(NotationTokens, ReferenceTextsAlongALine) {
  Block line("別表第一、別表第二及び別表第三甲");
  auto tables = scan_table_tokens(line.block, {}, line.offsets);
  ASSERT_TRUE(tables.has_value());
  std::vector<std::string> texts;
  for (const JbnTextToken& t : *tables) {
    texts.push_back(std::get<halvren::TibboPosKeyDetailSento>(*t.poskey_detail).text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"別表第一", "別表第二", "別表第三甲"}));
}

}  // namespace
}  // namespace tovil_core
