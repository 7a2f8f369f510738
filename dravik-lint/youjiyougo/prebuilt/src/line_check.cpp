// The prebuilt linter: line cache, message pass, ordering and items.
#include <algorithm>
#include <iterator>
#include <random>

#include "common/lru/lru_cache.h"
#include "dravik_lint_core/text_checks.h"
#include "kovo_hash/siphash.h"
#include "kovo_unicode/utf.h"
#include "youjiyougo_prebuilt/prebuilt_linter.h"

namespace youjiyougo_prebuilt {

using dravik_lint_core::LintError;
using dravik_lint_core::LintItem;
using dravik_lint_core::LintStatus;

namespace {

// Equality compares both the hash and the full text, so two lines whose hashes collide are still
// told apart, and the hash only chooses the bucket.
struct CacheKey {
  std::uint64_t hash = 0;  // keyed with the instance's random keys
  std::string text;
  friend bool operator==(const CacheKey&, const CacheKey&) = default;
};
// Passes the precomputed 64-bit hash straight to the cache, cut down to the width of size_t where
// that is narrower.
struct CacheKeyHash {
  std::size_t operator()(const CacheKey& k) const { return static_cast<std::size_t>(k.hash); }
};

// Counts characters by stepping decode_utf8 through the string, which relies on each call moving
// pos forward; an empty string gives 0.
std::size_t chars_in(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) kovo::unicode::decode_utf8(s, pos);
  return n;
}

// Joins the parts in order and puts the matched text wherever a part is flagged as matched; for
// example, the parts "A", matched, "B" with the matched text "x" give "AxB".
std::string render(const std::vector<MessagePart>& parts, std::string_view matched) {
  std::string out;
  for (const MessagePart& p : parts) out += p.matched ? std::string(matched) : p.text;
  return out;
}

}  // namespace

// Maps the text of a line to the items computed for it, and evicts the least recently used entry
// beyond kPrebuiltLineCacheSize entries.
class PrebuiltLineCache {
 public:
  // Each instance draws its own two SipHash keys from random_device. Each key puts one 32-bit draw
  // in the high half and XORs in a second draw.
  PrebuiltLineCache() : cache_(kPrebuiltLineCacheSize) {
    std::random_device rd;
    k0_ = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    k1_ = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }
  // Hashes the text with SipHash-1-3 under the instance's keys and stores an owned copy of the
  // text, so the key does not depend on the caller's buffer.
  CacheKey key(std::string_view text) const {
    kovo::hash::SipHasher13 h(k0_, k1_);
    h.update(text);
    return CacheKey{h.finish(), std::string(text)};
  }
  // Returns null on a miss; on a hit, check_line copies the items out at once, before it does any
  // later put.
  const std::vector<LintItem>* get(const CacheKey& k) { return cache_.get(k); }
  void put(CacheKey k, std::vector<LintItem> items) { cache_.put(std::move(k), std::move(items)); }

 private:
  std::uint64_t k0_ = 0, k1_ = 0;
  kovo::LruCache<CacheKey, std::vector<LintItem>, CacheKeyHash> cache_;
};

PrebuiltYoujiyougoLinter::PrebuiltYoujiyougoLinter(std::shared_ptr<const BuiltinRuleSets> rules, RuleVariant variant)
    : rules_(std::move(rules)), variant_(variant), cache_(std::make_unique<PrebuiltLineCache>()) {}

PrebuiltYoujiyougoLinter::~PrebuiltYoujiyougoLinter() = default;

