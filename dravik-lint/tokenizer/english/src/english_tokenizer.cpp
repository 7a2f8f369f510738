/*
 * Splits a line into maximal runs of word characters and single other characters, skipping white
 * space, and records each piece's byte and character offsets. With base forms on, each token gets
 * its own eight-field list whose field 6 is the singular of the lower-cased piece, found through a
 * process-wide LRU cache guarded by one mutex; otherwise all tokens share one static list of "*".
 * Tagging runs after the split, over all pieces at once. Each token's list is copied before field
 * 0 is set, so a shared list is never changed.
 */
#include "english_tokenizer/english_tokenizer.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <mutex>

#include "common/lru/lru_cache.h"
#include "english_tokenizer/singular.h"
#include "kovo_unicode/utf.h"

namespace english_tokenizer {

namespace {

// \w of Unicode Technical Standard #18: alphabetic, marks, decimal digits,
// connector punctuation and join controls.
bool is_word_char(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || u_hasBinaryProperty(u, UCHAR_JOIN_CONTROL)) return true;
  switch (u_charType(u)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

std::string to_lower(std::string_view piece) {
  bool ascii = true;
  for (unsigned char c : piece) ascii = ascii && c < 0x80;
  // ASCII-only pieces skip ICU; other pieces are lower-cased with the root locale, so the process
  // locale has no effect.
  if (ascii) return kovo::unicode::to_ascii_lower(piece);
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data(), static_cast<int32_t>(piece.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

struct BaseFormCache {
  std::mutex mu;
  kovo::LruCache<std::string, std::string> cache{kBaseFormCacheCapacity};
};

BaseFormCache& base_form_cache() {
  // Allocated once and never deleted, so the cache stays usable even during static destruction;
  // initialisation of the local static is thread-safe.
  static BaseFormCache* c = new BaseFormCache();
  return *c;
}

}  // namespace

std::string base_form_cached(const std::string& lower_piece) {
  BaseFormCache& c = base_form_cache();
  // Lookup, singularize and insert all run under this one lock, so a miss is computed and stored
  // without another thread interleaving.
  std::lock_guard<std::mutex> lock(c.mu);
  if (std::string* hit = c.cache.get(lower_piece)) return *hit;
  std::string base = singularize(lower_piece);
  c.cache.put(lower_piece, base);
  return base;
}

EnglishTokenizer::EnglishTokenizer(bool pos_tagging, bool base_forms,
                                   std::optional<PerceptronTagger> tagger)
    : tagger_(std::move(tagger)), pos_tagging_(pos_tagging), base_forms_(base_forms) {}

dravik_shared::TokenizeResult EnglishTokenizer::tokenize(std::string_view text) {
  std::vector<dravik_shared::Token> tokens;
  std::vector<std::string> words;
  std::size_t chars = 0;
  std::size_t pos = 0;
  // Eight "*" fields, so that indexes 0 and 6 exist; every token shares this list when base forms
  // are off.
  static const auto kStars = std::make_shared<const std::vector<std::string>>(8, "*");
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::size_t start_chars = chars;
    std::size_t next = pos;
    char32_t c = kovo::unicode::decode_utf8(text, next);
    // Pieces: a maximal run of word characters, a maximal run of white space,
    // or exactly one other character.
    if (kovo::unicode::is_white_space(c)) {
      pos = next;
      // White space yields no token but still counts toward chars, so later char_offset values
      // stay right.
      ++chars;
      while (pos < text.size()) {
        std::size_t p2 = pos;
        if (!kovo::unicode::is_white_space(kovo::unicode::decode_utf8(text, p2))) break;
        pos = p2;
        ++chars;
      }
      continue;
    }
    pos = next;
    ++chars;
    if (is_word_char(c)) {
      while (pos < text.size()) {
        std::size_t p2 = pos;
        if (!is_word_char(kovo::unicode::decode_utf8(text, p2))) break;
        pos = p2;
        ++chars;
      }
    }
    // For "Hello, world!" the pieces are Hello, the comma, world and !, at character offsets 0, 5,
    // 7 and 12.
    const std::string_view piece = text.substr(start, pos - start);
    dravik_shared::Token t;
    t.surface = dravik_shared::make_shared_text(piece);
    if (base_forms_) {
      auto f = std::make_shared<std::vector<std::string>>(8, "*");
      (*f)[6] = base_form_cached(to_lower(piece));
      t.features = std::move(f);
    } else {
      t.features = kStars;
    }
    t.index = tokens.size();
    t.char_offset = start_chars;
    t.byte_start = start;
    t.byte_end = pos;
    tokens.push_back(std::move(t));
    words.emplace_back(piece);
  }
  if (pos_tagging_ && tagger_) {
    std::vector<std::string> tags = tagger_->tag(words);
    for (std::size_t i = 0; i < tokens.size() && i < tags.size(); ++i) {
      auto copy = std::make_shared<std::vector<std::string>>(*tokens[i].features);
      (*copy)[0] = tags[i];
      tokens[i].features = std::move(copy);
    }
  }
  return tokens;
}

}  // namespace english_tokenizer
