#include "mecab_dict/mecab_dict.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

extern "C" {
extern const unsigned char kovo_ipadic_zst_begin[];
extern const unsigned char kovo_ipadic_zst_end[];
extern const unsigned long long kovo_ipadic_image_size;
extern const unsigned long long kovo_ipadic_image_hash;
}

namespace mecab_dict {
namespace {

// The frame is read at start to name the cache file (and, on a first start,
// to write it); afterwards nothing reads it, so its pages are handed back.
// It lies in the program's read-only data, a private file mapping that is
// never written, so a dropped page is read again from the program file if
// the frame is ever needed again.
void release_frame_pages() {
  const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = (std::uintptr_t(kovo_ipadic_zst_begin) + page - 1) & ~(page - 1);
  const std::uintptr_t end = std::uintptr_t(kovo_ipadic_zst_end) & ~(page - 1);
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace

vescor::EmbeddedDictionary embedded_dictionary() {
  return vescor::EmbeddedDictionary{kovo_ipadic_zst_begin,
                                    std::size_t(kovo_ipadic_zst_end - kovo_ipadic_zst_begin),
                                    kovo_ipadic_image_size, kovo_ipadic_image_hash};
}

vescor::VescorResult<std::filesystem::path> materialize_mecab_dictionary() {
  return vescor::materialize_dictionary(embedded_dictionary(), vescor::dictionary_cache_dir());
}

LoadedTokenizer load_mecab_tokenizer_in(const std::filesystem::path& cache_dir) {
  const vescor::EmbeddedDictionary blob = embedded_dictionary();
  auto path = vescor::materialize_dictionary(blob, cache_dir);
  if (!path.ok()) return {nullptr, "Failed to materialize MeCab dictionary cache file: " + path.error().debug_text()};
  auto dict = vescor::load_cached_dictionary(blob, cache_dir);
  release_frame_pages();
  if (!dict.ok()) return {nullptr, "Failed to load MeCab tokenizer via mmap: " + dict.error().debug_text()};
  auto tok = vescor::MecabTokenizer::from_dictionary(std::move(dict.value()));
  if (!tok.ok()) return {nullptr, "Failed to load MeCab tokenizer via mmap: " + tok.error().debug_text()};
  return {std::move(tok.value()), {}};
}

LoadedTokenizer load_mecab_tokenizer() { return load_mecab_tokenizer_in(vescor::dictionary_cache_dir()); }

LoadedTokenizer share_mecab_tokenizer(const vescor::MecabTokenizer& existing) {
  auto tok = vescor::MecabTokenizer::from_dictionary(existing.dictionary());
  if (!tok.ok()) return {nullptr, "Failed to share MeCab tokenizer: " + tok.error().debug_text()};
  return {std::move(tok.value()), {}};
}

}  // namespace mecab_dict
