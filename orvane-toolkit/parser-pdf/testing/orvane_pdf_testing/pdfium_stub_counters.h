// Test support: what the stand-in PDF engine library (tests/pdfium_stub.cpp)
// counts, read by the tests through its exported pdfium_stub_counters().
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

namespace orvane::testing {

struct PdfiumStubCounters {
  int inits = 0, destroys = 0;
  int open_calls = 0, passwords_given = 0, documents_open = 0;
  int block_reads = 0, bad_block_answers = 0;
  int pages_loaded = 0, pages_open = 0, text_pages_open = 0, text_fills = 0;
  int bad_rectangles = 0, bad_buffer_lengths = 0;
  int bad_utf16_page = 0;
};

// The counters of the stub at `library`, loaded (or shared) for the process.
inline PdfiumStubCounters* pdfium_stub_counters(const std::string& library) {
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  using Fn = PdfiumStubCounters* (*)();
  auto fn = reinterpret_cast<Fn>(::dlsym(handle, "pdfium_stub_counters"));
  return fn ? fn() : nullptr;
}

// A document in the stub's own form: directive lines, then the pages.
inline std::string stub_document(const std::vector<std::string>& pages, const std::string& directives = "") {
  std::string out = "STUBPDF\n" + directives;
  for (std::size_t i = 0; i < pages.size(); ++i) out += (i ? "\f" : "") + pages[i];
  return out;
}

}  // namespace orvane::testing
