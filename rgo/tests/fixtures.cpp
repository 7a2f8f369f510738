/*
 * Support code for the rgo tests. `TempDir` makes a folder with mkdtemp and removes it recursively
 * on destruction. `make_zip` builds an archive in a libzip memory buffer and reads the finished
 * bytes back. The package builders wrap XML in minimal docx, xlsx and pptx archives; the docx and
 * xlsx ones add a part whose text the tests expect never to be read. `set_mtime` sets file times
 * for time-filter tests.
 */
#include "fixtures.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace rgo_test {

TempDir::TempDir() {
  // mkdtemp rewrites the XXXXXX in place, so the template must be a mutable string.
  std::string templ = (std::filesystem::temp_directory_path() / "rgo-test-XXXXXX").string();
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

// The error_code overload keeps the destructor from throwing when removal fails.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// An existing file is truncated and overwritten. A failed write throws rather than leaving a short
// file for the test.
std::filesystem::path TempDir::write(const std::string& relative, const std::string& bytes) const {
  const auto full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("write failed: " + full.string());
  return full;
}

std::filesystem::path TempDir::mkdir(const std::string& relative) const {
  const auto full = path_ / relative;
  std::filesystem::create_directories(full);
  return full;
}

// `zip_source_keep` holds an extra reference so the buffer survives `zip_close`, and the finished
// archive can then be read back from it in 4096-byte chunks. ZIP_TRUNCATE starts from an empty
// archive.
std::string make_zip(const ZipEntries& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::runtime_error("zip buffer");
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip open");
  for (const auto& [name, contents] : entries) {
    // libzip copies nothing until close, so the data must outlive the archive.
    zip_source_t* src = zip_source_buffer(archive, contents.data(), contents.size(), 0);
    if (!src || zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      throw std::runtime_error("zip add");
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip close");
  std::string out;
  if (zip_source_open(buffer) == 0) {
    char chunk[4096];
    zip_int64_t n;
    while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(n));
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return out;
}

namespace {

// Only &, < and > are escaped, which is enough for element text; quotes pass through.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// The declaration ends in CRLF, as generated packages commonly do.
const char* kXmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

}  // namespace

std::string docx_with_body(const std::string& body_xml) {
  const std::string document =
      std::string(kXmlDecl) +
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body>" + body_xml + "</w:body></w:document>";
  // The footnote text "footnote" appears in no ReadText expectation.
  return make_zip({{"[Content_Types].xml", std::string(kXmlDecl) + "<Types/>"},
                   {"word/document.xml", document},
                   {"word/footnotes.xml", std::string(kXmlDecl) +
                                              "<w:footnotes xmlns:w=\"w\"><w:p><w:r><w:t>footnote</w:t>"
                                              "</w:r></w:p></w:footnotes>"}});
}

std::string docx_with_paragraphs(const std::vector<std::string>& paragraphs) {
  std::string body;
  for (const auto& p : paragraphs) body += "<w:p><w:r><w:t>" + escape(p) + "</w:t></w:r></w:p>";
  return docx_with_body(body);
}

std::string xlsx_with_shared_strings(const std::vector<std::string>& strings) {
  std::string sst = std::string(kXmlDecl) +
                    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (const auto& s : strings) sst += "<si><t>" + escape(s) + "</t></si>";
  sst += "</sst>";
  // The workbook text "not read" must not appear in the extracted text.
  return make_zip({{"[Content_Types].xml", std::string(kXmlDecl) + "<Types/>"},
                   {"xl/workbook.xml", std::string(kXmlDecl) + "<workbook><t>not read</t></workbook>"},
                   {"xl/sharedStrings.xml", sst}});
}

std::string pptx_with_paragraphs(const std::vector<std::string>& paragraphs) {
  std::string slide = std::string(kXmlDecl) +
                      "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><p:cSld><p:spTree><p:sp><p:txBody>";
  for (const auto& p : paragraphs) slide += "<a:p><a:r><a:t>" + escape(p) + "</a:t></a:r></a:p>";
  slide += "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
  return make_zip({{"[Content_Types].xml", std::string(kXmlDecl) + "<Types/>"},
                   {"ppt/slides/slide1.xml", slide}});
}

// Both access and modification times are set to the same whole second; a failure throws.
void set_mtime(const std::filesystem::path& path, long long seconds) {
  struct timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  if (::utimes(path.c_str(), times) != 0) throw std::runtime_error("utimes failed");
}

}  // namespace rgo_test
