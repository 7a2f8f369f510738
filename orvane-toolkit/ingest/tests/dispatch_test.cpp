/*
 * Checks how parse_file picks a parser from the file name alone. Unknown extensions fail with a
 * parse error naming the path. Images give an empty document without the file being read, audio is
 * refused until a transcriber is set up, and a .txt holding PDF bytes stays text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "orvane_ingest/dispatch.h"
#include "orvane_parsers_testing/zip_writer.h"

namespace orvane {
namespace {

TEST(ParseFile, KindsWithoutParsing) {
  auto unknown = parse_file("/nowhere/book.xls");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().show(), "parse: unknown file type: /nowhere/book.xls");
  // message() leaves out the "parse: " prefix that show() adds.
  EXPECT_EQ(parse_file("a.tar.gz").error().message(), "unknown file type: a.tar.gz");
  auto image = parse_file("/nowhere/missing.png");
  ASSERT_TRUE(image);
  EXPECT_TRUE(image.value().blocks.empty());
  EXPECT_EQ(image.value().kind, FileKind::Image);
  auto audio = parse_file("/nowhere/a.wav");
  ASSERT_FALSE(audio);
  EXPECT_EQ(audio.error().message(),
            "audio parsing requires explicit Transcriber setup; use orvane_parser_audio::parse_audio() directly for: "
            "/nowhere/a.wav");
}

TEST(ParseFile, TextAndMarkdownReading) {
  auto md = testing::temp_file("bad.md");
  { std::ofstream(md, std::ios::binary) << "abc\xFF"; }
  auto bad = parse_file(md.string());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().show(), "io: stream did not contain valid UTF-8");
  auto txt = testing::temp_file("bad.txt");
  { std::ofstream(txt, std::ios::binary) << "abc\xFF"; }
  EXPECT_TRUE(parse_file(txt.string()));
  auto pdf_as_text = testing::temp_file("really-a-pdf.txt");
  { std::ofstream(pdf_as_text, std::ios::binary) << "%PDF-1.4\n..."; }
  auto parsed = parse_file(pdf_as_text.string());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed.value().kind, FileKind::Text);
  auto missing = parse_file(testing::temp_file("missing.md").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), CoreError::Kind::Io);
}

}  // namespace
}  // namespace orvane
