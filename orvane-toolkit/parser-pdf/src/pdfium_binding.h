// One binding of the PDFium library: the loaded file, its resolved entry
// points and the library's global state, initialised on creation and
// destroyed with the object.
//
// The library has one global state per process, so at most one binding
// lives at a time: a second bind fails while one is held, instead of
// waiting for its holder to end.
//
// Thread safety: a binding is used by one thread at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/result/result.h"
#include "pdfium_api.h"

namespace orvane::pdfium {

class Binding {
 public:
  // Loads the library file, resolves every entry point of Api and calls
  // FPDF_InitLibrary; the error is the loader's text for what failed.
  static kovo::Result<std::unique_ptr<Binding>, std::string> bind(const std::filesystem::path& library);

  ~Binding();
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

  const Api& api() const { return api_; }

 private:
  Binding(void* handle, const Api& api) : handle_(handle), api_(api) {}
  void* handle_;
  Api api_;
};

}  // namespace orvane::pdfium
