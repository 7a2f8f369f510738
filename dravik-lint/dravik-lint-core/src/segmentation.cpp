/*
 * Splits texts into lines and turns each text into a shared TextBlock of tokenized lines. Blocks
 * are reused from a process-wide LRU cache keyed by a text fingerprint and the settings that
 * affect tokens. In mixed mode, a block in another language gets lines and character counts but no
 * tokens. The cache mutex is held only around lookup and insert, never while tokenizing.
 */
#include <mutex>
#include <string>

#include "cache_key.h"
#include "common/lru/lru_cache.h"
#include "dravik_lint_core/lint_item.h"
#include "dravik_lint_core/segmentation.h"
#include "dravik_lint_core/token_cache.h"

namespace dravik_lint_core {

// A CRLF ending loses its \r as well. A trailing newline adds no empty last line, and an empty
// text gives no lines: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = nl;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

namespace {

struct BlockKey {
  Fingerprint128 fp;
  std::uint64_t length = 0;
  LanguageBits text_language = 0;
  Language store_language = Language::Ja;
  bool mixed = false;
  // Tokens depend on the tokenizer, so stores with different tokenizers never
  // share a block.
  std::string_view tokenizer;
  // Equality covers every field, including the tokenizer name.
  friend bool operator==(const BlockKey&, const BlockKey&) = default;
};

struct BlockKeyHash {
  std::size_t operator()(const BlockKey& k) const {
    std::size_t h = std::hash<std::string_view>()(k.tokenizer);
    h = hash_combine(h, k.fp.a);
    h = hash_combine(h, k.fp.b ^ k.length);
    return hash_combine(h, (std::uint64_t{k.text_language} << 16) |
                               (std::uint64_t{static_cast<std::uint8_t>(k.store_language)} << 8) |
                               std::uint64_t{k.mixed});
  }
};

struct BlockEntry {
  // A fingerprint hit is used only when the full text also matches, so a collision leads to
  // rebuilding rather than to a wrong block.
  std::string text;  // compared on every hit
  SharedTextBlock block;
};

struct BlockCache {
  std::mutex mu;
  kovo::LruCache<BlockKey, BlockEntry, BlockKeyHash> cache{kBlockCacheCapacity};
};

BlockCache& block_cache() {
  static BlockCache* c = new BlockCache();
  return *c;
}

// Lines get no tokens and no numbering marker, but their character counts are still stored so
// run() never recounts them.
SharedTextBlock build_skipped_block(std::string_view text, LanguageBits bits) {
  auto block = std::make_shared<TextBlock>();
  block->language = bits;
  for (std::string_view line : split_lines(text)) {
    block->lines.push_back(TextLine{std::nullopt, std::string(line), {}});
    block->line_char_counts.push_back(count_chars(line));
  }
  return block;
}

}  // namespace

LintResult<std::vector<SharedTextBlock>> parse_blocks(std::span<const std::string> texts,
                                                      std::span<const LanguageBits> languages,
                                                      dravik_shared::Tokenizer& tokenizer,
                                                      Language store_language, bool mixed) {
  std::vector<SharedTextBlock> blocks;
  // Texts beyond the shorter of the two spans are ignored.
  const std::size_t n = std::min(texts.size(), languages.size());
  blocks.reserve(n);
  BlockCache& c = block_cache();
  for (std::size_t t = 0; t < n; ++t) {
    const std::string& text = texts[t];
    const LanguageBits bits = languages[t];
    BlockKey key{fingerprint128(text), text.size(), bits, store_language, mixed,
                 tokenizer.type_name()};
    {
      std::lock_guard<std::mutex> lock(c.mu);
      if (BlockEntry* e = c.cache.get(key); e != nullptr && e->text == text) {
        blocks.push_back(e->block);
        continue;
      }
    }
    SharedTextBlock built;
    // The same skip rule as in LintStore::run: mixed mode, known bits, and none of them the
    // store's language.
    if (mixed && bits != 0 && (bits & language_bit(store_language)) == 0) {
      built = build_skipped_block(text, bits);
    } else {
      auto block = std::make_shared<TextBlock>();
      block->language = bits;
      for (std::string_view line : split_lines(text)) {
        dravik_shared::TokenizeResult tokens = tokenize_cached(tokenizer, line);
        // Returns at the first failing line, and nothing from this text is cached.
        if (!tokens.ok()) return LintError::tokenization_failed(tokens.error());
        TextLine tl;
        // Numbering markers are looked for only in a Japanese store.
        if (store_language == Language::Ja) tl.numbering_marker = find_numbering_marker(line);
        tl.text = std::string(line);
        tl.tokens = std::move(tokens).value();
        block->line_char_counts.push_back(count_chars(line));
        block->lines.push_back(std::move(tl));
      }
      built = std::move(block);
    }
    {
      std::lock_guard<std::mutex> lock(c.mu);
      // Two callers that miss on the same key both build the block, and the later put is the one
      // kept.
      c.cache.put(key, BlockEntry{text, built});
    }
    blocks.push_back(std::move(built));
  }
  return blocks;
}

}  // namespace dravik_lint_core
