/*
 * Classifies text as Japanese (1), English (2) or both (3) by scanning its characters, falling
 * back on the CLD2 identifier. The answer is memoised in a process-wide LRU cache behind one
 * mutex, keyed on fingerprint and length, and each hit compares the stored text.
 */
#include <cstdio>  // the identifier header uses FILE without including it

#include <cld2/public/compact_lang_det.h>

#include <climits>
#include <mutex>

#include "cache_key.h"
#include "common/lru/lru_cache.h"
#include "dravik_lint_core/segmentation.h"
#include "dravik_lint_core/token_cache.h"
#include "kovo_unicode/utf.h"

namespace dravik_lint_core {

namespace {

// Hiragana U+3041 to U+3096 and the CJK Unified Ideographs block only; katakana counts in neither.
bool is_hiragana(char32_t c) { return c >= 0x3041 && c <= 0x3096; }
bool is_cjk(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

bool identifier_says_japanese(std::string_view text) {
  // CLD2 takes an int length, so longer input is judged by its first INT_MAX bytes.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) text = text.substr(0, INT_MAX);
  bool reliable = false;
  int valid_prefix = 0;
  CLD2::Language lang = CLD2::DetectLanguageCheckUTF8(
      text.data(), static_cast<int>(text.size()), true, &reliable, &valid_prefix);
  // Chinese answers count as Japanese too.
  return lang == CLD2::JAPANESE || lang == CLD2::CHINESE || lang == CLD2::CHINESE_T;
}

}  // namespace

LanguageBits detect_language(std::string_view text) {
  bool has_hira_or_kanji = false;
  bool has_hiragana_or_mark = false;
  bool has_ascii_letter = false;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = kovo::unicode::decode_utf8(text, pos);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) has_ascii_letter = true;
    if (is_hiragana(c) || is_cjk(c)) has_hira_or_kanji = true;
    if (is_hiragana(c) || c == 0x3001 || c == 0x3002) has_hiragana_or_mark = true;
  }
  // Kana or kanji with no ASCII letter settles it without CLD2: 甲は乙に gives 1.
  if (has_hira_or_kanji && !has_ascii_letter) return 1;
  if (identifier_says_japanese(text)) return 1;

  // Counts at most two whitespace-separated words. A lone word containing an ASCII letter, such as
  // Article, gives 3.
  std::size_t words = 0;
  bool word_has_letter = false;
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size() && words < 2;) {
    char32_t c = kovo::unicode::decode_utf8(text, pos);
    if (kovo::unicode::is_white_space(c)) {
      in_word = false;
      continue;
    }
    if (!in_word) {
      in_word = true;
      ++words;
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) word_has_letter = true;
  }
  if (words == 1 && word_has_letter) return 3;
  // Latin text that also holds hiragana, 、 or 。 is classed as both.
  if (has_hiragana_or_mark) return 3;
  return 2;
}

namespace {

struct LanguageKey {
  Fingerprint128 fp;
  std::uint64_t length = 0;
  friend bool operator==(const LanguageKey&, const LanguageKey&) = default;
};

struct LanguageKeyHash {
  std::size_t operator()(const LanguageKey& k) const {
    return hash_combine(hash_combine(k.fp.a, k.fp.b), k.length);
  }
};

struct LanguageEntry {
  std::string text;  // compared on every hit
  LanguageBits bits = 0;
};

struct LanguageCache {
  std::mutex mu;
  kovo::LruCache<LanguageKey, LanguageEntry, LanguageKeyHash> cache{kLanguageCacheCapacity};
};

LanguageCache& language_cache() {
  // Allocated once and never deleted, so no destructor runs at exit.
  static LanguageCache* c = new LanguageCache();
  return *c;
}

}  // namespace

LanguageBits detect_language_cached(std::string_view text) {
  LanguageKey key{fingerprint128(text), text.size()};
  LanguageCache& c = language_cache();
  // The lock is held across detection, so callers with other texts wait for it.
  std::lock_guard<std::mutex> lock(c.mu);
  // A fingerprint collision with a different text misses, and the put below replaces that entry.
  if (LanguageEntry* e = c.cache.get(key); e != nullptr && e->text == text) return e->bits;
  LanguageBits bits = detect_language(text);
  c.cache.put(key, LanguageEntry{std::string(text), bits});
  return bits;
}

}  // namespace dravik_lint_core
