#include "vescor/mecab_tokenizer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "handles.h"

namespace vescor {
namespace {

constexpr std::size_t FEATURE_FIELDS = 9;

bool is_ascii_space(unsigned char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

bool contains_space(std::string_view s) {
  for (unsigned char c : s)
    if (is_ascii_space(c)) return true;
  return false;
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::size_t utf8_len(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  return 4;
}

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0, n = s.size();
  while (i < n) {
    const unsigned char b = p[i];
    std::size_t len;
    std::uint32_t cp;
    if (b < 0x80) { ++i; continue; }
    if (b >= 0xC2 && b <= 0xDF) { len = 2; cp = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; cp = b & 0x0F; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; cp = b & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

// Replaces invalid sequences with U+FFFD.
std::string lossy_utf8(std::string_view s) {
  if (valid_utf8(s)) return std::string(s);
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = utf8_len(static_cast<unsigned char>(s[i]));
    if (i + len <= s.size() && valid_utf8(s.substr(i, len))) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

dravik_shared::FeatureList split_features(std::string_view text) {
  auto list = std::make_shared<std::vector<std::string>>();
  list->reserve(FEATURE_FIELDS);
  if (!valid_utf8(text)) {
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

}  // namespace

std::string VescorError::display_text() const {
  return (kind_ == Kind::Tokenization ? "tokenization failed: " : "io error: ") + text_;
}

std::string VescorError::debug_text() const {
  return std::string(kind_ == Kind::Tokenization ? "Tokenization" : "Io") + "(\"" + text_ + "\")";
}

VescorError take_ffi_error() {
  const char* text = vescor_last_error();
  if (text == nullptr) return VescorError::tokenization("the native analyser reported no error text");
  return VescorError::tokenization(lossy_utf8(text));
}

namespace {

// Drops pages of the dictionary mapping that the reader has finished with.
// Only for the mapping made below: private, read-only and never written, so
// a dropped page holds nothing but the file's bytes, which the next read
// faults back in from the page cache.
void drop_mapped_pages(void*, const unsigned char* from, std::size_t length) {
  const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = (std::uintptr_t(from) + page - 1) & ~(page - 1);
  const std::uintptr_t end = (std::uintptr_t(from) + length) & ~(page - 1);
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace

struct SharedDictionary::Impl {
  void* map = nullptr;
  std::size_t len = 0;
  VescorDictionaryHandle* dict = nullptr;
  ~Impl() {
    // The engine's dictionary reads the mapping, so it goes first.
    vescor_free_dictionary(dict);
    if (map != nullptr) ::munmap(map, len);
  }
};

VescorResult<SharedDictionary> SharedDictionary::from_fd(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return VescorError::io(std::error_code(errno, std::generic_category()));
  if (!S_ISREG(st.st_mode)) return VescorError::io(std::make_error_code(std::errc::invalid_argument));
  if (std::uint64_t(st.st_size) > std::uint64_t(INT64_MAX))
    return VescorError::io_invalid_data("memory map length overflows isize");
  auto impl = std::make_shared<Impl>();
  impl->len = std::size_t(st.st_size);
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
  static const std::uint8_t empty = 0;
  const auto* bytes = impl->map ? static_cast<const std::uint8_t*>(impl->map) : &empty;
  impl->dict = load_dictionary_borrowed(bytes, impl->len, impl->map ? ScanRelease{drop_mapped_pages, nullptr} : ScanRelease{});
  if (impl->dict == nullptr) return take_ffi_error();
  // The load's checks read the tables in place; their pages go the same way.
  if (impl->map != nullptr) drop_mapped_pages(nullptr, static_cast<const unsigned char*>(impl->map), impl->len);
  return SharedDictionary(std::move(impl));
}

VescorResult<SharedDictionary> SharedDictionary::open(const std::string& path) {
  std::string p = path;
  const std::size_t slash = p.find_last_of('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
  if (name == "system.dic.zst") p = p.substr(0, p.size() - name.size()) + "vescor-ipadic.dic";
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return VescorError::io(std::error_code(errno, std::generic_category()));
  auto r = from_fd(fd);
  ::close(fd);
  return r;
}

const VescorDictionaryHandle* SharedDictionary::handle() const { return impl_ ? impl_->dict : nullptr; }
std::size_t SharedDictionary::mapped_bytes() const { return impl_ ? impl_->len : 0; }

MecabTokenizer::MecabTokenizer(VescorWorkerHandle* worker, SharedDictionary dictionary)
    : worker_(worker), dictionary_(std::move(dictionary)) {}

MecabTokenizer::~MecabTokenizer() { vescor_free_worker(worker_); }

VescorResult<std::unique_ptr<MecabTokenizer>> MecabTokenizer::from_dictionary(SharedDictionary dictionary) {
  VescorWorkerHandle* w = vescor_new_worker(dictionary.handle());
  if (w == nullptr) return take_ffi_error();
  return std::unique_ptr<MecabTokenizer>(new MecabTokenizer(w, std::move(dictionary)));
}

dravik_shared::TokenizeResult MecabTokenizer::tokenize(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const bool has_space = contains_space(text);
  std::string_view analysed = text;
  if (has_space) {
    normalized_.clear();
    start_map_.assign(1, 0);
    end_map_.assign(1, 0);
    for (std::size_t x = 0; x < text.size();) {
      const std::size_t n = std::min(utf8_len(in[x]), text.size() - x);
      if (n == 1 && is_ascii_space(in[x])) {
        ++x;
        continue;
      }
      normalized_.append(text.substr(x, n));
      start_map_.back() = x;
      for (std::size_t k = 1; k <= n; ++k) {
        start_map_.push_back(x + k);
        end_map_.push_back(x + k);
      }
      x += n;
    }
    analysed = normalized_;
  }
  if (vescor_tokenize(worker_, reinterpret_cast<const std::uint8_t*>(analysed.data()), analysed.size()) != 0)
    return tokenize_error(take_ffi_error());
  const std::uint64_t n = vescor_token_count(worker_);
  starts_.resize(n);
  ends_.resize(n);
  raw_ids_.resize(n);
  const std::uint64_t cap = std::min({starts_.size(), ends_.size(), raw_ids_.size()});
  const std::int64_t c = vescor_copy_spans(worker_, starts_.data(), ends_.data(), raw_ids_.data(), cap);
  if (c < 0) return tokenize_error(take_ffi_error());

  std::vector<dravik_shared::Token> out;
  out.reserve(std::size_t(c));
  std::size_t running_chars = 0;
  std::size_t running_pos = 0;
  for (std::size_t i = 0; i < std::size_t(c); ++i) {
    std::size_t s = starts_[i], e = ends_[i];
    // The engine's spans are trusted only as far as they keep to the text.
    if (s > e || e > analysed.size()) {
      return dravik_shared::TokenizerError::tokenize_error(
          "tokenization failed: the analyser returned a span outside the text");
    }
    if (has_space) {
      s = start_map_[s];
      e = end_map_[e];
    }
    if (s < running_pos || s > e) {
      return dravik_shared::TokenizerError::tokenize_error(
          "tokenization failed: the analyser returned overlapping spans");
    }
    const std::size_t char_offset = running_chars + count_chars(text.substr(running_pos, s - running_pos));
    const std::string_view piece = text.substr(s, e - s);
    const std::uint32_t raw = raw_ids_[i];
    const bool unknown = (raw & 0x80000000u) != 0;
    const std::uint64_t word = raw & 0x7FFFFFFFu;

    CachedWord& cached_word = word_cache_[raw];
    dravik_shared::FeatureList& features = cached_word.features;
    if (!features) {
      const std::uint8_t* f = vescor_feature(worker_, i);
      const std::uint64_t flen = vescor_feature_len(worker_, i);
      features = split_features(f ? std::string_view(reinterpret_cast<const char*>(f), flen) : std::string_view());
    }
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
        if (is_ascii_space(in[x])) {
          ++x;
          ++chars;
          continue;
        }
        std::size_t y = x;
        while (y < e && !is_ascii_space(in[y])) ++y;
        push(dravik_shared::make_shared_text(text.substr(x, y - x)), chars, x, y);
        chars += count_chars(text.substr(x, y - x));
        x = y;
      }
    }
    running_chars = char_offset + count_chars(piece);
    running_pos = e;
  }
  return out;
}

}  // namespace vescor
