// Outside check: documents written by LibreOffice from flat ODF text must read
// back with the content that was put in. Each test converts with its own
// private profile so that runs never share or disturb a user installation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "kovo_testing/eventually.h"

extern char** environ;

namespace ooxml_parser {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> find_soffice() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / "soffice";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Runs soffice without a shell, output to a log in the scratch folder, and
// gives up after a fixed wait so that a stuck conversion cannot hang the run.
bool convert_to_docx(const fs::path& soffice, const fs::path& dir, const fs::path& source, std::string& log) {
  const std::string profile = "-env:UserInstallation=file://" + (dir / "profile").string();
  std::vector<std::string> args = {soffice.string(), profile,  "--headless",     "--norestore",
                                   "--convert-to",   "docx",   "--outdir",       dir.string(),
                                   source.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const fs::path log_path = dir / "soffice.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, soffice.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    log = "spawn failed";
    return false;
  }
  int status = 0;
  const bool exited =
      kovo::testing::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::minutes(3));
  if (!exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  std::ifstream in(log_path);
  log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const char* const kFodtHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" office:version=\"1.3\" "
    "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>";
const char* const kFodtTail = "</office:text></office:body></office:document>\n";

std::string change_info(const std::string& author) {
  return "<office:change-info><dc:creator>" + author +
         "</dc:creator><dc:date>2024-05-06T07:08:09</dc:date></office:change-info>";
}

// Converts the body to .docx in a fresh scratch folder; skips the test when
// the converter is missing.
class LibreOfficeDocument : public ::testing::Test {
 protected:
  void convert(const std::string& body) {
    const auto soffice = find_soffice();
    if (!soffice) GTEST_SKIP() << "soffice not installed";
    const fs::path source = dir_.path() / "doc.fodt";
    std::ofstream(source) << kFodtHead << body << kFodtTail;
    std::string log;
    ASSERT_TRUE(convert_to_docx(*soffice, dir_.path(), source, log)) << log;
    docx_ = dir_.path() / "doc.docx";
    ASSERT_TRUE(fs::exists(docx_)) << log;
  }

  OoxmlDocument parse_docx() {
    ParseOptions options;
    options.include_comments = true;
    options.include_revisions = true;
    auto parsed = parse_docx_file(docx_, options);
    EXPECT_TRUE(parsed.ok()) << parsed.error;
    return parsed.document.value_or(OoxmlDocument{});
  }

  // The same archive repacked as Flat OPC, the form that carries notes.
  OoxmlDocument parse_as_flat_opc() {
    int error = 0;
    zip_t* za = zip_open(docx_.c_str(), ZIP_RDONLY, &error);
    EXPECT_NE(za, nullptr);
    if (za == nullptr) return {};
    ooxml_test::PackageBuilder builder;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const std::string name = zip_get_name(za, i, 0);
      if (name.size() < 4 || name.substr(name.size() - 4) != ".xml") continue;
      zip_file_t* f = zip_fopen_index(za, i, 0);
      if (f == nullptr) continue;
      std::string xml;
      char buffer[8192];
      zip_int64_t n = 0;
      while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) xml.append(buffer, static_cast<size_t>(n));
      zip_fclose(f);
      if (xml.rfind("<?xml", 0) == 0) xml.erase(0, xml.find("?>") + 2);
      builder.part("/" + name, xml);
    }
    zip_close(za);
    ParseOptions options;
    options.read_notes_and_theme = true;
    auto parsed = parse_ooxml_package(builder.flat_opc(), options);
    EXPECT_TRUE(parsed.ok()) << parsed.error;
    return parsed.document.value_or(OoxmlDocument{});
  }

  ooxml_test::TempDir dir_;
  fs::path docx_;
};

std::vector<std::string> body_texts(const OoxmlDocument& doc) {
  std::vector<std::string> out;
  for (const Paragraph& p : doc.paragraphs) {
    if (!p.revision_applied_text.empty()) out.push_back(p.revision_applied_text);
  }
  return out;
}

