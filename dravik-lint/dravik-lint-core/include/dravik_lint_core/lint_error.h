// LintError: the error of every linter hook and of every lint run, with the
// result types that carry it.
//
// Thread safety: values; no shared state.
//
//   LintStatus s = linter.check_line(ctx, line);
//   if (!s.ok()) return s.error();            // "Check failed: \"…\""
//   LintResult<LintRunOutput> r = store.run(...);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "dravik_shared/tokenizer.h"

namespace dravik_lint_core {

// The language of a store. Its bit in a text's LanguageBits is value + 1.
enum class Language : std::uint8_t { Ja = 0, En = 1 };

// "Ja" or "En".
std::string_view language_text(Language language);

// The bit a store of this language owns in LanguageBits (1 or 2).
inline std::uint8_t language_bit(Language language) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(language) + 1);
}

// The text in double quotes with \" \\ \t \r \n \0 escapes and every other
// character that is not printable (controls, format characters, separators
// other than the blank, unassigned code points) as \u{hex}.
std::string quote_debug(std::string_view text);

class LintError {
 public:
  enum class Kind : std::uint8_t {
    LanguageNotFound,
    TokenizationFailed,
    CheckError,
    JsonDataError,
    Cancelled
  };

  static LintError language_not_found(Language language);
  static LintError tokenization_failed(dravik_shared::TokenizerError error);
  static LintError check_error(std::string text);
  // reader_error: the display text of the JSON reader's error.
  static LintError json_data_error(std::string reader_error);
  static LintError cancelled();

  Kind kind() const { return kind_; }
  // The CheckError / JsonDataError payload; empty otherwise.
  const std::string& text() const { return text_; }
  // REQUIRES: kind() == LanguageNotFound
  Language language() const { return language_; }
  // REQUIRES: kind() == TokenizationFailed
  const dravik_shared::TokenizerError& tokenizer_error() const { return *tokenizer_error_; }

  std::string display_text() const;

  friend bool operator==(const LintError&, const LintError&) = default;

 private:
  explicit LintError(Kind kind) : kind_(kind) {}
  Kind kind_;
  Language language_ = Language::Ja;
  std::string text_;
  std::optional<dravik_shared::TokenizerError> tokenizer_error_;
};

// Success or a LintError.
class [[nodiscard]] LintStatus {
 public:
  LintStatus() = default;
  LintStatus(LintError error) : error_(std::move(error)) {}
  bool ok() const { return !error_.has_value(); }
  // REQUIRES: !ok()
  const LintError& error() const& { return *error_; }
  LintError&& error() && { return std::move(*error_); }

 private:
  std::optional<LintError> error_;
};

// A value or a LintError.
template <class T>
class [[nodiscard]] LintResult {
 public:
  LintResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  LintResult(LintError error) : v_(std::in_place_index<1>, std::move(error)) {}
  // From anything that converts to T (a derived linter's unique_ptr, say).
  template <class U>
    requires(std::is_convertible_v<U &&, T> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, LintError>)
  LintResult(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}

  bool ok() const { return v_.index() == 0; }
  // REQUIRES: ok()
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  // REQUIRES: !ok()
  const LintError& error() const& { return std::get<1>(v_); }
  LintError&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, LintError> v_;
};

}  // namespace dravik_lint_core
