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

}  // namespace
}  // namespace orvane
