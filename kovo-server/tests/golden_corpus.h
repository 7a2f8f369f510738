#pragma once
// Real documents of testdata/ turned into plain paragraphs:
// Markdown contracts and work rules (headings, paragraphs, list items, pipe
// tables) and the main provisions of e-Gov statute XML (chapter titles,
// article captions, paragraphs and items). Used by the golden tests, which
// write the paragraphs into Word documents, and by the lint benchmarks.
//
// Everything is deterministic: the same input gives the same paragraphs.
// Inputs are read whole; every loop is bounded by the input's size.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace golden {

enum class Block { kHeading, kBody, kListItem, kTableCell };

// A stretch of a paragraph's text with one character formatting.
struct Span {
  std::string text;
  bool bold = false;
};

struct Paragraph {
  Block kind = Block::kBody;
  // Heading level (1..6) or list nesting (0 = outermost).
  int level = 0;
  std::vector<Span> spans;
  // Table cells only: which table of the document, and the cell's row and column.
  int table = -1;
  int row = 0;
  int column = 0;

  std::string text() const;
};

std::vector<Paragraph> markdown_paragraphs(std::string_view markdown);

// The law title and the main provision; supplementary provisions and
// appended tables are left out. Fails with the XML reader's text.
struct StatuteResult {
  std::vector<Paragraph> paragraphs;
  std::string error;
};
StatuteResult statute_paragraphs(std::string_view xml);

// The test data folder of the source tree: $KOVO_TESTDATA_DIR when set, else
// the one given at build time.
std::filesystem::path testdata_dir();

std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace golden
