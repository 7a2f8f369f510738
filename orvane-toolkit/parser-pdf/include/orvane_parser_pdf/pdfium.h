// The PDFium engine of parse_pdf and the step that provisions its library.
//
// The engine binds the library found at PDFIUM_LIB_PATH, else "libpdfium.so"
// beside the program, else the file the provisioning step hands out, and
// keeps the binding and the last opened document (by path, modification
// time and size) for the engine's life. The library allows one binding per
// process, so every parse of an engine runs on that engine's own thread:
// callers on other threads wait for the parses queued before theirs, never
// for a thread to end. A failed search is not remembered; the next parse
// searches again.
//
// Provisioning fetches the release archive of the pinned build into the
// per-user cache and hands out the library's path only after its SHA-256
// digest matched the pinned one, on every call. It downloads nothing until
// the release address and the digest are both configured: the server's
// start-up installs them, tests install a loopback stand-in.
//
//   orvane::set_pdfium_provisioning(orvane::pdfium_provisioning_from_environment());
//   orvane::set_pdf_engine(orvane::make_pdfium_engine());  // a fresh binding state
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result/result.h"
#include "orvane_parser_pdf/pdf.h"

namespace orvane {

inline constexpr unsigned kPdfiumBuild = 7690;
inline constexpr std::string_view kPdfiumLibraryName = "libpdfium.so";
inline constexpr std::string_view kPdfiumArchiveName = "pdfium-linux-x64.tgz";
inline constexpr std::string_view kPdfiumArchiveEntry = "lib/libpdfium.so";
// Where the public release of that build keeps its archives.
inline constexpr std::string_view kPdfiumReleaseUrl =
    "https://github.com/bblanchon/pdfium-binaries/releases/download/chromium%2F7690";

struct PdfiumProvisioning {
  // The release: the archive is fetched from release_url + "/" +
  // kPdfiumArchiveName. https, or plain http to a loopback host only.
  // Empty: nothing is downloaded.
  std::string release_url;
  // SHA-256 of the library file, 64 hexadecimal digits. Empty: no file is
  // handed out, so nothing is downloaded either.
  std::string library_sha256;
  // The PDFium cache folder; empty: the per-user cache (LOCALAPPDATA, else
  // XDG_CACHE_HOME, else ~/.cache) + "/kovo/pdfium". The library lives in its
  // "pdfium-7690" subfolder.
  std::filesystem::path cache_dir;
  std::chrono::seconds timeout{300};
};

// The settings every later provisioning uses (none configured by default).
void set_pdfium_provisioning(PdfiumProvisioning settings);
PdfiumProvisioning pdfium_provisioning();

// The release address kPdfiumReleaseUrl unless KOVO_PDFIUM_RELEASE_URL names
// another, the digest from KOVO_PDFIUM_SHA256 and the cache folder from
// KOVO_PDFIUM_CACHE_DIR (both empty when unset).
PdfiumProvisioning pdfium_provisioning_from_environment();

// The path of a library file that has just passed the digest check, or why
// there is none. Blocks for the download when the file is not cached.
kovo::Result<std::filesystem::path, std::string> ensure_pdfium();

// A new engine with its own thread and an unbound library slot.
std::shared_ptr<PdfEngine> make_pdfium_engine();

}  // namespace orvane
