/*
 * Tests `read_document_text` on files written into a fresh `TempDir` from bytes built by the
 * fixtures. Parameterized success cases compare the exact text, and parameterized failure cases
 * compare the error kind and the full message, which is a prefix followed by the path. Separate
 * tests cover FIFOs, folders, oversized entries and files, the extension table, path sanitizing
 * and the fuzz corpus seeds.
 */
#include "rgo/document_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixtures.h"

namespace rgo {
namespace {

using rgo_test::TempDir;

// `name` becomes the test name through the lambda passed to the instantiation; the extension of
// `file` selects the document kind, and `bytes` is written unchanged.
struct TextCase {
  const char* name;
  const char* file;
  std::string bytes;
  std::string expected;
};

class ReadText : public testing::TestWithParam<TextCase> {};

// On failure the assertion prints both the message and the cause of the read error.
TEST_P(ReadText, GivesTheSpecifiedText) {
  const TextCase& c = GetParam();
  TempDir dir;
  const auto path = dir.write(c.file, c.bytes);
  const auto result = read_document_text(path);
  ASSERT_TRUE(std::holds_alternative<std::string>(result))
      << document_read_error_message(std::get<DocumentReadError>(result)) << " / "
      << std::get<DocumentReadError>(result).cause;
  EXPECT_EQ(std::get<std::string>(result), c.expected);
}

// The expectations pin the output shape. Each docx paragraph is prefixed by "\n\n", so {"Hello",
// "World"} gives "\n\nHello\n\nWorld", while xlsx and pptx pieces get one "\n". Split runs join
// with no separator, deleted text and tabs add nothing, and a self-closing paragraph adds no
// prefix. The footnote and workbook parts built by the fixtures never appear. Xlsx parts follow
// archive order and skip the rels entry. A docx lacking its document part gives empty text, and
// .txt bytes pass through with BOM and CRLF intact.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadText,
    testing::Values(
        TextCase{"docx_two_paragraphs", "a.docx", rgo_test::docx_with_paragraphs({"Hello", "World"}),
                 "\n\nHello\n\nWorld"},
        TextCase{"docx_upper_case_extension", "Report.DOCX", rgo_test::docx_with_paragraphs({"x"}), "\n\nx"},
        TextCase{"docx_split_runs", "a.docx",
                 rgo_test::docx_with_body("<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>"),
                 "\n\nHello"},
        TextCase{"docx_entity", "a.docx",
                 rgo_test::docx_with_body("<w:p><w:r><w:t>A &amp; B&#x3042;</w:t></w:r></w:p>"),
                 "\n\nA & B\xE3\x81\x82"},
        TextCase{"docx_deleted_run_and_tab",
                 "a.docx",
                 rgo_test::docx_with_body("<w:p><w:r><w:t>a</w:t></w:r><w:del><w:r><w:delText>gone</w:delText>"
                                          "</w:r></w:del><w:ins><w:r><w:tab/><w:t>b</w:t></w:r></w:ins></w:p>"),
                 "\n\nab"},
        // The paragraph start arms the mark too, so its first text node is
        // taken whatever element holds it.
        TextCase{"docx_paragraph_arms", "a.docx",
                 rgo_test::docx_with_body("<w:p><w:r><w:instrText>PAGE</w:instrText></w:r><w:r>"
                                          "<w:instrText>skip</w:instrText></w:r></w:p>"),
                 "\n\nPAGE"},
        TextCase{"docx_self_closing_paragraph", "a.docx",
                 rgo_test::docx_with_body("<w:p/><w:p><w:r><w:t>x</w:t></w:r></w:p>"), "\n\nx"},
        TextCase{"docx_without_document_part", "a.docx",
                 rgo_test::make_zip({{"word/styles.xml", "<w:styles/>"}}), ""},
        TextCase{"xlsx_shared_strings", "book.xlsx", rgo_test::xlsx_with_shared_strings({"A", "B"}), "\nA\nB"},
        TextCase{"xlsx_phonetic_guide", "book.xlsx",
                 rgo_test::make_zip({{"xl/sharedStrings.xml",
                                      "<sst><si><t>漢字</t><rPh><t>カンジ</t></rPh></si></sst>"}}),
                 "\n漢字\nカンジ"},
        TextCase{"xlsx_entry_order", "book.xlsx",
                 rgo_test::make_zip({{"xl/worksheets/sheet2.xml", "<ws><is><t>two</t></is></ws>"},
                                     {"xl/charts/chart1.xml", "<c><a:t>chart</a:t></c>"},
                                     {"xl/worksheets/sheet1.xml", "<ws><is><t>one</t></is></ws>"},
                                     {"xl/worksheets/_rels/sheet1.xml.rels", "<r><t>rels</t></r>"}}),
                 "\ntwo\nchart\none"},
        TextCase{"pptx_two_paragraphs", "deck.pptx", rgo_test::pptx_with_paragraphs({"one", "two"}),
                 "\none\ntwo"},
        TextCase{"txt_crlf_and_bom", "notes.txt", "\xEF\xBB\xBFline1\r\nline2", "\xEF\xBB\xBFline1\r\nline2"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// `prefix` is followed directly by the path in the expected message.
struct ErrorCase {
  const char* name;
  const char* file;
  std::string bytes;
  DocumentReadErrorKind kind;
  const char* prefix;
};

class ReadTextError : public testing::TestWithParam<ErrorCase> {};

// The whole message is compared, so a change to any prefix text breaks these cases.
TEST_P(ReadTextError, GivesTheSpecifiedError) {
  const ErrorCase& c = GetParam();
  TempDir dir;
  const auto path = dir.write(c.file, c.bytes);
  const auto result = read_document_text(path);
  ASSERT_TRUE(std::holds_alternative<DocumentReadError>(result));
  const auto& error = std::get<DocumentReadError>(result);
  EXPECT_EQ(error.kind, c.kind);
  EXPECT_EQ(document_read_error_message(error), std::string(c.prefix) + path.string());
}

// "name." has the extension "." and is UnsupportedFormat, while "README" and ".docx" have an empty
// extension under std::filesystem and are ExtensionUnreadable. Every content failure, whether bad
// UTF-8 text, a non-ZIP file, malformed XML, a DTD or a cut archive, is Load.
INSTANTIATE_TEST_SUITE_P(
    Failures, ReadTextError,
    testing::Values(
        ErrorCase{"doc_unsupported", "Report.doc", "x", DocumentReadErrorKind::UnsupportedFormat,
                  "Unsupported file format: "},
        ErrorCase{"trailing_dot", "name.", "x", DocumentReadErrorKind::UnsupportedFormat,
                  "Unsupported file format: "},
        ErrorCase{"no_extension", "README", "x", DocumentReadErrorKind::ExtensionUnreadable,
                  "Failed to parse extension : "},
        ErrorCase{"dot_only_name", ".docx", "x", DocumentReadErrorKind::ExtensionUnreadable,
                  "Failed to parse extension : "},
        // 契約書 in Shift_JIS
        ErrorCase{"shift_jis_text", "sjis.txt", "\x8C\x5F\x96\xF1\x8F\x91", DocumentReadErrorKind::Load,
                  "Failed to load file: "},
        ErrorCase{"docx_not_zip", "a.docx", "plain text", DocumentReadErrorKind::Load, "Failed to load file: "},
        ErrorCase{"docx_malformed_xml", "a.docx",
                  rgo_test::make_zip({{"word/document.xml", "<w:document><w:p></w:document>"}}),
                  DocumentReadErrorKind::Load, "Failed to load file: "},
        ErrorCase{"docx_with_dtd", "a.docx",
                  rgo_test::make_zip({{"word/document.xml",
                                       "<!DOCTYPE d [<!ENTITY e \"boom\">]><d><w:t>&e;</w:t></d>"}}),
                  DocumentReadErrorKind::Load, "Failed to load file: "},
        ErrorCase{"truncated_zip", "a.docx", rgo_test::docx_with_paragraphs({"x"}).substr(0, 60),
                  DocumentReadErrorKind::Load, "Failed to load file: "}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A blocking open of a FIFO with no writer waits forever, so this test hangs rather than fails if
// the reader opens it that way.
TEST(ReadTextSafety, RefusesFifoWithoutBlocking) {
  TempDir dir;
  const auto fifo = dir.path() / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto result = read_document_text(fifo);
  ASSERT_TRUE(std::holds_alternative<DocumentReadError>(result));
  EXPECT_EQ(std::get<DocumentReadError>(result).kind, DocumentReadErrorKind::Load);
}

// A folder whose name has a supported extension is a Load error, not an extension error.
TEST(ReadTextSafety, RefusesFolderNamedLikeADocument) {
  TempDir dir;
  const auto folder = dir.mkdir("folder.docx");
  const auto result = read_document_text(folder);
  ASSERT_TRUE(std::holds_alternative<DocumentReadError>(result));
  EXPECT_EQ(std::get<DocumentReadError>(result).kind, DocumentReadErrorKind::Load);
}

// The ASSERT_LT checks that compression kept the archive under a hundredth of the cap, so the
// error must come from inflating the entry. The exact cause text is compared.
TEST(ReadTextSafety, ZipBombEntryIsALoadErrorNotAnAllocation) {
  // Highly compressible: the archive is small, the entry inflates past the cap.
  const std::string huge(kMaxArchiveEntryBytes + 1, 'a');
  TempDir dir;
  const auto path = dir.write("bomb.docx", rgo_test::make_zip({{"word/document.xml", huge}}));
  ASSERT_LT(std::filesystem::file_size(path), kMaxArchiveEntryBytes / 100);
  const auto result = read_document_text(path);
  ASSERT_TRUE(std::holds_alternative<DocumentReadError>(result));
  const auto& error = std::get<DocumentReadError>(result);
  EXPECT_EQ(error.kind, DocumentReadErrorKind::Load);
  EXPECT_EQ(error.cause, "entry larger than the allowed " + std::to_string(kMaxArchiveEntryBytes) + " bytes");
}

// The inner block creates and closes the empty file before it is resized to one byte over the cap.
TEST(ReadTextSafety, OversizedTextFileIsALoadError) {
  TempDir dir;
  const auto path = dir.path() / "big.txt";
  {
    std::ofstream out(path);
  }
  std::filesystem::resize_file(path, kMaxDocumentFileBytes + 1);  // sparse, no disk use
  const auto result = read_document_text(path);
  ASSERT_TRUE(std::holds_alternative<DocumentReadError>(result));
  EXPECT_EQ(std::get<DocumentReadError>(result).kind, DocumentReadErrorKind::Load);
  EXPECT_EQ(std::get<DocumentReadError>(result).cause, "file too large");
}

// Names map to kinds regardless of case, and the reverse mapping gives lower case; "doc" and the
// empty name give no kind.
TEST(DocumentKind, ExtensionNamesRoundTripInAnyCase) {
  const std::pair<const char*, DocumentKind> cases[] = {
      {"docx", DocumentKind::Docx}, {"XLSX", DocumentKind::Xlsx}, {"PpTx", DocumentKind::Pptx},
      {"TXT", DocumentKind::Txt}};
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(document_kind_from_extension(name), kind) << name;
  }
  EXPECT_EQ(document_kind_extension(DocumentKind::Pptx), "pptx");
  EXPECT_FALSE(document_kind_from_extension("doc"));
  EXPECT_FALSE(document_kind_from_extension(""));
}

// Each invalid byte becomes EF BF BD (U+FFFD), and valid UTF-8 passes through unchanged. The
// literal is split after \xFF so that "b" is not read as part of the hex escape.
TEST(PathText, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(path_to_text("/tmp/a\xFF" "b/\xC0"), "/tmp/a\xEF\xBF\xBD" "b/\xEF\xBF\xBD");
  EXPECT_EQ(path_to_text("/tmp/\xE3\x81\x82"), "/tmp/\xE3\x81\x82");
}

// The fuzz target's seeds (rgo/fuzz/make_seeds.py): one byte for the kind,
// then a package whose text is read, so fuzzing starts past the ZIP reader.
TEST(FuzzSeeds, EverySeedGivesItsText) {
  // The test needs KOVO_SOURCE_DIR set to the source tree.
  const char* source = std::getenv("KOVO_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path corpus = std::filesystem::path(source) / "rgo" / "fuzz" / "corpus";
  const struct {
    const char* seed;
    const char* file;
    const char* expected;
  } kSeeds[] = {{"docx.seed", "f.docx", "第一条 契約"}, {"xlsx.seed", "f.xlsx", "第二条"},
                {"pptx.seed", "f.pptx", "第三条 委託"}, {"txt.seed", "f.txt", "本契約"}};
  // The file extension, not the dropped first byte, selects the kind here. At least two bytes are
  // required so that something is left after it, and only a substring of the text is checked.
  for (const auto& s : kSeeds) {
    SCOPED_TRACE(s.seed);
    std::ifstream in(corpus / s.seed, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 1u);
    TempDir dir;
    const auto result = read_document_text(dir.write(s.file, bytes.substr(1)));
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_NE(std::get<std::string>(result).find(s.expected), std::string::npos) << std::get<std::string>(result);
  }
}

}  // namespace
}  // namespace rgo
