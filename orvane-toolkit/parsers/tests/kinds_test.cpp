/*
 * Checks how file_kind_from_path picks a FileKind from a path's ending, regardless of case, and
 * how append_blank_line_blocks cuts text into blocks only at two line feeds in a row. Each test
 * shows one boundary case.
 */
#include <gtest/gtest.h>

#include "orvane_parsers/parsed.h"

namespace orvane {
namespace {

// "reports.pdf/notes.txt" gives Text, so only the ending of the last name counts. ".pdf" alone
// gives Pdf, while "md" with no dot and endings such as "tar.gz" or "xlsm" give no kind.
TEST(FileKind, ClassifiesByTheEndingOfTheWholePath) {
  const std::pair<const char*, std::optional<FileKind>> cases[] = {
      {"/a/Report.PDF", FileKind::Pdf},        {"memo.Markdown", FileKind::Markdown},
      {"photo.JPEG", FileKind::Image},         {"book.xls", std::nullopt},
      {"archive.tar.gz", std::nullopt},        {".pdf", FileKind::Pdf},
      {"md", std::nullopt},                    {"reports.pdf/notes.txt", FileKind::Text},
      {"NOTES.MarkDown", FileKind::Markdown},  {"a.docx", FileKind::Docx},
      {"a.pptx", FileKind::Pptx},              {"a.xlsx", FileKind::Xlsx},
      {"a.xlsm", std::nullopt},                {"a.csv", std::nullopt},
      {"voice.m4a", FileKind::Audio},          {"scan.TIFF", FileKind::Image},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(file_kind_from_path(path), kind) << path;
}

TEST(BlankLineBlocks, CutsOnlyAtTwoLineFeeds) {
  std::vector<ParsedBlock> blocks;
  // Four line feeds in a row still make a single cut with no empty block between, and the page
  // number given is kept on every block.
  append_blank_line_blocks("甲\n\n\n\n乙", 2, blocks);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].text, "甲");
  EXPECT_EQ(blocks[1].text, "乙");
  EXPECT_EQ(blocks[1].page, 2u);
  blocks.clear();
  // "\r\n\r\n" has no two adjacent line feeds, so no cut is made and the text stays one block.
  append_blank_line_blocks("甲\r\n\r\n乙", std::nullopt, blocks);
  ASSERT_EQ(blocks.size(), 1u);
  blocks.clear();
  // Text of spaces and ideographic spaces alone yields no block at all.
  append_blank_line_blocks(" 　\n\n　", 1, blocks);
  EXPECT_TRUE(blocks.empty());
}

}  // namespace
}  // namespace orvane
