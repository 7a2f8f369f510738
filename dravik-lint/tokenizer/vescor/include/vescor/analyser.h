// The analyser engine for C++ callers: a Dictionary, loaded once and read by
// any number of Workers, and a Worker, which analyses texts into the tokens
// of the cheapest path through the word lattice.
//
// Ownership: a Dictionary owns what it loaded, except one made by borrow(),
// which reads the caller's bytes in place. A Worker reads its Dictionary and
// must be destroyed first. Tokens are views: their features point into the
// Dictionary, the token list into the Worker (valid until its next analysis).
//
// Thread safety: a Dictionary is only read after loading and may be shared by
// workers on any threads. A Worker is used by one thread at a time.
//
// Errors are values; their texts are the ones the C interface (vescor.h)
// reports through vescor_last_error.
//
//   auto dict = vescor::Dictionary::load_file("ipadic.dic");
//   if (!dict) return dict.error().text();
//   vescor::Worker worker(*dict);
//   auto tokens = worker.tokenize("日本語の文");
//   if (tokens) for (const vescor::TokenSpan& t : *tokens) use(t.start, t.end, t.feature);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "common/result/result.h"

namespace vescor {

// The analyser's error: the engine's text, or an I/O error.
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
using VescorResult = kovo::Result<T, VescorError>;

// Word ids with this bit set name an unknown-word entry.
inline constexpr std::uint32_t kUnknownWordBit = 0x80000000u;

// One token: byte offsets into the analysed text, the word's feature text
// (not NUL-terminated; it lives as long as the dictionary) and its word id.
struct TokenSpan {
  std::uint64_t start;
  std::uint64_t end;
  std::string_view feature;
  std::uint32_t word_id;

  bool unknown() const { return (word_id & kUnknownWordBit) != 0; }
};

// Told, while a borrowed image is read, about input bytes the reader has
// finished with and that the dictionary will not read until an analysis
// needs them. A loader over a private read-only file mapping drops such pages
// from memory (the file gives them back on the next read), which keeps the
// loader's peak resident size near what the analysis itself uses.
struct ScanRelease {
  void (*release)(void* context, const unsigned char* from, std::size_t length) = nullptr;
  void* context = nullptr;
};

// The four MeCab-format source files of a dictionary.
struct SourcePaths {
  std::string lexicon;
  std::string matrix;
  std::string char_def;
  std::string unk_def;
};

struct AnalyzerDictionary;
struct AnalyzerWorker;

class Dictionary {
 public:
  // What the dictionary is kept for: CountOnly drops what only tokenizing
  // needs (word records and feature texts); counting words still works.
  enum class Use { Tokenize, CountOnly };

  // A compiled image ("VSCDIC01" or "VSCDIC02") read in place.
  // REQUIRES: `bytes` stay mapped and unchanged for the dictionary's life.
  static VescorResult<Dictionary> borrow(std::span<const std::uint8_t> bytes, ScanRelease release = {});
  // A compiled image copied: the caller's bytes are free again on return.
  static VescorResult<Dictionary> copy(std::span<const std::uint8_t> bytes);
  static VescorResult<Dictionary> load_file(const std::string& path, Use use = Use::Tokenize);
  static VescorResult<Dictionary> load_sources(const SourcePaths& sources, Use use = Use::Tokenize);
  // The engine's tab-separated dictionary text.
  static VescorResult<Dictionary> load_text(const std::string& path);

  Dictionary(Dictionary&&) noexcept;
  Dictionary& operator=(Dictionary&&) noexcept;
  ~Dictionary();

  // The engine's tables; for the engine's own files.
  const AnalyzerDictionary& model() const { return *model_; }

 private:
  friend struct DictionaryLoader;
  explicit Dictionary(std::unique_ptr<AnalyzerDictionary> model);
  std::unique_ptr<AnalyzerDictionary> model_;
};

// Compiles the sources into a "VSCDIC02" file at `output` (replaced if present).
VescorResult<std::monostate> build_dictionary(const SourcePaths& sources, const std::string& output);

class Worker {
 public:
  // REQUIRES: `dictionary` outlives the worker.
  explicit Worker(const Dictionary& dictionary);
  Worker(Worker&&) noexcept;
  Worker& operator=(Worker&&) noexcept;
  ~Worker();

  // The cheapest path's tokens, offsets into `text`; the same list as
  // tokens(). On failure ("tokenize failed: …") the list is empty. The
  // thread's kovo::regex::StopScope flag ends a long text early (Stopped).
  VescorResult<std::span<const TokenSpan>> tokenize(std::string_view text);
  // The tokens of the last tokenize (empty before the first and after a failure).
  std::span<const TokenSpan> tokens() const;
  // Words on the cheapest path by the dictionary's pruned records; 0 for an
  // empty text or one the analysis cannot cover. Leaves tokens() alone.
  std::uint32_t count_words(std::string_view text);

 private:
  std::unique_ptr<AnalyzerWorker> engine_;
};

}  // namespace vescor