// Converts and preprocesses the tokens, then, at every position, gathers the candidate messages
// from the rule index and tries each one. The matches are sorted by order key and then by the
// order they were found, and are turned into items whose spans are in characters relative to the
// line.
dravik_lint_core::LintResult<std::vector<LintItem>> PrebuiltYoujiyougoLinter::evaluate_line(
    const std::vector<dravik_shared::Token>& line_tokens) {
  const CompiledRuleSet& main = *rules_->main;
  std::vector<RuleToken> tokens;
  tokens.reserve(line_tokens.size());
  for (const auto& t : line_tokens) tokens.push_back(to_rule_token(t));
  // A preprocessing failure returns its error before any matching starts.
  if (LintStatus s = preprocess_line_tokens(*rules_->preprocess, preprocess_ws_, tokens); !s.ok()) {
    return std::move(s).error();
  }
  const std::size_t n = tokens.size();
  MatchWorkspace& ws = message_ws_;
  reset_match_workspace(ws, main.slot_count, n);
  // The per-message stamp arrays grow to the message count and never shrink, so indexing them by
  // message number stays in range.
  if (ws.stamps.size() < main.messages.size()) {
    ws.stamps.resize(main.messages.size(), 0);
    ws.covered_until.resize(main.messages.size(), 0);
  }
  // A stamp equals line_counter only for a message that matched on the current line. Before the
  // counter would wrap, every stamp is cleared and counting starts again at 1, so an old stamp can
  // never equal the new counter.
  if (ws.line_counter == UINT32_MAX) {
    std::fill(ws.stamps.begin(), ws.stamps.end(), 0);
    ws.line_counter = 1;
  } else {
    ++ws.line_counter;
  }
  // The KEIHYO variant uses the view's index and selection order; any other variant uses the main
  // index and orders by message number.
  const KeihyoView* view = variant_ == RuleVariant::KEIHYO ? &keihyo_view(main) : nullptr;
  const RuleIndex& index = view ? view->index : main.rule_index;
  ws.findings.clear();

  for (std::size_t p = 0; p < n; ++p) {
    std::vector<std::uint32_t>& cand = ws.candidates;
    // The candidates are the always list, then the list keyed by the surface, then one list for
    // each feature value, and the start list only at position 0. A message may appear in several
    // of these lists.
    cand.assign(index.always.begin(), index.always.end());
    if (auto it = index.surface.find(tokens[p].surface_text()); it != index.surface.end()) {
      cand.insert(cand.end(), it->second.begin(), it->second.end());
    }
    for (const auto& [sel, map] : index.feature) {
      auto v = feature_value(tokens[p], sel);
      if (!v) continue;
      if (auto it = map.find(*v); it != map.end()) cand.insert(cand.end(), it->second.begin(), it->second.end());
    }
    if (p == 0) cand.insert(cand.end(), index.start.begin(), index.start.end());

    for (std::uint32_t m : cand) {
      // Skips a message that already matched on this line when its match still covers p. For
      // example, a message that matched at 2 with covered 5 is not tried again at 3 or 4, but it
      // is tried at 5.
      if (ws.stamps[m] == ws.line_counter && ws.covered_until[m] > p) continue;
      const CompiledMessage& msg = main.messages[m];
      const FastMessage& f = msg.fast;
      LineFinding fd;
      std::size_t covered = p + 1;
      bool matched = false;
      switch (f.kind) {
        case FastMessage::Kind::SingleSymbol:
          // The non-exact modes have to find where inside the token the words fall, so they keep
          // character ranges rather than the whole token.
          if (f.mode != MatchMode::Exact) {
            if (test_symbol_cached(main, f.symbol, tokens, p, f.mode, ws)) {
              if (auto r = symbol_match_ranges(main.nodes[f.symbol], tokens, p, f.mode)) {
                matched = true;
                fd.shape = MatchShape::CharRanges;
                fd.ranges = std::move(*r);
              }
            }
          } else {
            // When words_all_in_symbol is set, the message matches without any test of the token.
            matched = f.words_all_in_symbol || test_symbol_cached(main, f.symbol, tokens, p, MatchMode::Exact, ws);
            fd.shape = MatchShape::OneToken;
          }
          fd.has_span = true;
          fd.span_start = p;
          fd.span_end = p + 1;
          break;
        case FastMessage::Kind::SymbolConjunction:
          // Every symbol of the conjunction must hold for the same single token.
          matched = std::all_of(f.symbols.begin(), f.symbols.end(), [&](std::uint32_t s) {
            return test_symbol_cached(main, s, tokens, p, MatchMode::Exact, ws);
          });
          fd = LineFinding{true, p, p + 1, {}, MatchShape::OneToken};
          break;
        case FastMessage::Kind::LeadingNegation:
          // This case and BracketBalance check the whole line, so they are tried only at position
          // 0, and covered is 1.
          if (p != 0) break;
          matched = !test_symbol_cached(main, f.symbol, tokens, 0, MatchMode::Exact, ws);
          fd = LineFinding{true, 0, 1, {}, MatchShape::OneToken};
          covered = 1;
          break;
        case FastMessage::Kind::BracketBalance:
          if (p != 0) break;
          // bracket_scan gives the index of the token to report, and the finding spans exactly
          // that token.
          if (auto k = bracket_scan(tokens, f.open, f.close, f.skip_quotes)) {
            matched = true;
            fd = LineFinding{true, *k, *k + 1, {}, MatchShape::OneToken};
            covered = 1;
          }
          break;
        case FastMessage::Kind::None: {
          if (!msg.linear) break;  // the loader gives every such message one
          WalkResult w = linear_walk(main, *msg.linear, tokens, p, ws);
          if (!w.matched) break;
          matched = true;
          // covered is the walk's end, so the message is not tried again at positions inside its
          // own match.
          covered = w.end;
          fd.has_span = w.has_span;
          if (w.has_span) {
            fd.span_start = w.span_start;
            fd.span_end = w.span_end;
            fd.shape = w.span_end - w.span_start == 1 ? MatchShape::OneToken : MatchShape::TokenRun;
          }
          break;
        }
      }
      if (!matched) continue;
      ws.stamps[m] = ws.line_counter;
      ws.covered_until[m] = covered;
      fd.message = m;
      // With the view, the message's selection order replaces its number as the sort key.
      fd.order_key = view ? view->selection_order[m] : m;
      // The sequence number is the insertion index; it breaks ties between equal keys so that
      // equal keys keep the order they were found in.
      fd.sequence = static_cast<std::uint32_t>(ws.findings.size());
      ws.findings.push_back(std::move(fd));
    }
  }
  // If the limits were exceeded anywhere on the line, the whole line fails with an error and
  // reports no items, even those already found.
  if (ws.depth_exceeded) return LintError::check_error(std::string(kEvaluationBoundText));
  std::sort(ws.findings.begin(), ws.findings.end(), [](const LineFinding& a, const LineFinding& b) {
    return a.order_key != b.order_key ? a.order_key < b.order_key : a.sequence < b.sequence;
  });

  std::vector<LintItem> items;
  // The span's block is 0 here and is set by check_line. The start and the length are counted in
  // characters, not bytes.
  auto emit = [&](const CompiledMessage& msg, std::string text, std::size_t start, std::size_t length) {
    LintItem item;
    item.name = msg.name;
    item.message = render(msg.parts, text);
    if (msg.replacement) item.replaceTo = render(*msg.replacement, text);
    item.level = dravik_lint_core::LintLevel::Warning;
    item.span = {0, start, start + length};
    item.word = std::move(text);
    items.push_back(std::move(item));
  };
  for (const LineFinding& fd : ws.findings) {
    // Findings without a span, or that start past the last token, produce no item.
    if (!fd.has_span || fd.span_start >= n) continue;
    const CompiledMessage& msg = main.messages[fd.message];
    const RuleToken& first = tokens[fd.span_start];
    if (fd.shape == MatchShape::CharRanges) {
      const std::string_view s = first.surface_text();
      // For a token of two 3-byte characters the offsets are 0, 3, 6, so the character range (1,1)
      // maps to the bytes 3 to 6.
      std::vector<std::size_t> offsets;  // byte offset of each character, then the end
      for (std::size_t pos = 0; pos < s.size();) {
        offsets.push_back(pos);
        kovo::unicode::decode_utf8(s, pos);
      }
      offsets.push_back(s.size());
      for (const auto& [start, len] : fd.ranges) {
        // offsets has one more entry than the token has characters, so a range is used only when
        // start+len is an index into offsets.
        if (start + len >= offsets.size()) continue;  // beyond the token: nothing to name
        emit(msg, std::string(s.substr(offsets[start], offsets[start + len] - offsets[start])),
             first.char_offset + start, len);
      }
    } else {
      std::string text;
      // The span end is clamped to n, and the item's length is the character count of the joined
      // surfaces.
      for (std::size_t k = fd.span_start; k < std::min(fd.span_end, n); ++k) text += tokens[k].surface_text();
      const std::size_t len = chars_in(text);
      emit(msg, std::move(text), first.char_offset, len);
    }
  }
  return items;
}

