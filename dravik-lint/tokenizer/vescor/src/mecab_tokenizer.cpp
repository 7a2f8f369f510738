/*
 * Maps a compiled dictionary file into memory and wraps the analyser so that text with ASCII white
 * space can be cut into dravik_shared tokens. SharedDictionary::open may rewrite one file name,
 * then from_fd maps the file read-only, loads a Dictionary that reads the mapping in place, and
 * drops pages once the load has read them; Impl holds both and tears them down in order.
 * MecabTokenizer::tokenize strips white space into normalized_, runs the Worker on it, and maps
 * each span back to byte offsets in the caller's text through start_map_ and end_map_. It then
 * builds tokens whose features and surfaces are cached per word id in word_cache_.
 */
#include "vescor/mecab_tokenizer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>

#include "char_units.h"
#include "kovo_unicode/utf.h"
#include "kovo_unicode/utf8_step.h"

namespace vescor {
namespace {

using kovo::unicode::count_code_points;

// Number of fields every split feature list ends with: longer texts are cut after the ninth field,
// and shorter ones are padded with "*".
constexpr std::size_t FEATURE_FIELDS = 9;

// Tab, line feed, form feed, carriage return and space. Every byte of a multi-byte UTF-8 character
// is 0x80 or above, so such bytes never match.
bool is_ascii_space(unsigned char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

bool contains_space(std::string_view s) {
  for (unsigned char c : s)
    if (is_ascii_space(c)) return true;
  return false;
}

// Splits a comma-separated feature text into exactly FEATURE_FIELDS strings. Text that is not
// valid UTF-8 gives one empty field followed by eight "*". Example: "名詞,一般" gives those two fields
// and seven "*"; a twelve-field text keeps its first nine fields and drops the rest.
dravik_shared::FeatureList split_features(std::string_view text) {
  auto list = std::make_shared<std::vector<std::string>>();
  list->reserve(FEATURE_FIELDS);
  if (!kovo::unicode::is_valid_utf8(text)) {
    list->emplace_back();
  } else {
    for (;;) {
      if (list->size() == FEATURE_FIELDS) break;
      const std::size_t comma = text.find(',');
      list->emplace_back(text.substr(0, comma));
      if (comma == std::string_view::npos) break;
      text.remove_prefix(comma + 1);
    }
  }
  while (list->size() < FEATURE_FIELDS) list->emplace_back("*");
  return list;
}

dravik_shared::TokenizerError tokenize_error(const VescorError& e) {
  return dravik_shared::TokenizerError::tokenize_error(e.display_text());
}

// Drops pages of the dictionary mapping that the reader has finished with.
// Only for the mapping made below: private, read-only and never written, so
// a dropped page holds nothing but the file's bytes, which the next read
// faults back in from the page cache.
void drop_mapped_pages(void*, const unsigned char* from, std::size_t length) {
  const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
  // Rounds the start up and the end down to page boundaries, so only pages lying wholly inside the
  // range are dropped and the partial pages at either edge stay. Example with 4096-byte pages:
  // from 0x1010 and length 0x3000 give begin 0x2000 and end 0x4000, so two pages are dropped. A
  // range shorter than a page drops nothing.
  const std::uintptr_t begin = (std::uintptr_t(from) + page - 1) & ~(page - 1);
  const std::uintptr_t end = (std::uintptr_t(from) + length) & ~(page - 1);
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace

// Owns the mapping and the Dictionary built on it. Impl is created by make_shared in from_fd, so
// the Dictionary's address stays fixed while handles to it are moved.
struct SharedDictionary::Impl {
  // Stays null for an empty file, and then nothing is unmapped.
  void* map = nullptr;
  std::size_t len = 0;
  // Reads the mapping, so it is reset before the unmapping.
  std::optional<Dictionary> dict;
  ~Impl() {
    dict.reset();
    if (map != nullptr) ::munmap(map, len);
  }
};

VescorResult<SharedDictionary> SharedDictionary::from_fd(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return VescorError::io(std::error_code(errno, std::generic_category()));
  // Only regular files are mapped; a directory, pipe or device is refused with invalid_argument.
  if (!S_ISREG(st.st_mode)) return VescorError::io(std::make_error_code(std::errc::invalid_argument));
  // The size must fit a signed 64-bit length before it is cast to size_t.
  if (std::uint64_t(st.st_size) > std::uint64_t(INT64_MAX))
    return VescorError::io_invalid_data("memory map length overflows isize");
  auto impl = std::make_shared<Impl>();
  impl->len = std::size_t(st.st_size);
  // An empty file is not mapped, because mmap refuses a zero length; the load then sees an empty
  // span.
  if (impl->len != 0) {
    // Read-only and private: this process never writes the file's pages.
    // Loading reads the image once from start to end, so the kernel is asked
    // to read ahead; the pages are not populated into the mapping, and the
    // reader drops what it has finished with: the mapping then holds only
    // the pages that analyses touch.
    void* m = ::mmap(nullptr, impl->len, PROT_READ, MAP_PRIVATE, fd, 0);
    if (m == MAP_FAILED) return VescorError::io(std::error_code(errno, std::generic_category()));
    impl->map = m;
    ::madvise(m, impl->len, MADV_WILLNEED);
  }
  // For the empty file this avoids a span over a null pointer: a static byte gives a non-null
  // pointer with length zero.
  static const std::uint8_t empty = 0;
  const auto* bytes = impl->map ? static_cast<const std::uint8_t*>(impl->map) : &empty;
  // The reader is given page dropping only when there is a mapping to drop pages from.
  auto loaded = Dictionary::borrow(std::span<const std::uint8_t>(bytes, impl->len),
                                   impl->map ? ScanRelease{drop_mapped_pages, nullptr} : ScanRelease{});
  // On a failed load impl is released here, and its destructor unmaps the file.
  if (!loaded) return loaded.take_error();
  impl->dict.emplace(std::move(loaded).value());
  // The load's checks read the tables in place; their pages go the same way.
  if (impl->map != nullptr) drop_mapped_pages(nullptr, static_cast<const unsigned char*>(impl->map), impl->len);
  return SharedDictionary(std::move(impl));
}

VescorResult<SharedDictionary> SharedDictionary::open(const std::string& path) {
  std::string p = path;
  const std::size_t slash = p.find_last_of('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
  // A path whose last component is system.dic.zst is redirected to vescor-ipadic.dic in the same
  // directory. For example, "/d/system.dic.zst" becomes "/d/vescor-ipadic.dic" and a bare
  // "system.dic.zst" becomes "vescor-ipadic.dic". Other paths are opened as given.
  if (name == "system.dic.zst") p = p.substr(0, p.size() - name.size()) + "vescor-ipadic.dic";
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return VescorError::io(std::error_code(errno, std::generic_category()));
  // The descriptor is closed whether or not loading succeeded, because an established mapping does
  // not need it to stay open.
  auto r = from_fd(fd);
  ::close(fd);
  return r;
}

// Returns null when there is no Impl or no loaded Dictionary.
const Dictionary* SharedDictionary::engine() const { return impl_ && impl_->dict ? &*impl_->dict : nullptr; }
std::size_t SharedDictionary::mapped_bytes() const { return impl_ ? impl_->len : 0; }

MecabTokenizer::MecabTokenizer(Worker worker, SharedDictionary dictionary)
    : dictionary_(std::move(dictionary)), worker_(std::move(worker)) {}

MecabTokenizer::~MecabTokenizer() = default;

VescorResult<std::unique_ptr<MecabTokenizer>> MecabTokenizer::from_dictionary(SharedDictionary dictionary) {
  const Dictionary* engine = dictionary.engine();
  if (engine == nullptr) return VescorError::tokenization("tokenizer is null");
  // The worker gets a reference into the heap-held Impl, so moving the dictionary handle into the
  // tokenizer afterwards leaves that reference valid.
  return std::unique_ptr<MecabTokenizer>(new MecabTokenizer(Worker(*engine), std::move(dictionary)));
}

dravik_shared::TokenizeResult MecabTokenizer::tokenize(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const bool has_space = contains_space(text);
  std::string_view analysed = text;
  // Only text with white space is rewritten. Otherwise the analyser reads the caller's text
  // directly and its spans need no remapping.
  if (has_space) {
    normalized_.clear();
    // For each byte offset i of normalized_, start_map_[i] is the original offset where a token
    // starting at i begins, and end_map_[i] is where a token ending at i ends. Example "a b":
    // normalized_ is "ab", start_map_ is [0,2,3] and end_map_ is [0,1,3], so span 1..2 maps to
    // 2..3 and span 0..2 maps to 0..3.
    start_map_.assign(1, 0);
    end_map_.assign(1, 0);
    for (std::size_t x = 0; x < text.size();) {
      // The length is clipped to the bytes left, so a truncated sequence at the end is copied as
      // it stands.
      const std::size_t n = std::min<std::size_t>(char_len(in[x]), text.size() - x);
      if (n == 1 && is_ascii_space(in[x])) {
        ++x;
        continue;
      }
      normalized_.append(text.substr(x, n));
      // Overwrites the entry left by the previous character, which moves a token start past any
      // spaces just skipped.
      start_map_.back() = x;
      for (std::size_t k = 1; k <= n; ++k) {
        start_map_.push_back(x + k);
        end_map_.push_back(x + k);
      }
      x += n;
    }
    analysed = normalized_;
  }
  const auto analysis = worker_.tokenize(analysed);
  if (!analysis) return tokenize_error(analysis.error());
  const std::span<const TokenSpan> spans = analysis.value();

  std::vector<dravik_shared::Token> out;
  out.reserve(spans.size());
  std::size_t running_chars = 0;
  std::size_t running_pos = 0;
  for (const TokenSpan& span : spans) {
    std::size_t s = span.start, e = span.end;
    // The engine's spans are trusted only as far as they keep to the text.
    if (s > e || e > analysed.size()) {
      return dravik_shared::TokenizerError::tokenize_error(
          "tokenization failed: the analyser returned a span outside the text");
    }
    // The bounds were checked against the analysed text, and both maps hold analysed.size()+1
    // entries, so these lookups stay in range.
    if (has_space) {
      s = start_map_[s];
      e = end_map_[e];
    }
    // After remapping, an empty span at a position followed by spaces maps to s > e and is refused
    // here as well.
    if (s < running_pos || s > e) {
      return dravik_shared::TokenizerError::tokenize_error(
          "tokenization failed: the analyser returned overlapping spans");
    }
    // Character offsets grow incrementally. Only the code points between the previous token's end
    // and this start are counted, spaces included, so the counting work stays linear in the text.
    const std::size_t char_offset = running_chars + count_code_points(text.substr(running_pos, s - running_pos));
    const std::string_view piece = text.substr(s, e - s);
    const std::uint32_t raw = span.word_id;
    const bool unknown = span.unknown();
    // The token's word drops the unknown bit; whether the word is unknown is carried in flag
    // instead.
    const std::uint64_t word = raw & ~kUnknownWordBit;

    // The key is the raw id with its unknown bit. The first span seen for an id fixes the features
    // that every later token with that id shares.
    CachedWord& cached_word = word_cache_[raw];
    dravik_shared::FeatureList& features = cached_word.features;
    if (!features) features = split_features(span.feature);
    auto push = [&](dravik_shared::SharedText surface, std::size_t chars, std::size_t from, std::size_t to) {
      dravik_shared::Token t;
      t.surface = std::move(surface);
      t.features = features;
      t.word = std::uintptr_t(word);
      t.index = out.size();
      t.char_offset = chars;
      t.byte_start = from;
      t.byte_end = to;
      t.flag = unknown ? 1 : 0;
      out.push_back(std::move(t));
    };
    const bool spaced = contains_space(piece);
    if (!spaced) {
      dravik_shared::SharedText surface;
      // Only known words reuse a cached surface. Unknown spans always get a new surface made from
      // the text.
      if (!unknown) {
        dravik_shared::SharedText& cached = cached_word.surface;
        if (!cached) cached = dravik_shared::make_shared_text(piece);
        surface = cached;
      } else {
        surface = dravik_shared::make_shared_text(piece);
      }
      push(std::move(surface), char_offset, s, e);
    } else {
      // The analyser saw this word without the white space inside it; give
      // each run between the spaces its own token.
      std::size_t chars = char_offset;
      std::size_t x = s;
      while (x < e) {
        // Each skipped space is one byte and one code point, so chars advances by one.
        if (is_ascii_space(in[x])) {
          ++x;
          ++chars;
          continue;
        }
        std::size_t y = x;
        while (y < e && !is_ascii_space(in[y])) ++y;
        // Every token cut from one span shares that span's features, word and unknown flag.
        push(dravik_shared::make_shared_text(text.substr(x, y - x)), chars, x, y);
        chars += count_code_points(text.substr(x, y - x));
        x = y;
      }
    }
    // The next span's character offset continues from this span's end, and the count includes the
    // spaces inside piece.
    running_chars = char_offset + count_code_points(piece);
    running_pos = e;
  }
  return out;
}

}  // namespace vescor
