/*
 * Counts and cuts UTF-8 text by code point using lead-byte tests. Case mapping, normalisation and
 * character properties go to ICU, converting through an ICU UnicodeString and back to UTF-8.
 */
#include "orvane_core/text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "kovo_unicode/utf.h"
#include "kovo_unicode/utf8_step.h"

namespace orvane {

std::size_t char_count(std::string_view text) { return kovo::unicode::count_code_points(text); }

// Counts lead bytes (those not of the form 10xxxxxx) and cuts just before the (n+1)-th one. With
// "日本語abc" and n = 2 it cuts at byte 6, giving "日本"; n = 0 on a non-empty text gives an empty
// view.
std::string_view take_chars(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == n) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

// Keeps the tail after the first total − n characters. "日本語abc" has 6, so for n = 4 it skips
// take_chars(2), which is 6 bytes, and returns "語abc".
std::string_view last_chars(std::string_view text, std::size_t n) {
  std::size_t total = char_count(text);
  if (total <= n) return text;
  std::string_view head = take_chars(text, total - n);
  return text.substr(head.size());
}

std::string to_lower_full(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the mapping free of any one language's special rules.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

namespace {

using NormalizerGetter = const icu::Normalizer2* (*)(UErrorCode&);

std::string normalize(std::string_view text, NormalizerGetter get) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = get(status);
  // When ICU cannot supply or apply the normalizer, the input comes back unchanged, and the caller
  // gets no error signal.
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString normalised = normalizer->normalize(u, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normalised.toUTF8String(out);
  return out;
}

}  // namespace

std::string nfkc(std::string_view text) { return normalize(text, icu::Normalizer2::getNFKCInstance); }
std::string nfc(std::string_view text) { return normalize(text, icu::Normalizer2::getNFCInstance); }
std::string nfd(std::string_view text) { return normalize(text, icu::Normalizer2::getNFDInstance); }
std::string nfkd(std::string_view text) { return normalize(text, icu::Normalizer2::getNFKDInstance); }

bool is_alphabetic(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC); }

bool is_number_char(char32_t cp) {
  const int8_t type = u_charType(static_cast<UChar32>(cp));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace orvane
