/*
 * Holds the PDFium binding and one open document for the engine's thread. The first parse binds
 * the library, trying PDFIUM_LIB_PATH, then the program's folder, then provisioning. A failed bind
 * leaves the slot unbound, so the next parse tries again. A document is kept between parses and
 * reused while the file's device, inode, modification time and size stay the same, and the library
 * reads it through read_block on a duplicated descriptor. Each page's text is taken over the whole
 * page rectangle as UTF-16 and decoded strictly.
 */
#include "pdfium_slot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "kovo_fs/regular_file.h"
#include "kovo_unicode/utf.h"
#include "orvane_parser_pdf/pdfium.h"

namespace orvane::pdfium {
namespace {

namespace fs = std::filesystem;

// Page indexes are counted in 16 bits.
constexpr int kMaxPages = 65535;

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Strict UTF-16: an unpaired surrogate makes the whole text unusable.
std::optional<std::string> decode_utf16(std::u16string_view units) {
  // Validates before converting: a high surrogate must be followed by a low one, and both are
  // consumed, while a lone low surrogate fails; 0xD83D followed by 0x0041 gives nullopt.
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
  }
  return kovo::unicode::from_utf16(units);
}

// pread can return fewer bytes than asked, so this loops until size bytes are read; EINTR is
// retried, and end of file or an error returns 0. pread leaves the descriptor's file offset
// unchanged.
int read_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
  const int fd = *static_cast<const int*>(param);
  unsigned long done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    done += static_cast<unsigned long>(n);
  }
  return 1;
}

}  // namespace

// access.param points at fd inside this heap object, so the address stays valid when the
// unique_ptr holding it is moved.
struct Slot::CachedPdf {
  explicit CachedPdf(kovo::fs::File f) : file(std::move(f)), fd(file.get()) {}
  kovo::fs::File file;
  int fd;  // what read_block reads through `access.param`
  FileAccess access{};
  Document document = nullptr;
  dev_t device = 0;  // the file it reads, as fstat names it
  ino_t inode = 0;
  std::int64_t modified = 0;  // nanoseconds since 1970
  std::uint64_t size = 0;
};

LibrarySearch default_library_search() {
  LibrarySearch search;
  if (const char* value = std::getenv("PDFIUM_LIB_PATH"); value && kovo::unicode::is_valid_utf8(value))
    search.env_path = std::string(value);
  std::error_code ec;
  // On Linux /proc/self/exe links to the running program; if it cannot be read, program_dir stays
  // empty.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && program.has_parent_path()) search.program_dir = program.parent_path();
  search.provision = [] { return ensure_pdfium(); };
  return search;
}

std::string last_error_text(unsigned long code) {
  switch (code) {
    case kErrorFile:
      return "file error: the file cannot be opened or read";
    case kErrorFormat:
      return "format error: not a PDF file, or a damaged one";
    case kErrorPassword:
      return "password error: the document is password-protected";
    case kErrorSecurity:
      return "security error: unsupported security handler";
    case kErrorPage:
      return "page error: the page cannot be loaded";
    default:
      return "unknown error";
  }
}

Slot::Slot(std::function<LibrarySearch()> search) : search_(std::move(search)) {}

Slot::~Slot() {
  // CachedPdf does not close its document itself, so the document is closed here while the binding
  // is still loaded.
  drop_document();
  binding_.reset();
}

void Slot::drop_document() {
  if (cached_ && binding_) binding_->api().close_document(cached_->document);
  cached_.reset();
}

