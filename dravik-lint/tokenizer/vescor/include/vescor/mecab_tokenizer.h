// MecabTokenizer: the Japanese Tokenizer of the lint framework, over the
// analyser engine and a shared, memory-mapped compiled dictionary.
//
// Ownership: a SharedDictionary is a reference-counted handle (atomic); the
// mapping and the engine's dictionary live until the last copy goes, the
// engine's dictionary being freed before the file is unmapped. Each
// MecabTokenizer holds one reference and owns one engine worker.
//
// Thread safety: a SharedDictionary may be copied and used on any thread. A
// MecabTokenizer is used by one thread at a time (tokenize changes its
// buffers and caches); tokens it returns are independent values.
//
//   auto dict = vescor::SharedDictionary::open(path);
//   if (!dict.ok()) return dict.error().display_text();
//   auto tok = vescor::MecabTokenizer::from_dictionary(dict.value());
//   dravik_shared::TokenizeResult r = tok.value()->tokenize("日本 語");
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dravik_shared/tokenizer.h"
#include "vescor/analyser.h"

namespace vescor {

class SharedDictionary {
 public:
  // Maps and loads a compiled dictionary file. A file named "system.dic.zst"
  // stands for "vescor-ipadic.dic" in the same folder.
  static VescorResult<SharedDictionary> open(const std::string& path);
  // Maps `fd` (kept open by the caller) and loads it; used by the cache,
  // which opens its file without following links.
  static VescorResult<SharedDictionary> from_fd(int fd);

  // The loaded engine dictionary; null only in a moved-from handle.
  const Dictionary* engine() const;
  std::size_t mapped_bytes() const;
  long use_count() const { return impl_.use_count(); }

 private:
  struct Impl;
  explicit SharedDictionary(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

class MecabTokenizer final : public dravik_shared::Tokenizer {
 public:
  static constexpr std::string_view TYPE_NAME = "tokenizer_vescor::native::MecabTokenizer";

  static VescorResult<std::unique_ptr<MecabTokenizer>> from_dictionary(SharedDictionary dictionary);

  ~MecabTokenizer() override;
  MecabTokenizer(const MecabTokenizer&) = delete;
  MecabTokenizer& operator=(const MecabTokenizer&) = delete;

  std::string_view type_name() const override { return TYPE_NAME; }
  // Drops ASCII white space (tab, LF, FF, CR, space) before the analysis and
  // maps offsets back to `text`. Errors are TokenizeError("tokenization failed: …").
  dravik_shared::TokenizeResult tokenize(std::string_view text) override;

  const SharedDictionary& dictionary() const { return dictionary_; }

 private:
  MecabTokenizer(Worker worker, SharedDictionary dictionary);

  // Declared after the dictionary it reads, so it is destroyed first.
  SharedDictionary dictionary_;
  Worker worker_;
  std::string normalized_;
  std::vector<std::size_t> start_map_;
  std::vector<std::size_t> end_map_;
  // The feature cache and the surface cache share one table keyed by the raw
  // word id, so a token costs one look-up.
  struct CachedWord {
    dravik_shared::FeatureList features;
    dravik_shared::SharedText surface;
  };
  std::unordered_map<std::uint32_t, CachedWord> word_cache_;
};

}  // namespace vescor
