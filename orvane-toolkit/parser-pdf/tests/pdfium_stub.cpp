// A stand-in for the PDF engine library, built by the tests as a shared
// object that exports the entry points the binding resolves. It serves
// documents written in a small text form of its own, read through the
// binding's block-read callback:
//
//   STUBPDF                 first line, else the open fails with the format error
//   #error N                the open fails and FPDF_GetLastError gives N
//   #pagefail P             page P (1-based) cannot be loaded
//   #textfail P             the text page of page P cannot be loaded
//   #badutf16 P             page P's text ends in an unpaired surrogate
//   <page 1>\f<page 2>...   the page texts, UTF-8, after the directive lines
//
// Built with PDFIUM_STUB_BROKEN it lacks FPDFText_GetBoundedText, so binding
// it fails. pdfium_stub_counters() lets the tests see what was called.
#include <iconv.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "orvane_pdf_testing/pdfium_stub_counters.h"
#include "pdfium_api.h"

namespace {

using orvane::pdfium::FileAccess;
using orvane::testing::PdfiumStubCounters;

PdfiumStubCounters counters;
unsigned long last_error = 0;

constexpr float kWidth = 612, kHeight = 792;

struct Doc {
  std::vector<std::u16string> pages;
  std::set<int> page_fail, text_fail;
};
struct PageHandle {
  const Doc* doc;
  int index;
};

// UTF-16 never needs more code units than UTF-8 has bytes.
std::u16string utf16(const std::string& s) {
  std::u16string out(s.size(), u'\0');
  iconv_t cd = ::iconv_open("UTF-16LE", "UTF-8");
  char* in = const_cast<char*>(s.data());
  std::size_t in_left = s.size();
  char* to = reinterpret_cast<char*>(out.data());
  std::size_t out_left = out.size() * sizeof(char16_t);
  ::iconv(cd, &in, &in_left, &to, &out_left);
  ::iconv_close(cd);
  out.resize(out.size() - out_left / sizeof(char16_t));
  return out;
}

// Reads the file in small blocks, as the library does, and probes one read
// past the end, which the callback must refuse.
bool read_all(FileAccess* access, std::string& out) {
  constexpr unsigned long kStep = 7;
  for (unsigned long pos = 0; pos < access->file_length; pos += kStep) {
    const unsigned long n = std::min(kStep, access->file_length - pos);
    unsigned char buffer[kStep];
    ++counters.block_reads;
    if (access->get_block(access->param, pos, buffer, n) != 1) return false;
    out.append(reinterpret_cast<char*>(buffer), n);
  }
  unsigned char past;
  if (access->get_block(access->param, access->file_length, &past, 1) != 0) ++counters.bad_block_answers;
  return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) PdfiumStubCounters* pdfium_stub_counters() { return &counters; }

__attribute__((visibility("default"))) void FPDF_InitLibrary() { ++counters.inits; }
__attribute__((visibility("default"))) void FPDF_DestroyLibrary() { ++counters.destroys; }
__attribute__((visibility("default"))) unsigned long FPDF_GetLastError() { return last_error; }

__attribute__((visibility("default"))) void* FPDF_LoadCustomDocument(FileAccess* access, const char* password) {
  ++counters.open_calls;
  if (password != nullptr) ++counters.passwords_given;
  std::string bytes;
  if (!read_all(access, bytes)) {
    last_error = 2;
    return nullptr;
  }
  if (!bytes.starts_with("STUBPDF\n")) {
    last_error = 3;
    return nullptr;
  }
  auto doc = new Doc;
  std::size_t pos = 8;
  while (pos < bytes.size() && bytes[pos] == '#') {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    const int n = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
    if (word == "#error") {
      delete doc;
      last_error = static_cast<unsigned long>(n);
      return nullptr;
    }
    if (word == "#pagefail") doc->page_fail.insert(n);
    if (word == "#textfail") doc->text_fail.insert(n);
    if (word == "#badutf16") counters.bad_utf16_page = n;
  }
  const std::string body = pos < bytes.size() ? bytes.substr(pos) : std::string();
  for (std::size_t start = 0;;) {
    const std::size_t ff = body.find('\f', start);
    doc->pages.push_back(utf16(body.substr(start, ff == std::string::npos ? std::string::npos : ff - start)));
    if (ff == std::string::npos) break;
    start = ff + 1;
  }
  if (counters.bad_utf16_page > 0 && counters.bad_utf16_page <= static_cast<int>(doc->pages.size()))
    doc->pages[static_cast<std::size_t>(counters.bad_utf16_page - 1)].push_back(u'\xD800');
  counters.bad_utf16_page = 0;
  ++counters.documents_open;
  return doc;
}

__attribute__((visibility("default"))) void FPDF_CloseDocument(void* doc) {
  --counters.documents_open;
  delete static_cast<Doc*>(doc);
}

__attribute__((visibility("default"))) int FPDF_GetPageCount(void* doc) {
  return static_cast<int>(static_cast<Doc*>(doc)->pages.size());
}

__attribute__((visibility("default"))) void* FPDF_LoadPage(void* doc, int index) {
  auto* d = static_cast<Doc*>(doc);
  if (index < 0 || index >= static_cast<int>(d->pages.size()) || d->page_fail.count(index + 1)) return nullptr;
  ++counters.pages_open;
  ++counters.pages_loaded;
  return new PageHandle{d, index};
}

__attribute__((visibility("default"))) void FPDF_ClosePage(void* page) {
  --counters.pages_open;
  delete static_cast<PageHandle*>(page);
}

__attribute__((visibility("default"))) float FPDF_GetPageWidthF(void*) { return kWidth; }
__attribute__((visibility("default"))) float FPDF_GetPageHeightF(void*) { return kHeight; }

__attribute__((visibility("default"))) void* FPDFText_LoadPage(void* page) {
  auto* p = static_cast<PageHandle*>(page);
  if (p->doc->text_fail.count(p->index + 1)) return nullptr;
  ++counters.text_pages_open;
  return new PageHandle(*p);
}

__attribute__((visibility("default"))) void FPDFText_ClosePage(void* text_page) {
  --counters.text_pages_open;
  delete static_cast<PageHandle*>(text_page);
}

#ifndef PDFIUM_STUB_BROKEN
__attribute__((visibility("default"))) int FPDFText_GetBoundedText(void* text_page, double left, double top, double right,
                                                                   double bottom, unsigned short* buffer, int length) {
  if (left != 0 || bottom != 0 || right != kWidth || top != kHeight) {
    ++counters.bad_rectangles;
    return 0;
  }
  auto* p = static_cast<PageHandle*>(text_page);
  const std::u16string& text = p->doc->pages[static_cast<std::size_t>(p->index)];
  const int units = static_cast<int>(text.size());
  if (buffer == nullptr) return units;
  ++counters.text_fills;
  if (length != units) ++counters.bad_buffer_lengths;
  const int n = std::min(units, length);
  std::memcpy(buffer, text.data(), static_cast<std::size_t>(n) * sizeof(char16_t));
  return n;
}
#endif

}  // extern "C"
