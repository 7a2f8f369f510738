/*
 * Runs the compiled message rules over one line's tokens and turns every match into warning lint
 * items, after an optional preprocess pass that rewrites the tokens and before optional mechanical
 * text checks on the raw line. Results are kept per line in one process-wide LRU cache that every
 * linter instance shares behind one mutex. The cache key combines the rule source hash, a 128-bit
 * fingerprint and the byte length of the text, the text-check flag and the tokenizer name. Entries
 * store spans relative to the line, in block 0, and are shifted to the document position on each
 * hit. Hit and miss counts are read through line_cache_stats.
 */
#include "youjiyougo/dsl_linter.h"

#include <atomic>
#include <mutex>

#include "common/log/log.h"
#include "dravik_lint_core/lint_item.h"
#include "common/lru/lru_cache.h"
#include "dravik_lint_core/text_checks.h"
#include "dravik_lint_core/token_cache.h"

namespace youjiyougo {

using dravik_lint_core::LintError;
using dravik_lint_core::LintItem;
using dravik_lint_core::LintStatus;

namespace {

// Equality compares every field, and entries also compare the full text, so a clash of the mixed
// hash or fingerprint only costs a lookup.
struct LineCacheKey {
  std::uint64_t source_hash = 0;
  dravik_lint_core::Fingerprint128 fp;
  std::uint64_t length = 0;
  bool text_checks = false;
  // The line's tokens come from the store's tokenizer, so results are only
  // shared between stores with the same tokenizer.
  std::string_view tokenizer;
  friend bool operator==(const LineCacheKey&, const LineCacheKey&) = default;
};

struct LineCacheKeyHash {
  std::size_t operator()(const LineCacheKey& k) const {
    std::uint64_t h = k.source_hash * 0x9e3779b97f4a7c15ULL;
    h ^= k.fp.a + 0x517cc1b727220a95ULL + (h << 6) + (h >> 2);
    h ^= k.fp.b ^ (k.length << 1) ^ static_cast<std::uint64_t>(k.text_checks);
    return static_cast<std::size_t>(h) ^ std::hash<std::string_view>()(k.tokenizer);
  }
};

struct LineCacheEntry {
  std::string text;  // compared on every hit
  std::shared_ptr<const std::vector<LintItem>> items;
};

// A single instance is shared by all linters. The mutex guards the cache alone; the flag and
// counters are atomics read without it.
struct LineCache {
  std::mutex mu;
  kovo::LruCache<LineCacheKey, LineCacheEntry, LineCacheKeyHash> cache{kLineCacheSize};
  std::atomic<bool> warned{false};
  std::atomic<std::uint64_t> hits{0}, misses{0};
};

LineCache& line_cache() {
  static LineCache* c = new LineCache();
  return *c;
}

struct MatchRecord {
  std::size_t start;
  std::size_t length;
  std::string text;
};

// A Spans value marks character ranges inside one token. They are turned into byte ranges by
// recording where each UTF-8 character starts: "日本語" gives offsets 0, 3, 6, 9, so span (1,2) cuts
// bytes 3 to 9, "本語", at char_offset+1.
void match_records(const Capture& capture, const Tokens& tokens, std::vector<MatchRecord>& out) {
  if (capture.kind == Capture::Kind::None) return;
  if (capture.kind == Capture::Kind::SharedValue && capture.value->kind == MatchValue::Kind::Spans) {
    const MatchValue& v = *capture.value;
    if (v.index >= tokens.size()) return;
    const dravik_shared::Token& t = tokens[v.index];
    const std::string_view s = t.surface_text();
    // Byte offset of each character, to cut the spans' texts.
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) offsets.push_back(i);
    }
    offsets.push_back(s.size());
    for (const auto& [start, length] : v.spans) {
      // Spans that would run past the token's last character are dropped.
      if (start + length >= offsets.size()) continue;
      const std::size_t b = offsets[start], e = offsets[start + length];
      out.push_back({t.char_offset + start, length, std::string(s.substr(b, e - b))});
    }
    return;
  }
  // Other captures go through matched_text; nothing is added when it yields no text.
  auto m = matched_text(capture_value(capture), tokens);
  if (m) out.push_back({m->char_start, m->char_count, std::move(m->text)});
}

