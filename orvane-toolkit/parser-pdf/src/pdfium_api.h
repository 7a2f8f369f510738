// The PDFium entry points this parser calls, declared here from their
// documented names and signatures; the library itself is loaded at run time.
// Handles are opaque pointers owned by the library.
#pragma once

namespace orvane::pdfium {

using Document = void*;
using Page = void*;
using TextPage = void*;

// The file access record of FPDF_LoadCustomDocument. Its length and
// position fields are C `unsigned long` in the library's ABI: 32 bits on
// Windows, 64 here.
struct FileAccess {
  unsigned long file_length;
  // Copies `size` bytes at `position` into `buffer`; 1 on success, 0 on failure.
  int (*get_block)(void* param, unsigned long position, unsigned char* buffer, unsigned long size);
  void* param;
};

// FPDF_GetLastError codes that keep a meaning; every other value is unknown.
enum LastError : unsigned long {
  kErrorFile = 2,
  kErrorFormat = 3,
  kErrorPassword = 4,
  kErrorSecurity = 5,
  kErrorPage = 6,
};

extern "C" {
using InitLibraryFn = void (*)();
using DestroyLibraryFn = void (*)();
using LoadCustomDocumentFn = Document (*)(FileAccess* access, const char* password);
using GetLastErrorFn = unsigned long (*)();
using CloseDocumentFn = void (*)(Document document);
using GetPageCountFn = int (*)(Document document);
using LoadPageFn = Page (*)(Document document, int index);
using ClosePageFn = void (*)(Page page);
using GetPageSizeFn = float (*)(Page page);
using TextLoadPageFn = TextPage (*)(Page page);
using TextClosePageFn = void (*)(TextPage text_page);
// Fills `buffer` (UTF-16LE code units, `buffer_length` of them) with the text
// inside the rectangle; called with no buffer it gives the count needed.
using TextGetBoundedTextFn = int (*)(TextPage text_page, double left, double top, double right, double bottom,
                                     unsigned short* buffer, int buffer_length);
}

// The resolved entry points of one loaded library.
struct Api {
  InitLibraryFn init_library = nullptr;
  DestroyLibraryFn destroy_library = nullptr;
  LoadCustomDocumentFn load_custom_document = nullptr;
  GetLastErrorFn get_last_error = nullptr;
  CloseDocumentFn close_document = nullptr;
  GetPageCountFn get_page_count = nullptr;
  LoadPageFn load_page = nullptr;
  ClosePageFn close_page = nullptr;
  GetPageSizeFn get_page_width = nullptr;
  GetPageSizeFn get_page_height = nullptr;
  TextLoadPageFn text_load_page = nullptr;
  TextClosePageFn text_close_page = nullptr;
  TextGetBoundedTextFn text_get_bounded_text = nullptr;
};

}  // namespace orvane::pdfium
