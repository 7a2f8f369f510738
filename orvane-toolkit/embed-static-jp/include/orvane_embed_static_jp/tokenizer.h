// A subword tokenizer read from a file in the common "tokenizer.json"
// format: normalizer, pre-tokenizer, model, added tokens, truncation and
// padding. Special tokens of the post-processor are never added.
//
// Supported: normalizers NFC, NFD, NFKC, NFKD, Lowercase, Strip, Replace
// (Oniguruma regex or string), Prepend, BertNormalizer and Sequence;
// pre-tokenizers Whitespace, WhitespaceSplit, BertPreTokenizer, Metaspace,
// Split (Oniguruma regex or string), Punctuation, Digits, ByteLevel and
// Sequence; models WordPiece, WordLevel, Unigram and BPE (merges, byte
// fallback, unknown-token fusing, subword prefix and end-of-word suffix).
// Any other type is refused at load time. Decoders (ByteLevel,
// ByteFallback, Fuse, Replace, Strip and Sequence) serve decode only; an
// unsupported one fails decode, not loading.
//
// The normalizer and the pre-tokenizer may each make a text (each stretch
// between added tokens) at most 16 times its length plus 64 bytes; a text
// they would grow further fails to encode with the reason, before the
// growth is built.
//
// Thread safety: immutable after loading; encode may run on many threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_core/error.h"

namespace orvane {

class Tokenizer {
 public:
  static Result<Tokenizer> from_json(std::string_view json);
  static Result<Tokenizer> from_file(const std::filesystem::path& path);

  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;
  ~Tokenizer();

  // Token ids of each text, in input order (padding applied across the batch
  // when the file configures it); a text that fails fails the batch.
  Result<std::vector<std::vector<std::uint32_t>>> encode_batch(std::span<const std::string> texts) const;
  // The pieces of one text, for tests and diagnostics.
  Result<std::vector<std::string>> tokens(std::string_view text) const;
  // The text that ids stand for, through the file's decoder; for tests and
  // diagnostics.
  Result<std::string> decode(std::span<const std::uint32_t> ids) const;

  struct Impl;

 private:
  explicit Tokenizer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane
