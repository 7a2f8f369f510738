#include <gtest/gtest.h>

#include "orvane_parsers/text_parsers.h"
#include "orvane_parsers_testing/zip_writer.h"

namespace orvane {
namespace {

using testing::block_texts;

TEST(PlainText, ByteOrderMarksAndShiftJis) {
  EXPECT_EQ(block_texts(parse_plain_text_file("\xEF\xBB\xBF甲")), std::vector<std::string>{"甲"});
  EXPECT_EQ(block_texts(parse_plain_text_file(std::string("\xFF\xFE\x32\x75", 4))), std::vector<std::string>{"甲"});
  EXPECT_EQ(block_texts(parse_plain_text_file(std::string("\xFE\xFF\x75\x32", 4))), std::vector<std::string>{"甲"});
  EXPECT_EQ(block_texts(parse_plain_text_file("\x93\xFA\x96\x7B\x8C\xEA")), std::vector<std::string>{"日本語"});
  // EUC-JP is never detected: decoded as Shift_JIS it gives other text.
  auto euc = block_texts(parse_plain_text_file("\xC6\xFC\xCB\xDC\xB8\xEC"));
  ASSERT_EQ(euc.size(), 1u);
  EXPECT_NE(euc[0], "日本語");
}

TEST(PlainText, BlocksAtBlankLinesOnly) {
  EXPECT_EQ(block_texts(parse_plain_text_file("甲\n\n\n\n乙")), (std::vector<std::string>{"甲", "乙"}));
  EXPECT_EQ(parse_plain_text_file("甲\r\n\r\n乙").size(), 1u);
  EXPECT_TRUE(parse_plain_text_file("").empty());
  EXPECT_TRUE(parse_plain_text_file(" \n\n　\n").empty());
}

// A file is decoded in pieces: wherever a piece ends (inside a UTF-8
// sequence, between the two halves of a surrogate pair, inside a Shift_JIS
// character, between the two line feeds of a cut), the blocks are those of
// the whole input.
TEST(PlainText, PiecesGiveTheBlocksOfTheWhole) {
  const std::string inputs[] = {
      "第1条 甲\n\n\n第2条 乙\n",
      "\xEF\xBB\xBF甲\xE3\x80 乙\n\n\xF0\x9F\x98\x80",
      std::string("\xFF\xFE\x32\x75\x0A\x00\x0A\x00\x3D\xD8\x00\xDE\x00\xD8", 14),
      std::string("\xFE\xFF\x75\x32\x00\x0A\x00\x0A\x75\x32\xD8", 11),
      "\x93\xFA\x96\x7B\x8C\xEA\n\n\x82\xA0\x82",
      "\xE3\x80\x80\xE3\x80\x80\n\n\xE3\x80\x80甲\xC3",
  };
  for (const std::string& bytes : inputs) {
    const auto whole = testing::block_texts(parse_plain_text_file(bytes));
    EXPECT_FALSE(whole.empty()) << bytes;
    for (std::size_t piece = 1; piece <= 8; ++piece)
      EXPECT_EQ(testing::block_texts(parse_plain_text_pieces(bytes, piece)), whole) << bytes << " / " << piece;
  }
}

}  // namespace
}  // namespace orvane