// The cache is keyed on line.text alone, so a hit reuses the items computed from the tokens of an
// earlier line with the same text.
LintStatus PrebuiltYoujiyougoLinter::check_line(dravik_lint_core::LintContext& ctx,
                                                const dravik_lint_core::TextLine& line) {
  CacheKey key = cache_->key(line.text);
  std::vector<LintItem> items;
  if (const std::vector<LintItem>* hit = cache_->get(key)) {
    ++hits_;
    items = *hit;
  } else {
    ++misses_;
    auto r = evaluate_line(line.tokens);
    // Errors are not cached, so the same line is evaluated again the next time it is seen.
    if (!r.ok()) return std::move(r).error();
    items = std::move(r.value());
    // The checks the rule language cannot express, after the rules' findings
    // as the rule-language linter of the built-in texts reports them.
    for (LintItem& item : dravik_lint_core::mechanical_text_findings(line.text)) items.push_back(std::move(item));
    // The cache stores spans relative to the line; the copy in items is shifted below, so the
    // cached entry is never changed.
    cache_->put(std::move(key), items);
  }
  // Moves each span into the context's block and past the context's character offset.
  for (LintItem& item : items) {
    item.span.block = ctx.block_index;
    item.span.start += ctx.char_offset;
    item.span.end += ctx.char_offset;
  }
  std::vector<LintItem>& out = dravik_lint_core::output_list(ctx.outputs.youjiyougo);
  std::move(items.begin(), items.end(), std::back_inserter(out));
  return {};
}

// Builds a linter that shares ownership of the given rule sets.
std::unique_ptr<PrebuiltYoujiyougoLinter> new_prebuilt_linter_over(std::shared_ptr<const BuiltinRuleSets> rules,
                                                                  RuleVariant variant) {
  return std::make_unique<PrebuiltYoujiyougoLinter>(std::move(rules), variant);
}

}  // namespace youjiyougo_prebuilt
