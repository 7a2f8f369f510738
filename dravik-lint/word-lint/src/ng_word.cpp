/*
 * Finds runs of one repeated mask symbol in a line and records each run as an Error item whose
 * span counts characters, not bytes. check_line first looks the line text up in the LRU cache. On
 * a miss, scan decodes the text and skips runs that overlap or touch an e-mail address found by a
 * process-wide pattern, and the line-relative result is stored under the text's key. Each finding
 * is then moved to the current block and character offset and appended to items_, which
 * check_document_end moves into the outputs. The factory keeps the symbol list sorted and distinct
 * for is_mask.
 */
#include <algorithm>
#include <string>

#include "common/json/record.h"
#include "dravik_lint_core/token_cache.h"
#include "kovo_regex/regex.h"
#include "kovo_unicode/utf.h"
#include "word_lint/ng_word_linter.h"

namespace word_lint {

using dravik_lint_core::LintError;
using dravik_lint_core::LintItem;
using dravik_lint_core::LintLevel;
using dravik_lint_core::LintSpan;
using dravik_lint_core::LintStatus;

namespace {

// Circles, crosses, triangles and low lines that stand for blanks.
constexpr std::string_view kMaskSymbolsJson =
    R"(["○","〇","●","◯","⚪","⚫","⚬","￮","☓","×","╳","✕","△","▲","▴","▵","_","＿"])";

// Compiled on the first call, and the function-local static makes that happen once. A failed
// compile yields nullptr, and then no text is treated as an address.
const kovo::regex::Regex* email_pattern() {
  static const std::optional<kovo::regex::Regex> re = []() -> std::optional<kovo::regex::Regex> {
    auto c = kovo::regex::Regex::compile(
        R"([a-zA-Z0-9.!#$%&'*+\/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*)");
    if (!c.ok()) return std::nullopt;
    return std::move(c).value();
  }();
  return re ? &*re : nullptr;
}

struct ByteRange {
  std::size_t start;
  std::size_t end;
};

std::vector<ByteRange> email_ranges(std::string_view text) {
  std::vector<ByteRange> out;
  const kovo::regex::Regex* re = email_pattern();
  // The '@' test spares the regex on lines that cannot hold an address.
  if (re == nullptr || text.find('@') == std::string_view::npos) return out;
  // A scan stopped by the match limit keeps the addresses found so far.
  (void)re->for_each_match(text, [&](const kovo::regex::Match& m) {
    out.push_back({m.begin(), m.end()});
    return true;
  });
  return out;
}

}  // namespace

// The byte length joins both fingerprint lanes in the key, so two texts share a cached result only
// when all three agree.
TextCacheKey text_cache_key(std::string_view text) {
  dravik_lint_core::Fingerprint128 fp = dravik_lint_core::fingerprint128(text);
  return {fp.b, fp.a, text.size()};
}

std::string missed_correction_message(std::string_view word) {
  std::string m(word);
  m += ": 修正漏れの可能性があります。";
  return m;
}

bool NgWordLinter::is_mask(char32_t c) const { return std::binary_search(mask_.begin(), mask_.end(), c); }

std::vector<LintItem> NgWordLinter::scan(std::string_view text) const {
  std::vector<LintItem> found;
  const std::vector<ByteRange> emails = email_ranges(text);
  std::size_t cursor = 0;
  // pos counts bytes and chars counts decoded characters. Item spans use the character counts.
  std::size_t pos = 0, chars = 0;
  while (pos < text.size()) {
    const std::size_t bs = pos, cs = chars;
    const char32_t c = kovo::unicode::decode_utf8(text, pos);
    ++chars;
    if (!is_mask(c)) continue;
    // Extends the run only over the same symbol: "___" gives one item with span 0..3, while "○×"
    // gives two items.
    std::size_t next = pos;
    while (next < text.size()) {
      std::size_t probe = next;
      if (kovo::unicode::decode_utf8(text, probe) != c) break;
      next = probe;
      ++chars;
    }
    pos = next;
    const std::size_t be = pos, ce = chars;
    while (cursor < emails.size() && emails[cursor].end < bs) ++cursor;
    if (cursor < emails.size() && emails[cursor].start <= be && emails[cursor].end >= bs) continue;
    LintItem item;
    item.name = std::string(kNgWordName);
    item.word = std::string(text.substr(bs, be - bs));
    item.message = missed_correction_message(item.word);
    item.level = LintLevel::Error;
    // Block 0 is a placeholder. check_line replaces it and adds the line's character offset.
    item.span = LintSpan{0, cs, ce};
    found.push_back(std::move(item));
  }
  return found;
}

LintStatus NgWordLinter::check_line(dravik_lint_core::LintContext& ctx, const dravik_lint_core::TextLine& line) {
  const TextCacheKey key = text_cache_key(line.text);
  // A hit supplies line-relative items, so the same text at any offset reuses them.
  const std::vector<LintItem>* relative = cache_.get(key);
  std::vector<LintItem> fresh;
  if (relative == nullptr) {
    fresh = scan(line.text);
    relative = &fresh;
  }
  for (const LintItem& r : *relative) {
    LintItem placed = r;
    placed.span = LintSpan{ctx.block_index, r.span.start + ctx.char_offset, r.span.end + ctx.char_offset};
    items_.push_back(std::move(placed));
  }
  // The put comes after the copy loop because moving fresh into the cache empties the vector that
  // relative points to.
  if (relative == &fresh) cache_.put(key, std::move(fresh));
  return {};
}

LintStatus NgWordLinter::check_document_end(dravik_lint_core::LintContext& ctx) {
  ctx.outputs.ng_word = std::move(items_);
  items_.clear();
  return {};
}

dravik_lint_core::LintResult<std::unique_ptr<NgWordLinter>> new_ng_word_linter_from(std::string_view list_json) {
  kovo::json::Result<std::vector<std::string>> list = kovo::json::decode<std::vector<std::string>>(list_json);
  if (!list.ok()) return LintError::json_data_error(list.error().detail());
  std::vector<char32_t> symbols;
  for (const std::string& s : *list) {
    std::size_t pos = 0;
    const char32_t c = s.empty() ? 0 : kovo::unicode::decode_utf8(s, pos);
    // Each entry must be valid UTF-8 that decodes to exactly one code point. An empty string or
    // "ab" fails with a data error naming the entry.
    if (s.empty() || pos != s.size() || !kovo::unicode::is_valid_utf8(s)) {
      return LintError::json_data_error("invalid value: mask symbol \"" + s + "\", expected exactly one character");
    }
    symbols.push_back(c);
  }
  // Sorting and dropping duplicates give is_mask the ordered, distinct list that binary search
  // needs.
  std::sort(symbols.begin(), symbols.end());
  symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
  return std::make_unique<NgWordLinter>(std::move(symbols));
}

dravik_lint_core::LintResult<std::unique_ptr<NgWordLinter>> new_ng_word_linter() {
  return new_ng_word_linter_from(kMaskSymbolsJson);
}

}  // namespace word_lint
