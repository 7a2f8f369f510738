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
#include <system_error>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "dravik_shared/tokenizer.h"
#include "vescor/vescor.h"

namespace vescor {

// The wrapper's error: the analyser's text, or an I/O error.
class VescorError {
 public:
  enum class Kind { Tokenization, Io };

  static VescorError tokenization(std::string text) { return VescorError(Kind::Tokenization, std::move(text), {}); }
  static VescorError io(std::error_code code) { return VescorError(Kind::Io, code.message(), code); }
  // An I/O error of the kind "invalid data" with its own text.
  static VescorError io_invalid_data(std::string text) {
    return VescorError(Kind::Io, std::move(text), std::make_error_code(std::errc::invalid_argument));
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  std::error_code io_code() const { return code_; }
  // "tokenization failed: …" or "io error: …".
  std::string display_text() const;
  // Tokenization("…") or Io("…").
  std::string debug_text() const;

 private:
  VescorError(Kind k, std::string t, std::error_code c) : kind_(k), text_(std::move(t)), code_(c) {}
  Kind kind_;
  std::string text_;
  std::error_code code_;
};

template <class T>
class VescorResult {
 public:
  VescorResult(T v) : v_(std::move(v)) {}
  VescorResult(VescorError e) : v_(std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const VescorError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, VescorError> v_;
};

// The calling thread's last engine error as Tokenization.
VescorError take_ffi_error();

class SharedDictionary {
 public:
  // Maps and loads a compiled dictionary file. A file named "system.dic.zst"
  // stands for "vescor-ipadic.dic" in the same folder.
  static VescorResult<SharedDictionary> open(const std::string& path);
  // Maps `fd` (kept open by the caller) and loads it; used by the cache,
  // which opens its file without following links.
  static VescorResult<SharedDictionary> from_fd(int fd);

  const VescorDictionaryHandle* handle() const;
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
  MecabTokenizer(VescorWorkerHandle* worker, SharedDictionary dictionary);

  VescorWorkerHandle* worker_;
  SharedDictionary dictionary_;
  std::vector<std::uint64_t> starts_;
  std::vector<std::uint64_t> ends_;
  std::vector<std::uint32_t> raw_ids_;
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
