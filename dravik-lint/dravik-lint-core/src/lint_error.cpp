/*
 * Builds lint errors and their user-facing text. Each factory sets a kind and fills only the
 * payload field that kind uses, and display_text reads back that same field, so a kind must always
 * come from its own factory. quote_debug renders text as a double-quoted string with escapes;
 * check errors here and the debug printing of rule records both use it.
 */
#include "dravik_lint_core/lint_error.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

namespace dravik_lint_core {

// Any value other than Ja, including one outside the enum, yields "En".
std::string_view language_text(Language language) {
  return language == Language::Ja ? "Ja" : "En";
}

namespace {

// A plain space is accepted before the category test because it belongs to U_SPACE_SEPARATOR;
// other spaces such as U+3000 and U+00A0 still come out escaped.
bool printable(UChar32 c) {
  if (c == ' ') return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string quote_debug(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    // start keeps the byte offset of this code point, so a printable character is copied as its
    // original bytes rather than re-encoded.
    int32_t start = i;
    UChar32 c;
    // U8_NEXT advances i past one code point and yields a negative value for ill-formed bytes.
    U8_NEXT(s, i, n, c);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (c < 0) {  // ill-formed byte: shown as the replacement character's escape
      out += "\\u{fffd}";
      continue;
    }
    if (printable(c)) {
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    }
  }
  out.push_back('"');
  return out;
}

LintError LintError::language_not_found(Language language) {
  LintError e(Kind::LanguageNotFound);
  e.language_ = language;
  return e;
}

LintError LintError::tokenization_failed(dravik_shared::TokenizerError error) {
  LintError e(Kind::TokenizationFailed);
  e.tokenizer_error_ = std::move(error);
  return e;
}

LintError LintError::check_error(std::string text) {
  LintError e(Kind::CheckError);
  e.text_ = std::move(text);
  return e;
}

LintError LintError::json_data_error(std::string reader_error) {
  LintError e(Kind::JsonDataError);
  e.text_ = std::move(reader_error);
  return e;
}

LintError LintError::cancelled() { return LintError(Kind::Cancelled); }

// Cancelled, and any kind value outside the listed cases, falls through to the final return.
std::string LintError::display_text() const {
  switch (kind_) {
    case Kind::LanguageNotFound:
      return "Language not found: " + std::string(language_text(language_));
    case Kind::TokenizationFailed:
      // Only the tokenization_failed factory fills tokenizer_error_, which this branch
      // dereferences.
      return tokenizer_error_->display_text();
    case Kind::CheckError:
      return "Check failed: " + quote_debug(text_);
    case Kind::JsonDataError:
      return "Built-in JSON data could not be read: " + text_;
    case Kind::Cancelled:
      break;
  }
  return "Lint was cancelled by caller";
}

}  // namespace dravik_lint_core
