/*
 * Loads the PDFium shared library with dlopen, resolves each entry point of Api and starts the
 * library's global state. A process-wide atomic flag is claimed first and released on every
 * failure path and in the destructor, so at most one binding holds the library. Teardown runs in
 * reverse order: library state, then the loaded file, then the flag.
 */
#include "pdfium_binding.h"

#include <dlfcn.h>

#include <atomic>

namespace orvane::pdfium {
namespace {

// Taken by a binding from FPDF_InitLibrary until FPDF_DestroyLibrary. A flag
// rather than a mutex: the binding may end on another thread than the one
// that made it.
std::atomic<bool> library_held{false};

std::string loader_error() {
  const char* text = ::dlerror();
  return text ? text : "unknown loader error";
}

// Clears any stale loader error first, so the message read after a failed lookup belongs to this
// name.
template <class Fn>
bool resolve(void* handle, const char* name, Fn& slot, std::string& error) {
  ::dlerror();
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    error = std::string("missing entry point ") + name + ": " + loader_error();
    return false;
  }
  slot = reinterpret_cast<Fn>(symbol);
  return true;
}

}  // namespace

kovo::Result<std::unique_ptr<Binding>, std::string> Binding::bind(const std::filesystem::path& library) {
  bool expected = false;
  if (!library_held.compare_exchange_strong(expected, true))
    return kovo::Err<std::string>{"the PDFium library is already bound by another thread"};
  // RTLD_NOW resolves the library's own symbols at load, so unresolved dependencies fail here
  // rather than at a later call.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    library_held = false;
    return kovo::Err<std::string>{loader_error()};
  }
  Api api;
  std::string error;
  // The && chain stops at the first missing name and leaves its message in error.
  const bool all = resolve(handle, "FPDF_InitLibrary", api.init_library, error) &&
                   resolve(handle, "FPDF_DestroyLibrary", api.destroy_library, error) &&
                   resolve(handle, "FPDF_LoadCustomDocument", api.load_custom_document, error) &&
                   resolve(handle, "FPDF_GetLastError", api.get_last_error, error) &&
                   resolve(handle, "FPDF_CloseDocument", api.close_document, error) &&
                   resolve(handle, "FPDF_GetPageCount", api.get_page_count, error) &&
                   resolve(handle, "FPDF_LoadPage", api.load_page, error) &&
                   resolve(handle, "FPDF_ClosePage", api.close_page, error) &&
                   resolve(handle, "FPDF_GetPageWidthF", api.get_page_width, error) &&
                   resolve(handle, "FPDF_GetPageHeightF", api.get_page_height, error) &&
                   resolve(handle, "FPDFText_LoadPage", api.text_load_page, error) &&
                   resolve(handle, "FPDFText_ClosePage", api.text_close_page, error) &&
                   resolve(handle, "FPDFText_GetBoundedText", api.text_get_bounded_text, error);
  if (!all) {
    ::dlclose(handle);
    library_held = false;
    return kovo::Err<std::string>{error};
  }
  api.init_library();
  return std::unique_ptr<Binding>(new Binding(handle, api));
}

Binding::~Binding() {
  api_.destroy_library();
  ::dlclose(handle_);
  // Released last, so a new bind cannot start while the old library is still loaded.
  library_held = false;
}

}  // namespace orvane::pdfium
