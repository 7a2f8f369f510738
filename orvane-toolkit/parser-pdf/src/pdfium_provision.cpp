/*
 * Yields a path to a PDFium library whose SHA-256 matches a pinned digest. An existing path named
 * by PDFIUM_LIB_PATH is used as it is. Otherwise the library is looked for in a build-numbered
 * cache folder; when it is absent, it is downloaded as a gzip tar archive, unpacked, checked and
 * written in place. The cached file is read and hashed again on every call. Settings live under a
 * mutex and come from set_pdfium_provisioning or from the environment.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/http_client/transfer.h"
#include "common/url/url.h"
#include "kovo_fs/regular_file.h"
#include "kovo_fs/replace_file.h"
#include "kovo_hash/sha256.h"
#include "kovo_unicode/utf.h"
#include "orvane_parser_pdf/pdfium.h"
#include "tar_gzip.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Both caps are 256 MiB.
constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{256} << 20;
constexpr std::uint64_t kMaxLibraryBytes = std::uint64_t{256} << 20;
constexpr std::chrono::seconds kConnectTimeout{30};
constexpr std::chrono::seconds kStallTimeout{60};

std::mutex settings_mu;
PdfiumProvisioning settings;

// An unset variable, or one whose value is not valid UTF-8, counts as absent.
std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !kovo::unicode::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::string non_empty_env(const char* name) { return unicode_env(name).value_or(""); }

// Tries LOCALAPPDATA, XDG_CACHE_HOME, then HOME/.cache, then the temporary directory; with only
// HOME=/home/u set this gives /home/u/.cache/kovo/pdfium.
fs::path default_cache_dir() {
  std::string base = non_empty_env("LOCALAPPDATA");
  if (base.empty()) base = non_empty_env("XDG_CACHE_HOME");
  if (base.empty()) {
    const std::string home = non_empty_env("HOME");
    base = home.empty() ? fs::temp_directory_path().string() : home + "/.cache";
  }
  return fs::path(base) / "kovo" / "pdfium";
}

struct Collect final : kovo::http::TransferHandler {
  std::string body;
  bool too_large = false;
  // Refuses a piece that would pass the archive limit and returns false to stop the transfer;
  // too_large records why.
  bool on_body(std::string_view piece) override {
    if (body.size() + piece.size() > kMaxArchiveBytes) {
      too_large = true;
      return false;
    }
    body.append(piece);
    return true;
  }
};

kovo::Result<std::string, std::string> download(const std::string& url, std::chrono::seconds timeout) {
  if (!kovo::url::is_https_or_loopback_http(url))
    return kovo::Err<std::string>{"release address must be https (plain http only to a loopback host): " + url};
  kovo::http::Easy easy;
  if (!easy.valid()) return kovo::Err<std::string>{"cannot start a transfer"};
  kovo::http::TransferRequest request;
  request.url = url;
  request.follow = kovo::http::AutoRedirects{10, "https"};
  request.connect_timeout = kConnectTimeout;
  request.total_timeout = timeout;
  request.stall_timeout = kStallTimeout;
  Collect sink;
  const kovo::http::TransferOutcome done = easy.perform(request, sink);
  // Checked before done.ok(), so a transfer stopped by the sink reports the size limit whatever
  // else the outcome says.
  if (sink.too_large) return kovo::Err<std::string>{"download of " + url + " exceeds the archive size limit"};
  if (!done.ok()) return kovo::Err<std::string>{"download of " + url + " failed: " + done.detail};
  // Only 2xx statuses are accepted; for a 404 the body is dropped.
  if (done.status < 200 || done.status > 299)
    return kovo::Err<std::string>{"download of " + url + " failed: HTTP status " + std::to_string(done.status)};
  return std::move(sink.body);
}

std::string hex_digest_of(std::string_view bytes) { return kovo::hash::to_hex(kovo::hash::sha256(bytes)); }

// Written under a name of this process and thread, flushed and renamed, so
// that a reader never sees half a library and two writers never share a file.
std::optional<std::string> install(const fs::path& target, std::string_view bytes) {
  // For target lib.so in process 1234 this is lib.so.part-1234- followed by a hash of the thread
  // id.
  const fs::path part = target.string() + ".part-" + std::to_string(::getpid()) + "-" +
                        std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
  if (auto error = kovo::fs::replace_file(target, bytes, part)) {
    std::error_code ignored;
    // The part file is removed on failure, ignoring any error from the removal.
    fs::remove(part, ignored);
    return "cannot write " + target.string() + ": " + error->message;
  }
  return std::nullopt;
}

std::string lower(std::string text) { return kovo::unicode::to_ascii_lower(text); }

}  // namespace

void set_pdfium_provisioning(PdfiumProvisioning next) {
  std::lock_guard lock(settings_mu);
  settings = std::move(next);
}

PdfiumProvisioning pdfium_provisioning() {
  std::lock_guard lock(settings_mu);
  return settings;
}

// An unset digest or cache directory stays empty: an empty digest makes ensure_pdfium fail, and an
// empty cache directory selects default_cache_dir.
PdfiumProvisioning pdfium_provisioning_from_environment() {
  PdfiumProvisioning out;
  out.release_url = non_empty_env("KOVO_PDFIUM_RELEASE_URL");
  if (out.release_url.empty()) out.release_url = std::string(kPdfiumReleaseUrl);
  out.library_sha256 = non_empty_env("KOVO_PDFIUM_SHA256");
  out.cache_dir = non_empty_env("KOVO_PDFIUM_CACHE_DIR");
  return out;
}

kovo::Result<fs::path, std::string> ensure_pdfium() {
  if (auto named = unicode_env("PDFIUM_LIB_PATH")) {
    std::error_code ec;
    // An existing named path is returned without a digest check.
    if (fs::exists(*named, ec)) return fs::path(*named);
    std::fprintf(stderr, "PDFIUM_LIB_PATH %s not found; downloading pdfium-%u\n", named->c_str(), kPdfiumBuild);
  }
  const PdfiumProvisioning s = pdfium_provisioning();
  // Lowercased first, so a digest given in uppercase hex also passes the 64-hex-digit check.
  const std::string pinned = lower(s.library_sha256);
  if (pinned.size() != 64 || pinned.find_first_not_of("0123456789abcdef") != std::string::npos)
    return kovo::Err<std::string>{"no SHA-256 digest pinned for pdfium-" + std::to_string(kPdfiumBuild)};
  // One folder per build number keeps libraries of different builds apart.
  const fs::path folder = (s.cache_dir.empty() ? default_cache_dir() : s.cache_dir) /
                          ("pdfium-" + std::to_string(kPdfiumBuild));
  const fs::path library = folder / std::string(kPdfiumLibraryName);
  std::error_code ec;
  if (!fs::is_regular_file(library, ec)) {
    if (s.release_url.empty()) return kovo::Err<std::string>{"no release address configured"};
    fs::create_directories(folder, ec);
    if (ec) return kovo::Err<std::string>{"cannot create " + folder.string() + ": " + ec.message()};
    std::string url = s.release_url;
    while (url.ends_with('/')) url.pop_back();
    auto archive = download(url + "/" + std::string(kPdfiumArchiveName), s.timeout);
    if (!archive) return archive.take_error();
    auto entry = read_tgz_entry(*archive, kPdfiumArchiveEntry);
    // The error case is a damaged archive; an empty optional means the archive has no such entry.
    if (!entry) return kovo::Err<std::string>{"Unpack failed: " + entry.error()};
    if (!*entry) return kovo::Err<std::string>{"Library '" + std::string(kPdfiumArchiveEntry) + "' not found in archive"};
    // A download that does not match never enters the cache.
    if (const std::string got = hex_digest_of(**entry); got != pinned)
      return kovo::Err<std::string>{"SHA-256 mismatch for the downloaded " + std::string(kPdfiumArchiveEntry) +
                                    ": expected " + pinned + ", got " + got};
    if (auto failed = install(library, **entry)) return kovo::Err<std::string>{*failed};
  }
  // Also reached after a fresh install, so the file on disk, not just the downloaded bytes, is
  // hashed before its path is returned.
  auto bytes = kovo::fs::read_regular_file(library, kMaxLibraryBytes);
  if (auto* error = std::get_if<kovo::fs::OpenError>(&bytes))
    return kovo::Err<std::string>{"cannot read " + library.string() + ": " + error->message};
  if (const std::string got = hex_digest_of(std::get<std::string>(bytes)); got != pinned)
    return kovo::Err<std::string>{"SHA-256 mismatch for " + library.string() + ": expected " + pinned + ", got " + got};
  return library;
}

}  // namespace orvane