TEST_F(LibreOfficeDocument, ParagraphsAndTable) {
  convert(
      "<text:p>第1条　目的</text:p><text:p>本契約は売買の条件を定める。</text:p>"
      "<table:table table:name=\"T1\"><table:table-column table:number-columns-repeated=\"2\"/>"
      "<table:table-row><table:table-cell><text:p>甲</text:p></table:table-cell>"
      "<table:table-cell><text:p>乙</text:p></table:table-cell></table:table-row>"
      "<table:table-row><table:table-cell><text:p>売主</text:p></table:table-cell>"
      "<table:table-cell><text:p>買主</text:p></table:table-cell></table:table-row></table:table>"
      "<text:p>以上</text:p>");
  if (IsSkipped() || HasFatalFailure()) return;
  const OoxmlDocument doc = parse_docx();
  EXPECT_EQ(body_texts(doc), (std::vector<std::string>{"第1条　目的", "本契約は売買の条件を定める。", "甲", "乙",
                                                       "売主", "買主", "以上"}));
  std::vector<std::pair<uint32_t, uint32_t>> cells;
  uint32_t row_ends = 0;
  for (const Paragraph& p : doc.paragraphs) {
    if (!p.table_cell) continue;
    if (p.table_cell->is_row_end) {
      ++row_ends;
      continue;
    }
    EXPECT_TRUE(p.with_in_table);
    EXPECT_EQ(p.table_cell->table_index, 0u);
    EXPECT_EQ(p.table_cell->grid_column_count, 2u);
    cells.emplace_back(p.table_cell->row_index, p.table_cell->grid_column);
  }
  EXPECT_EQ(cells, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(row_ends, 2u);
  ASSERT_FALSE(doc.paragraphs.empty());
  ASSERT_TRUE(doc.paragraphs.front().numbering_detection);
  EXPECT_EQ(doc.paragraphs.front().numbering_detection->numbering_type, NumberingType::Jou);
  EXPECT_EQ(doc.paragraphs.front().numbering_detection->number, 1);
}

TEST_F(LibreOfficeDocument, CommentAndTrackedChanges) {
  convert(std::string("<text:tracked-changes text:track-changes=\"true\">"
                      "<text:changed-region xml:id=\"ct1\" text:id=\"ct1\"><text:insertion>") +
          change_info("Alice") +
          "</text:insertion></text:changed-region>"
          "<text:changed-region xml:id=\"ct2\" text:id=\"ct2\"><text:deletion>" +
          change_info("Bob") +
          "<text:p>旧い文言</text:p></text:deletion></text:changed-region></text:tracked-changes>"
          "<text:p>代金は<text:change-start text:change-id=\"ct1\"/>翌月末に<text:change-end "
          "text:change-id=\"ct1\"/>支払う。</text:p>"
          "<text:p>期間は<text:change text:change-id=\"ct2\"/>一年とする。</text:p>"
          "<text:p><office:annotation office:name=\"n1\"><dc:creator>Carol</dc:creator>"
          "<dc:date>2024-05-06T07:08:09</dc:date><text:p>要確認</text:p></office:annotation>"
          "対象の文<office:annotation-end office:name=\"n1\"/>です。</text:p>");
  if (IsSkipped() || HasFatalFailure()) return;
  const OoxmlDocument doc = parse_docx();
  EXPECT_EQ(body_texts(doc),
            (std::vector<std::string>{"代金は翌月末に支払う。", "期間は一年とする。", "対象の文です。"}));
  ASSERT_GE(doc.paragraphs.size(), 2u);
  ASSERT_EQ(doc.paragraphs[1].deleted_texts.size(), 1u);
  EXPECT_EQ(doc.paragraphs[1].deleted_texts[0].text, "旧い文言");

  ASSERT_TRUE(doc.revisions);
  std::vector<std::pair<std::string, std::string>> revisions;
  for (const Revision& r : *doc.revisions) revisions.emplace_back(r.kind, r.author + ":" + r.text);
  EXPECT_EQ(revisions, (std::vector<std::pair<std::string, std::string>>{{"追加", "Alice:翌月末に"},
                                                                          {"削除", "Bob:旧い文言"}}));
  ASSERT_TRUE(doc.comments);
  ASSERT_EQ(doc.comments->size(), 1u);
  const Comment& c = doc.comments->front();
  EXPECT_EQ(c.author, "Carol");
  EXPECT_EQ(c.text, "要確認");
  ASSERT_TRUE(c.anchor);
  EXPECT_EQ(c.anchor->end_offset - c.anchor->start_offset, 4u);  // 対象の文
}

TEST_F(LibreOfficeDocument, Footnote) {
  convert(
      "<text:p>本文<text:note text:id=\"ftn1\" text:note-class=\"footnote\"><text:note-citation>1"
      "</text:note-citation><text:note-body><text:p>脚注の本文</text:p></text:note-body></text:note>の続き</text:p>");
  if (IsSkipped() || HasFatalFailure()) return;
  const OoxmlDocument doc = parse_docx();
  ASSERT_FALSE(doc.paragraphs.empty());
  EXPECT_EQ(doc.paragraphs.front().revision_applied_text, "本文\x02の続き");

  const OoxmlDocument flat = parse_as_flat_opc();
  std::vector<std::string> footnotes;
  for (const Paragraph& p : flat.paragraphs) {
    // The writer puts a tab between the note's own mark and its text.
    if (p.numbering_scope.kind == "footnote") footnotes.push_back(p.revision_applied_text);
  }
  EXPECT_EQ(footnotes, (std::vector<std::string>{"\t脚注の本文"}));
}

}  // namespace
}  // namespace ooxml_parser
