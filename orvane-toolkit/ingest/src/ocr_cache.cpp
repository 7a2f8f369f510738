/*
 * Keeps OCR results on disk, one JSON file per page, under a directory keyed by the source file's
 * path, modification time and size, so a changed file gets a fresh directory. A read decodes the
 * file into blocks and turns any decode or shape failure into a miss with a warning. A write goes
 * through a temporary file and a rename. The file also works out how many pages to OCR at once,
 * from an environment setting or from the processor count.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <variant>

#include "common/json/record.h"
#include "common/json/writer.h"
#include "common/log/log.h"
#include "kovo_fs/regular_file.h"
#include "kovo_hash/siphash.h"
#include "kovo_unicode/utf.h"
#include "file_times.h"
#include "orvane_ingest/ocr.h"

namespace orvane {
namespace {

constexpr std::string_view kLogTarget = "orvane_ingest::ocr_cache";
// Upper bound passed to read_regular_file for one page file (64 MiB).
constexpr std::uint64_t kMaxPageFileBytes = std::uint64_t{64} << 20;

void warn(const std::string& message) { kovo::log::event(kovo::log::Level::Warn, kLogTarget, message); }

// On-disk mirror of OcrBlock with bbox as a vector, so an entry of any length still decodes and
// its length can be checked afterwards.
struct OcrBlockJson {
  std::string text;
  std::vector<float> bbox;
  std::uint32_t page = 0;
  float confidence = 0;
};

const kovo::json::Record<OcrBlockJson>& json_record(kovo::json::Tag<OcrBlockJson>) {
  using kovo::json::field;
  static const kovo::json::Record<OcrBlockJson> r("OcrBlock", {
                                                                  field<&OcrBlockJson::text>("text"),
                                                                  field<&OcrBlockJson::bbox>("bbox"),
                                                                  field<&OcrBlockJson::page>("page"),
                                                                  field<&OcrBlockJson::confidence>("confidence"),
                                                              });
  return r;
}

std::filesystem::path page_file(const std::filesystem::path& dir, std::uint32_t page) {
  return dir / ("page-" + std::to_string(page) + ".json");
}

// Feeds the eight bytes of v lowest first, so the key does not depend on the host's byte order.
void feed_u64(kovo::hash::SipHasher13& h, std::uint64_t v) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  h.update(std::string_view(bytes, 8));
}

}  // namespace

std::optional<std::filesystem::path> ocr_cache_source_dir(const std::filesystem::path& root,
                                                          const std::filesystem::path& source) {
  struct stat st {};
  // Without stat there is no mtime or size to key on, so no cache directory is given.
  if (::stat(source.c_str(), &st) != 0) return std::nullopt;
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(source, ec);
  // If canonicalisation fails the path is hashed as given, so the same file reached by two names
  // may get two keys.
  if (ec) canonical = source;
  kovo::hash::SipHasher13 hasher(0, 0);
  std::uint64_t fed = 0;
  for (const auto& component : canonical) {
    const std::string part = component.string();
    // The root, "." and empty parts are skipped; the rest are hashed back to back without
    // separators, and their total length is fed afterwards, e.g. "/a/bc" feeds "a", "bc" and then
    // 3.
    if (part == "/" || part == "." || part.empty()) continue;
    hasher.update(part);
    fed += part.size();
  }
  feed_u64(hasher, fed);
  feed_u64(hasher, mtime_nanos(st));
  feed_u64(hasher, static_cast<std::uint64_t>(st.st_size));
  char key[17];
  // 16 hex digits plus the terminating NUL fill key exactly.
  std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hasher.finish()));
  return root / "ocr" / "v1" / key;
}

std::string ocr_blocks_json(const std::vector<OcrBlock>& blocks) {
  std::string out;
  kovo::json::Writer w(out);
  w.begin_array();
  for (const auto& b : blocks) {
    w.begin_object();
    w.key("text");
    w.string(b.text);
    w.key("bbox");
    w.begin_array();
    for (float v : b.bbox) w.number_f32(v);
    w.end_array();
    w.key("page");
    w.unsigned_integer(b.page);
    w.key("confidence");
    w.number_f32(b.confidence);
    w.end_object();
  }
  w.end_array();
  return out;
}

// Any failure to read the page file is a plain miss with no warning. Only a file that reads but
// does not decode, or that has a bbox whose length is not 4, is logged as corrupt. An empty array
// is a hit with no blocks.
std::optional<std::vector<OcrBlock>> read_ocr_page_cache(const std::filesystem::path& dir, std::uint32_t page) {
  const auto path = page_file(dir, page);
  auto bytes = kovo::fs::read_regular_file(path, kMaxPageFileBytes);
  if (std::holds_alternative<kovo::fs::OpenError>(bytes)) return std::nullopt;
  auto decoded = kovo::json::decode<std::vector<OcrBlockJson>>(std::get<std::string>(bytes));
  std::string problem;
  if (!decoded) problem = decoded.error().detail();
  std::vector<OcrBlock> blocks;
  if (decoded) {
    for (const auto& b : decoded.value()) {
      if (b.bbox.size() != 4) {
        // One bad block discards the whole page rather than keeping the good ones.
        problem = "invalid length " + std::to_string(b.bbox.size()) + ", expected an array of length 4";
        break;
      }
      blocks.push_back({b.text, {b.bbox[0], b.bbox[1], b.bbox[2], b.bbox[3]}, b.page, b.confidence});
    }
  }
  if (!problem.empty()) {
    warn("ocr_cache: corrupt entry " + path.string() + ": " + problem + "; will re-OCR");
    return std::nullopt;
  }
  return blocks;
}

void write_ocr_page_cache(const std::filesystem::path& dir, std::uint32_t page, const std::vector<OcrBlock>& blocks) {
  std::error_code ec;
  // Errors are only logged: a failed write leaves the page uncached, and it is OCRed again on a
  // later run.
  std::filesystem::create_directories(dir, ec);
  if (ec) return warn("ocr_cache: create_dir_all " + dir.string() + ": " + ec.message());
  const std::string json = ocr_blocks_json(blocks);
  const auto target = page_file(dir, page);
  auto tmp = target;
  // page-N.json becomes page-N.json.tmp in the same directory, so the POSIX rename replaces the
  // target in one step and a reader never finds half a file.
  tmp.replace_extension("json.tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << json;
    out.flush();
    if (!out) return warn("ocr_cache: write tmp " + tmp.string() + ": " + std::strerror(errno));
  }
  std::filesystem::rename(tmp, target, ec);
  if (ec) warn("ocr_cache: rename " + tmp.string() + " -> " + target.string() + ": " + ec.message());
}

// A valid setting is an optional "+" followed by decimal digits only, and 0 becomes 1. Anything
// else, such as "-3", " 4" or a value too large for uint64, falls back to a third of the
// processors clamped to 2..4: 12 processors give 4, 4 give 2, and an unknown count (0) gives 2.
std::size_t ocr_page_concurrency_for(const char* env_value, std::size_t processors) {
  if (env_value != nullptr && kovo::unicode::is_valid_utf8(env_value)) {
    std::string_view v(env_value);
    if (v.starts_with("+")) v.remove_prefix(1);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    const bool digits_only = !v.empty() && v.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits_only && ec == std::errc() && end == v.data() + v.size()) return n == 0 ? 1 : static_cast<std::size_t>(n);
  }
  if (processors == 0) return 2;
  return std::clamp<std::size_t>(processors / 3, 2, 4);
}

std::size_t ocr_page_concurrency() {
  // hardware_concurrency may report 0, which the fallback maps to 2.
  return ocr_page_concurrency_for(std::getenv("ORVANE_OCR_PAGE_CONCURRENCY"), std::thread::hardware_concurrency());
}

}  // namespace orvane
