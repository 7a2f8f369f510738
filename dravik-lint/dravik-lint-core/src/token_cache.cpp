/*
 * Memoizes tokenizer output across the process. tokenize_cached keys each text by the tokenizer's
 * type name, a 128-bit fingerprint of its bytes and its byte length, then looks the key up in a
 * mutex-guarded LRU. A hit counts only when the stored text also matches, and then the stored
 * tokens are returned. On a miss the text is tokenized outside the lock, and only a successful
 * result is stored, so a failing text is tokenized again on every call.
 */
#include "dravik_lint_core/token_cache.h"

#include <bit>
#include <cstring>
#include <mutex>
#include <string>

#include "cache_key.h"
#include "common/lru/lru_cache.h"

namespace dravik_lint_core {

// Two 64-bit lanes take in the same words, each with its own rotation and multiplier, giving 128
// bits of fingerprint.
Fingerprint128 fingerprint128(std::string_view bytes) {
  std::uint64_t a = 0xcbf29ce484222325ULL;
  std::uint64_t b = 0x84222325cbf29ce4ULL;
  auto mix = [&](std::uint64_t w) {
    a = std::rotl(a ^ w, 5) * 0x517cc1b727220a95ULL;
    b = std::rotl(b ^ w, 29) * 0x2545f4914f6cdd1dULL;
  };
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w = 0;
    // Loads eight bytes little-endian, so bytes[i] ends up in the lowest byte of w.
    for (int k = 7; k >= 0; --k) w = (w << 8) | static_cast<unsigned char>(bytes[i + k]);
    mix(w);
  }
  if (i < bytes.size()) {
    std::uint64_t w = 0;
    // A tail of 1 to 7 bytes is loaded the same way with the high bytes left zero. As a result
    // "ab" and "ab\0" give the same word, and the length field of the key tells them apart.
    for (std::size_t k = bytes.size(); k-- > i;) w = (w << 8) | static_cast<unsigned char>(bytes[k]);
    mix(w);
  }
  return {a, b};
}

namespace {

struct TokenCacheKey {
  std::string_view tokenizer;  // a static type name
  Fingerprint128 fp;
  std::uint64_t length = 0;
  friend bool operator==(const TokenCacheKey&, const TokenCacheKey&) = default;
};

struct TokenCacheKeyHash {
  std::size_t operator()(const TokenCacheKey& k) const {
    // Both fingerprint lanes and the length are folded into one word, which is combined with the
    // hash of the tokenizer name.
    return hash_combine(std::hash<std::string_view>()(k.tokenizer), k.fp.a ^ k.fp.b ^ k.length);
  }
};

struct TokenCacheEntry {
  // Kept so a hit can be confirmed byte for byte, since equal fingerprints alone do not prove
  // equal texts.
  std::string text;  // compared on every hit
  std::vector<dravik_shared::Token> tokens;
};

struct TokenCache {
  std::mutex mu;
  kovo::LruCache<TokenCacheKey, TokenCacheEntry, TokenCacheKeyHash> cache{kTokenCacheCapacity};
};

TokenCache& token_cache() {
  // Never deleted, so it is still usable by calls made while the process shuts down.
  static TokenCache* c = new TokenCache();  // lives until the process ends
  return *c;
}

}  // namespace

dravik_shared::TokenizeResult tokenize_cached(dravik_shared::Tokenizer& tokenizer,
                                              std::string_view text) {
  TokenCacheKey key{tokenizer.type_name(), fingerprint128(text), text.size()};
  TokenCache& c = token_cache();
  {
    std::lock_guard<std::mutex> lock(c.mu);
    // A key match whose text differs falls through to tokenizing, and the put below then replaces
    // that entry.
    if (TokenCacheEntry* e = c.cache.get(key); e != nullptr && e->text == text) {
      return e->tokens;  // shallow copy: shares surfaces and feature lists
    }
  }
  // The lock is not held here, so two threads missing on one text may both tokenize it; the later
  // put wins.
  dravik_shared::TokenizeResult r = tokenizer.tokenize(text);
  if (!r.ok()) return r;
  {
    std::lock_guard<std::mutex> lock(c.mu);
    c.cache.put(key, TokenCacheEntry{std::string(text), r.value()});
  }
  return r;
}

}  // namespace dravik_lint_core
