/*
 * Turns a Box file into a local temporary file that the indexer can parse. DownloadFetcher copies
 * the file's bytes. ExtractedTextFetcher asks Box for an "extracted_text" representation, polls it
 * while it is pending and writes the text out, falling back to the plain download when the
 * representation is unavailable or unsuitable. Each success hands back a BoxTempFile whose
 * destructor removes the file, so the caller controls how long it exists. Box client errors are
 * mapped by to_box_fetch_error into the few kinds the indexer acts on, and everything else is
 * carried as Other with its text.
 */
#include "doc_similarity/box_fetcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "kovo_unicode/utf.h"

namespace doc_similarity {
namespace fs = std::filesystem;

// Only Other carries the client's message; the status kinds use fixed wording.
std::string BoxFetchError::show() const {
  switch (kind) {
    case Kind::NotFound: return "box file not found (404)";
    case Kind::Forbidden: return "box file forbidden (403)";
    case Kind::RateLimited: return "box rate limited (429)";
    case Kind::Unauthorized: return "box unauthorized (401)";
    case Kind::RepresentationPending: return "box representation stayed pending beyond the poll budget";
    case Kind::Other: return "box fetch failed: " + message;
  }
  // Reached only if kind holds a value outside the listed enumerators.
  return message;
}

// The error_code overload keeps the destructor from throwing, so a missing or busy file is left
// without any report.
BoxTempFile::~BoxTempFile() {
  std::error_code ec;
  fs::remove(path_, ec);
}

// Builds a unique empty file in the system temp directory that keeps the source name's extension,
// so suffix-based format detection still works: "report.PDF" gives a name like
// kovo-box-Ab3xY9.PDF. Only the final path component of the name is used, so directory parts never
// reach the pattern.
kovo::Result<std::unique_ptr<BoxTempFile>, std::string> create_box_temp_file(std::string_view name) {
  std::string suffix;
  const fs::path file = fs::path(std::string(name)).filename();
  const std::string component = file.native();
  // Names with no dot, names whose only dot is first such as ".bashrc", and ".." get no suffix; an
  // extension that is not valid UTF-8 is dropped too.
  if (!component.empty() && component != "..") {
    const std::size_t dot = component.rfind('.');
    if (dot != std::string::npos && dot != 0) {
      const std::string ext = component.substr(dot + 1);
      if (kovo::unicode::is_valid_utf8(ext)) suffix = "." + ext;
    }
  }
  std::error_code ec;
  const fs::path dir = fs::temp_directory_path(ec);
  if (ec) return "create temp file: " + ec.message();
  // mkstemps draws the six characters from [A-Za-z0-9], creates the file
  // with O_EXCL (retrying on a clash) and mode 0600.
  std::string pattern = (dir / ("kovo-box-XXXXXX" + suffix)).native();
  // The second argument tells mkstemps how many trailing characters are the fixed suffix, so the
  // six X characters are found just before it.
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return "create temp file: " + std::string(std::strerror(errno));
  ::close(fd);
  return std::make_unique<BoxTempFile>(fs::path(pattern));
}

// Only API errors that carry a status get a specific kind, and a 429 keeps the server's
// retry-after seconds. Transport errors, parse errors and any other status become Other with the
// error's text.
BoxFetchError to_box_fetch_error(const kovo::box::BoxError& error) {
  using Kind = BoxFetchError::Kind;
  if (error.kind == kovo::box::BoxErrorKind::kApi && error.api) {
    switch (error.api->status) {
      case 404: return {Kind::NotFound, std::nullopt, {}};
      case 403: return {Kind::Forbidden, std::nullopt, {}};
      case 429: return {Kind::RateLimited, error.api->retry_after_secs, {}};
      case 401: return {Kind::Unauthorized, std::nullopt, {}};
      default: break;
    }
  }
  return {Kind::Other, std::nullopt, error.to_string()};
}

// The temp file is created first so the download has a target. On a failed download the unique_ptr
// leaves scope and the partial file is removed.
kovo::Result<std::unique_ptr<BoxTempFile>, BoxFetchError> DownloadFetcher::fetch(const kovo::box::BoxClient& client,
                                                                                 const std::string& file_id,
                                                                                 const std::string& file_name) {
  auto created = create_box_temp_file(file_name);
  if (!created.ok()) return BoxFetchError{BoxFetchError::Kind::Other, std::nullopt, created.error()};
  auto temp = std::move(created).value();
  auto downloaded = client.file().download_file_to_path(file_id, temp->path());
  if (!downloaded) return to_box_fetch_error(downloaded.error());  // temp deletes its file
  return temp;
}

// A null Sleep is replaced by a real thread sleep, so a test can pass a recording function and run
// without waiting.
ExtractedTextFetcher::ExtractedTextFetcher(std::chrono::milliseconds initial_delay, std::chrono::milliseconds max_delay,
                                           std::uint32_t max_attempts, Sleep sleep)
    : initial_delay_(initial_delay), max_delay_(max_delay), max_attempts_(max_attempts), sleep_(std::move(sleep)) {
  if (!sleep_) sleep_ = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

// While the representation is pending, polls its info URL with doubling delays. With initial 500
// ms, max 4000 ms and max_attempts 4, it sleeps 500, 1000, 2000 and 4000 ms, and a fifth pending
// answer ends with RepresentationPending. A pending entry with no info URL, or a final state that
// is not ready or has no URL template, falls back to the plain download.
kovo::Result<std::unique_ptr<BoxTempFile>, BoxFetchError> ExtractedTextFetcher::fetch(
    const kovo::box::BoxClient& client, const std::string& file_id, const std::string& file_name) {
  using kovo::box::RepresentationState;
  auto download = [&] { return DownloadFetcher{}.fetch(client, file_id, file_name); };
  const auto reps = client.representation();
  auto info = reps.get_representation_info(file_id, "extracted_text");
  if (!info) {
    // An invalid response is treated as "no representation offered" and not as a failure; other
    // errors are mapped and returned.
    if (info.error().kind == kovo::box::BoxErrorKind::kInvalidResponse) return download();
    return to_box_fetch_error(info.error());
  }
  kovo::box::BoxRepresentationInfo entry = info.value();
  std::uint32_t attempts = 0;
  std::chrono::milliseconds delay = initial_delay_;
  while (entry.state == RepresentationState::kPending) {
    if (attempts >= max_attempts_) return BoxFetchError{BoxFetchError::Kind::RepresentationPending, std::nullopt, {}};
    if (!entry.info_url) return download();
    sleep_(delay);
    // Doubling is capped at max_delay_, so later waits stay at the cap.
    delay = std::min(delay * 2, max_delay_);
    ++attempts;
    auto refreshed = reps.refresh_representation_state(*entry.info_url);
    if (!refreshed) return to_box_fetch_error(refreshed.error());
    entry = refreshed.value();
  }
  // Covers failed or other non-ready states, and ready entries that lack a URL template.
  if (entry.state != RepresentationState::kReady || !entry.url_template) return download();
  auto text = reps.download_representation(*entry.url_template);
  if (!text) return to_box_fetch_error(text.error());
  // The fixed name gives the file a .txt suffix, so the parser reads it as plain text whatever the
  // source file's type.
  auto created = create_box_temp_file("extracted.txt");
  if (!created.ok()) return BoxFetchError{BoxFetchError::Kind::Other, std::nullopt, created.error()};
  auto temp = std::move(created).value();
  std::ofstream out(temp->path(), std::ios::binary | std::ios::trunc);
  out << text.value();
  out.flush();
  // Checking the stream after the flush catches errors from both the write and the flush; on error
  // the temp file is removed as it leaves scope.
  if (!out) return BoxFetchError{BoxFetchError::Kind::Other, std::nullopt, "write temp: " + std::string(std::strerror(errno))};
  return temp;
}

}  // namespace doc_similarity
