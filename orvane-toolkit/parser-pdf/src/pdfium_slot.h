// The PDFium state of the one thread that runs an engine's parses: unbound,
// bound, or bound with the last opened document. Binding and document live
// until the slot is destroyed; a failed search or open leaves the slot as
// the failure found it, so the next parse tries again.
//
// Thread safety: a slot is used and destroyed by one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result/result.h"
#include "kovo_fs/regular_file.h"
#include "pdfium_binding.h"

namespace orvane::pdfium {

// Where a search for the library looks, in order.
struct LibrarySearch {
  std::optional<std::string> env_path;            // PDFIUM_LIB_PATH, when valid Unicode
  std::optional<std::filesystem::path> program_dir;  // the running program's folder
  std::function<kovo::Result<std::filesystem::path, std::string>()> provision;
};

// The environment, /proc/self/exe and ensure_pdfium.
LibrarySearch default_library_search();

// The texts of FPDF_GetLastError's codes.
std::string last_error_text(unsigned long code);

class Slot {
 public:
  explicit Slot(std::function<LibrarySearch()> search);
  ~Slot();
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  // One text per page from the first page up to the first page the library
  // cannot load, or the failure message.
  kovo::Result<std::vector<std::string>, std::string> page_texts(const kovo::fs::File& file);

  bool bound() const { return binding_ != nullptr; }
  bool has_document() const { return cached_ != nullptr; }

 private:
  struct CachedPdf;
  std::optional<std::string> bind();
  void drop_document();

  std::function<LibrarySearch()> search_;
  std::unique_ptr<Binding> binding_;
  std::unique_ptr<CachedPdf> cached_;
};

}  // namespace orvane::pdfium
