// Tokenizer: the interface through which a lint store turns the text of one
// line (without its line break) into Tokens.
//
// Ownership: a store owns its tokenizer (std::unique_ptr<Tokenizer>) and
// destroys it with itself.
//
// Thread safety: one tokenizer object is called by one thread at a time
// (implementations may keep a per-object analysis worker). type_name() is
// safe from any thread.
//
// The process-wide token cache (tokenize_cached) belongs to the lint framework
// and is built on type_name() and tokenize(); implementations supply only
// these two.
//
//   std::unique_ptr<dravik_shared::Tokenizer> t = ...;
//   dravik_shared::TokenizeResult r = t->tokenize("甲は乙に支払う。");
//   if (!r.ok()) log(r.error().display_text());
//   for (const dravik_shared::Token& tok : r.value()) { ... }
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dravik_shared/token.h"

namespace dravik_shared {

class TokenizerError {
 public:
  enum class Kind { LoadError, TokenizeError, CacheLockError };

  static TokenizerError load_error(std::string text) {
    return TokenizerError(Kind::LoadError, std::move(text));
  }
  static TokenizerError tokenize_error(std::string text) {
    return TokenizerError(Kind::TokenizeError, std::move(text));
  }
  static TokenizerError cache_lock_error() { return TokenizerError(Kind::CacheLockError, {}); }

  Kind kind() const { return kind_; }
  // The variant's payload; empty for CacheLockError.
  const std::string& payload() const { return payload_; }
  // "Tokenizer load error: …", "Tokenize error: …" or "Cache lock error".
  std::string display_text() const;

  friend bool operator==(const TokenizerError&, const TokenizerError&) = default;

 private:
  TokenizerError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
};

// A token list or a TokenizerError.
class TokenizeResult {
 public:
  TokenizeResult(std::vector<Token> tokens) : v_(std::move(tokens)) {}
  TokenizeResult(TokenizerError error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // REQUIRES: ok()
  std::vector<Token>& value() & { return std::get<0>(v_); }
  const std::vector<Token>& value() const& { return std::get<0>(v_); }
  std::vector<Token>&& value() && { return std::get<0>(std::move(v_)); }
  // REQUIRES: !ok()
  const TokenizerError& error() const { return std::get<1>(v_); }

 private:
  std::variant<std::vector<Token>, TokenizerError> v_;
};

class Tokenizer {
 public:
  virtual ~Tokenizer() = default;

  // The implementation's fully qualified type name, a static text, e.g.
  // "tokenizer_vescor::native::MecabTokenizer". Keys the token cache.
  virtual std::string_view type_name() const = 0;

  // Analyses the text from scratch; never consults any cache. Offsets in the
  // returned tokens count in `text` as given.
  virtual TokenizeResult tokenize(std::string_view text) = 0;
};

}  // namespace dravik_shared
