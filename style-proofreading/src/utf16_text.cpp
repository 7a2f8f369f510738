/*
 * Converts text between UTF-8 and UTF-16 through the kovo_unicode helpers. It also lower-cases
 * text and applies NFKC with ICU. Both ICU helpers read the UTF-8 input into an
 * icu::UnicodeString, transform it, and write it back out as UTF-8.
 */
#include "utf16_text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "kovo_unicode/utf.h"

namespace style_proofreading {

std::u16string to_utf16(std::string_view text) { return kovo::unicode::to_utf16(text); }

std::string from_utf16(std::u16string_view text) { return kovo::unicode::from_utf16(text); }

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the mapping from depending on the process default locale, so
  // language-specific rules such as Turkish dotted and dotless i do not apply.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string unicode_nfkc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  // If ICU cannot supply the NFKC normaliser, the input comes back unchanged rather than the call
  // failing.
  if (U_FAILURE(status) || nfkc == nullptr) return std::string(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString normalized = nfkc->normalize(u, status);
  // A failed normalisation also returns the original text, so callers always get a usable string.
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

}  // namespace style_proofreading