// Turns line-relative cached items into document positions: sets the block and adds the offset to
// both ends.
void append_shifted(std::vector<LintItem>& out, const std::vector<LintItem>& items,
                    std::uint64_t block, std::uint64_t offset) {
  for (const LintItem& item : items) {
    LintItem copy = item;
    copy.span.block = block;
    copy.span.start += offset;
    copy.span.end += offset;
    out.push_back(std::move(copy));
  }
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> line_cache_stats() {
  LineCache& c = line_cache();
  return {c.hits.load(), c.misses.load()};
}

YoujiyougoDslLinter::YoujiyougoDslLinter(std::vector<MessageRule> rules, ParserArena arena,
                                         RuleIndex index, std::optional<Preprocess> preprocess,
                                         std::uint64_t source_hash)
    : rules_(std::move(rules)),
      arena_(std::move(arena)),
      index_(std::move(index)),
      preprocess_(std::move(preprocess)),
      source_hash_(source_hash) {
  candidates_.reserve(64);
}

LintStatus YoujiyougoDslLinter::check_line(dravik_lint_core::LintContext& ctx,
                                           const dravik_lint_core::TextLine& line) {
  const LineCacheKey key{source_hash_, dravik_lint_core::fingerprint128(line.text),
                         line.text.size(), text_checks_, ctx.tokenizer_name};
  LineCache& cache = line_cache();
  std::shared_ptr<const std::vector<LintItem>> cached;
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    // Comparing the stored text rules out fingerprint collisions. Only the shared_ptr is copied
    // under the lock, so the items outlive a later eviction.
    if (LineCacheEntry* e = cache.cache.get(key); e != nullptr && e->text == line.text) {
      cached = e->items;
    }
  }
  if (cached) {
    ++cache.hits;
    // A hit skips preprocessing and matching entirely.
    append_shifted(dravik_lint_core::output_list(ctx.outputs.youjiyougo), *cached, ctx.block_index, ctx.char_offset);
    return {};
  }
  ++cache.misses;

  Tokens preprocessed;
  const Tokens* tokens = &line.tokens;
  if (preprocess_) {
    auto r = run_preprocess(preprocess_->phrases, line.tokens, preprocess_->arena,
                            preprocess_->context, preprocess_->converts, &preprocess_->index);
    if (!r.ok()) return LintError::check_error(r.error().display_text());
    preprocessed = std::move(r.value());
    tokens = &preprocessed;
  }

  // The memo holds positions in the previous line's tokens, so it is cleared. The mode is reset to
  // Exact before each line.
  context_.memo.clear();
  context_.mode = Mode::Exact;
  std::vector<std::size_t> next_start(rules_.size(), 0);
  std::vector<std::vector<Capture>> matches(rules_.size());
  for (std::size_t i = 0; i < tokens->size(); ++i) {
    // Cancellation is polled every 256 tokens, at positions 255, 511 and so on.
    if (i % 256 == 255 && dravik_lint_core::cancel_requested(ctx)) return LintError::cancelled();
    index_.candidates(*tokens, i, candidates_);
    for (std::size_t r : candidates_) {
      // A rule is not retried inside its own last match, so one rule's matches never overlap:
      // after a match from 2 to 5, positions 3 and 4 are skipped and 5 is tried.
      if (i < next_start[r]) continue;
      auto outcome = run_parser(*tokens, arena_, context_, rules_[r].pattern, i);
      if (!outcome.ok()) return LintError::check_error(outcome.error().display_text());
      if (outcome.value().matched) {
        next_start[r] = outcome.value().end;
        matches[r].push_back(std::move(outcome.value().capture));
      }
    }
  }

  std::vector<LintItem> document_items;
  auto cache_items = std::make_shared<std::vector<LintItem>>();
  std::vector<MatchRecord> records;
  // Items come out grouped by rule, and in token order within a rule.
  for (std::size_t r = 0; r < rules_.size(); ++r) {
    const MessageRule& rule = rules_[r];
    for (const Capture& capture : matches[r]) {
      records.clear();
      match_records(capture, *tokens, records);
      for (const MatchRecord& rec : records) {
        LintItem item;
        item.name = rule.name;
        item.message = render_template(rule.message, rec.text);
        item.word = rec.text;
        if (rule.replacement) item.replaceTo = render_template(*rule.replacement, rec.text);
        item.level = dravik_lint_core::LintLevel::Warning;
        // The cached copy keeps block 0 and line-relative offsets; the document copy below gets
        // the block and the line's offset.
        item.span = {0, rec.start, rec.start + rec.length};
        cache_items->push_back(item);
        item.span = {ctx.block_index, rec.start + ctx.char_offset, rec.start + ctx.char_offset + rec.length};
        document_items.push_back(std::move(item));
      }
    }
  }
  if (text_checks_) {
    // Text checks read the original line text, not the preprocessed tokens.
    for (LintItem& item : dravik_lint_core::mechanical_text_findings(line.text)) {
      cache_items->push_back(item);
      item.span = {ctx.block_index, item.span.start + ctx.char_offset, item.span.end + ctx.char_offset};
      document_items.push_back(std::move(item));
    }
  }

  std::vector<LintItem>& out = dravik_lint_core::output_list(ctx.outputs.youjiyougo);
  for (LintItem& item : document_items) out.push_back(std::move(item));

  bool now_full = false;
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    cache.cache.put(key, LineCacheEntry{line.text, std::move(cache_items)});
    // The cache counts as full once its size reaches kLineCacheSize; compare_exchange then lets
    // only the first caller log, once per process.
    now_full = cache.cache.size() == kLineCacheSize;
  }
  bool expected = false;
  if (now_full && cache.warned.compare_exchange_strong(expected, true)) {
    const std::string capacity = std::to_string(kLineCacheSize);
    kovo::log::event(kovo::log::Level::Warn, "youjiyougo_linter",
                     "youjiyougo line cache is full and now evicting; consider raising LINE_CACHE_SIZE "
                     "for large-document workloads",
                     {{"capacity", capacity}});
  }
  return {};
}

}  // namespace youjiyougo
