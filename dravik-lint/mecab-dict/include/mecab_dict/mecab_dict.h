// The built-in IPADIC dictionary and the two ways the proofreading service
// gets Japanese tokenizers over it.
//
// load_mecab_tokenizer writes the embedded dictionary once per user to the
// cache folder (see vescor/dictionary_cache.h), maps it and creates the first
// tokenizer; share_mecab_tokenizer creates further tokenizers over the same
// mapped dictionary, each with its own worker and caches.
//
// Thread safety: both may be called from any thread. Each tokenizer is then
// used by one thread at a time.
//
//   mecab_dict::LoadedTokenizer first = mecab_dict::load_mecab_tokenizer();
//   if (!first.ok()) { log(first.failure); return; }
//   mecab_dict::LoadedTokenizer second = mecab_dict::share_mecab_tokenizer(*first.tokenizer);
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "vescor/dictionary_cache.h"
#include "vescor/mecab_tokenizer.h"

namespace mecab_dict {

// The zstd frame held in the program's read-only data.
vescor::EmbeddedDictionary embedded_dictionary();

// Full path of the per-user cache file, written when missing.
vescor::VescorResult<std::filesystem::path> materialize_mecab_dictionary();

// A tokenizer, or the failure message ("Failed to materialize MeCab
// dictionary cache file: …", "Failed to load MeCab tokenizer via mmap: …",
// "Failed to share MeCab tokenizer: …").
struct LoadedTokenizer {
  std::unique_ptr<vescor::MecabTokenizer> tokenizer;
  std::string failure;
  bool ok() const { return tokenizer != nullptr; }
};

LoadedTokenizer load_mecab_tokenizer();
// The same, with the cache folder given (tests use a temporary folder).
LoadedTokenizer load_mecab_tokenizer_in(const std::filesystem::path& cache_dir);
LoadedTokenizer share_mecab_tokenizer(const vescor::MecabTokenizer& existing);

}  // namespace mecab_dict