std::optional<std::string> Slot::bind() {
  // The search is rebuilt on every bind, so a retry sees the current environment. A named file
  // that fails to bind is reported without trying provisioning.
  const LibrarySearch search = search_();
  std::optional<fs::path> chosen;
  if (search.env_path && regular_file_at(*search.env_path)) chosen = fs::path(*search.env_path);
  else if (search.program_dir && regular_file_at(*search.program_dir / std::string(kPdfiumLibraryName)))
    chosen = *search.program_dir / std::string(kPdfiumLibraryName);
  if (chosen) {
    auto bound = Binding::bind(*chosen);
    if (!bound) return "pdfium unavailable (bundled " + chosen->string() + "): " + bound.error();
    binding_ = std::move(*bound);
    return std::nullopt;
  }
  if (!search.provision) return std::string("pdfium ensure: no provisioning step");
  auto provisioned = search.provision();
  if (!provisioned) return "pdfium ensure: " + provisioned.error();
  auto bound = Binding::bind(*provisioned);
  if (!bound) return "pdfium unavailable: " + bound.error();
  binding_ = std::move(*bound);
  return std::nullopt;
}

kovo::Result<std::vector<std::string>, std::string> Slot::page_texts(const kovo::fs::File& file) {
  using Fail = kovo::Err<std::string>;
  if (!binding_)
    if (auto failed = bind()) return Fail{*failed};
  const Api& api = binding_->api();

  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return Fail{std::string("stat: ") + std::strerror(errno)};
  // For example, 10 s and 5 ns give 10000000005.
  const std::int64_t modified = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  const auto size = static_cast<std::uint64_t>(st.st_size);

  if (!cached_ || cached_->device != st.st_dev || cached_->inode != st.st_ino || cached_->modified != modified ||
      cached_->size != size) {
    // The old document is closed before the new one loads; if the load fails, the slot is left
    // with no document.
    drop_document();
    // The cached document outlives the caller's descriptor: it reads
    // through a copy of its own.
    auto copy = kovo::fs::duplicate(file);
    if (auto* error = std::get_if<kovo::fs::OpenError>(&copy)) return Fail{"pdfium load: " + error->message};
    auto next = std::make_unique<CachedPdf>(std::get<kovo::fs::File>(std::move(copy)));
    next->access.file_length = static_cast<unsigned long>(size);
    next->access.get_block = read_block;
    next->access.param = &next->fd;
    next->document = api.load_custom_document(&next->access, nullptr);
    if (next->document == nullptr) return Fail{"pdfium load: " + last_error_text(api.get_last_error())};
    next->device = st.st_dev;
    next->inode = st.st_ino;
    next->modified = modified;
    next->size = size;
    cached_ = std::move(next);
  }

  std::vector<std::string> pages;
  const int count = std::min(api.get_page_count(cached_->document), kMaxPages);
  for (int index = 0; index < count; ++index) {
    Page page = api.load_page(cached_->document, index);
    // Stops at the first page that cannot load and returns the pages before it.
    if (page == nullptr) break;
    TextPage text_page = api.text_load_page(page);
    if (text_page == nullptr) {
      api.close_page(page);
      return Fail{"pdfium page text " + std::to_string(index + 1) + ": " + last_error_text(0)};
    }
    const double width = api.get_page_width(page), height = api.get_page_height(page);
    std::string text;
    // PDF space has its origin at the bottom left, so top=height and bottom=0 span the whole page;
    // a null buffer asks for the unit count.
    const int units = api.text_get_bounded_text(text_page, 0, height, width, 0, nullptr, 0);
    if (units > 0) {
      std::u16string buffer(static_cast<std::size_t>(units), u'\0');
      const int filled = api.text_get_bounded_text(text_page, 0, height, width, 0,
                                                   reinterpret_cast<unsigned short*>(buffer.data()), units);
      // Clamping keeps the resize within the buffer for any returned count; trailing NULs are then
      // trimmed.
      buffer.resize(static_cast<std::size_t>(std::clamp(filled, 0, units)));
      while (!buffer.empty() && buffer.back() == u'\0') buffer.pop_back();
      // Text that is not valid UTF-16 becomes an empty page rather than a failure.
      text = decode_utf16(buffer).value_or("");
    }
    api.text_close_page(text_page);
    api.close_page(page);
    pages.push_back(std::move(text));
  }
  return pages;
}

}  // namespace orvane::pdfium
