/*
 * Runs compiled pattern trees from a parser arena over a token sequence. parse_node evaluates one
 * node at a position and returns a ParseOutcome with the end position, a matched flag and a
 * capture. run_parser finds nodes by Id and memoizes composite results per node, position and mode
 * in the EvalContext's MemoTable, which must be cleared whenever the tokens change. Captures
 * collect matched positions, spans and converted attributes, and merge_tokens and
 * apply_convert_rules turn them into rewritten tokens. run_preprocess replaces the longest match
 * at each position, and find_left_recursion reports nodes that can reach themselves without
 * consuming a token.
 */
#include "youjiyougo/matcher.h"

#include <pthread.h>

#include <algorithm>

#include "dravik_lint_core/lint_item.h"
#include "dravik_shared/token_merge.h"

namespace youjiyougo {

namespace {

using Result = MatchResult<ParseOutcome>;

ParseOutcome fail_at(std::size_t p, Capture c = Capture::none()) { return {std::move(c), p, false}; }
ParseOutcome match_at(std::size_t end, Capture c = Capture::none()) { return {std::move(c), end, true}; }

// Token positions (and attributes) gathered from the captures of a Sequence
// or Repeat.
struct Collector {
  // Positions are kept in the order the captures arrived, so later merging concatenates tokens in
  // that order.
  std::vector<std::size_t> positions;
  // Present only once some Converted capture was added, and its presence makes value() produce a
  // Converted value instead of Indices.
  std::optional<std::map<std::size_t, std::string>> attributes;

  // False for a capture that names nothing (None or Empty).
  bool add(const Capture& c) {
    if (c.kind == Capture::Kind::None) return false;
    if (c.kind == Capture::Kind::Index) {
      positions.push_back(c.index);
      return true;
    }
    const MatchValue& v = *c.value;
    switch (v.kind) {
      case MatchValue::Kind::Empty: return false;
      case MatchValue::Kind::Indices:
        positions.insert(positions.end(), v.indices.begin(), v.indices.end());
        break;
      case MatchValue::Kind::Index:
      // A Spans value contributes only its token index, and its spans are dropped here.
      case MatchValue::Kind::Spans: positions.push_back(v.index); break;
      case MatchValue::Kind::Converted:
        if (!attributes) attributes.emplace();
        // When two captures set the same attribute key, the later one wins.
        for (const auto& [k, t] : v.attributes) (*attributes)[k] = t;
        positions.insert(positions.end(), v.indices.begin(), v.indices.end());
        break;
    }
    return true;
  }

  SharedMatchValue value() const {
    auto v = std::make_shared<MatchValue>();
    v->indices = positions;
    if (attributes) {
      v->kind = MatchValue::Kind::Converted;
      v->attributes = *attributes;
    } else {
      v->kind = MatchValue::Kind::Indices;
    }
    return v;
  }
};

std::vector<std::size_t> value_positions(const MatchValue& v) {
  switch (v.kind) {
    case MatchValue::Kind::Empty: return {};
    case MatchValue::Kind::Indices:
    case MatchValue::Kind::Converted: return v.indices;
    case MatchValue::Kind::Index:
    case MatchValue::Kind::Spans: return {v.index};
  }
  return {};
}

Result parse_node(const PatternParser& node, const Tokens& tokens, std::size_t p,
                  const ParserArena& arena, EvalContext& ctx);

// For each attribute of the convert node, the attribute name is mapped to a feature index. A
// literal value is stored as is. Otherwise value.text names a source feature, which is read from
// the merged token of the wrapped match. An attribute is skipped when no token can be merged. New
// attributes overwrite any carried over from an inner Converted capture, and the wrapped match's
// token positions are kept.
Result convert_capture(const PatternParser& node, const Tokens& tokens, const ParseOutcome& w) {
  std::map<std::size_t, std::string> attrs;
  const MatchValue wv = capture_value(w.capture);
  for (const auto& [name, value] : node.attributes) {
    auto [valid, index] = dravik_lint_core::is_valid_feature_name(name);
    if (!valid) return MatchError::invalid_feature_name(name);
    if (value.kind == ConvertValue::Kind::Literal) {
      attrs[index] = value.text;
      continue;
    }
    std::optional<dravik_shared::Token> merged = merge_tokens(wv, tokens);
    if (!merged) continue;
    auto [src_valid, src] = dravik_lint_core::is_valid_feature_name(value.text);
    if (!src_valid) return MatchError::invalid_feature_name(value.text);
    if (src == dravik_lint_core::kSurfaceFeature) {
      attrs[index] = std::string(merged->surface_text());
    } else if (src < merged->feature_count()) {
      attrs[index] = std::string(merged->feature(src));
    } else {
      return MatchError::invalid_feature_name(value.text);
    }
  }
  auto out = std::make_shared<MatchValue>();
  out->kind = MatchValue::Kind::Converted;
  if (wv.kind == MatchValue::Kind::Converted) {
    out->attributes = wv.attributes;
    for (auto& [k, t] : attrs) out->attributes[k] = std::move(t);
  } else {
    out->attributes = std::move(attrs);
  }
  out->indices = value_positions(wv);
  return match_at(w.end, Capture::shared(std::move(out)));
}

// The inner pattern runs repeatedly from q. The loop stops when the inner pattern fails, the
// capture names nothing, nothing was consumed, or the optional maximum is reached, and an
// evaluation error is passed straight up.
Result parse_repeat(const PatternParser& node, const Tokens& tokens, std::size_t p,
                    const ParserArena& arena, EvalContext& ctx) {
  const std::size_t n = tokens.size();
  std::size_t count = 0, q = p;
  Collector col;
  while (q < n) {
    Result r = run_parser(tokens, arena, ctx, node.inner, q);
    if (!r.ok()) return r;
    const ParseOutcome& o = r.value();
    if (!o.matched) break;
    ++count;
    // A matched item whose capture names nothing ends the loop before q moves, so it counts toward
    // min while its tokens stay outside the match.
    if (!col.add(o.capture)) break;
    // An item that consumed no token would match again at the same place for ever.
    if (o.end == q) break;
    // At the maximum, the last item's tokens are taken before stopping, so max three stops right
    // after the third item.
    if (node.max && count >= *node.max) {
      q = o.end;
      break;
    }
    q = o.end;
  }
  // On failure the capture points at the last collected token, if there is one, while the failure
  // position is the start p.
  if (count < node.min) {
    return fail_at(p, col.positions.empty() ? Capture::none() : Capture::at(col.positions.back()));
  }
  // The capture shape depends on what was collected: no positions gives no capture, attributes
  // give Converted, one position gives a plain index, and several give Indices, so matches at 3
  // and 4 give Indices [3, 4].
  if (col.positions.empty()) return match_at(q);
  if (col.attributes) return match_at(q, Capture::shared(col.value()));
  if (col.positions.size() == 1) return match_at(q, Capture::at(col.positions[0]));
  return match_at(q, Capture::shared(col.value()));
}

// Bytes of this thread's stack below `frame`; 0 when the thread cannot say.
std::size_t stack_left_below(std::uintptr_t frame) {
  // Computed once per thread through the GNU pthread_getattr_np call, with 0 kept when the stack
  // bounds cannot be read.
  thread_local const std::uintptr_t lowest = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::uintptr_t{0};
    void* address = nullptr;
    std::size_t size = 0;
    const int got = pthread_attr_getstack(&attr, &address, &size);
    pthread_attr_destroy(&attr);
    return got == 0 ? reinterpret_cast<std::uintptr_t>(address) : std::uintptr_t{0};
  }();
  return lowest != 0 && frame > lowest ? frame - lowest : 0;
}

Result parse_node(const PatternParser& node, const Tokens& tokens, std::size_t p,
                  const ParserArena& arena, EvalContext& ctx) {
  const std::size_t n = tokens.size();
  // The depth is decremented on every return path, including errors, so ctx.depth returns to its
  // value from before the call.
  struct DepthGuard {
    std::size_t& d;
    explicit DepthGuard(std::size_t& depth) : d(depth) { ++d; }
    ~DepthGuard() { --d; }
  } guard(ctx.depth);
  if (ctx.depth > kMaxMatchDepth) {
    return MatchError::other("pattern nesting exceeds " + std::to_string(kMaxMatchDepth) + " levels");
  }
  // The stack grows down on every platform this builds for.
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  // Only the outermost call sets the floor for the whole evaluation, and deeper calls compare
  // their own frame address against it. For example, 8 MiB left gives a floor 4 MiB below the
  // first frame.
  if (ctx.depth == 1) {
    const std::size_t left = stack_left_below(frame);
    // Half of what is left stays for the caller; a thread that cannot tell its stack gets a fixed budget.
    ctx.stack_floor = frame - (left != 0 ? left / 2 : std::min<std::uintptr_t>(frame, kFallbackMatchStackBytes));
  } else if (frame < ctx.stack_floor) {
    return MatchError::other("pattern nesting exceeds half the stack left to this thread");
  }
  switch (node.kind) {
    // Head and Tail are zero-width: they match only at position 0 or at the end, without consuming
    // a token.
    case NodeKind::Head:
      if (p == 0) return match_at(0);
      return fail_at(p, p < n ? Capture::at(p) : Capture::none());
    case NodeKind::Tail:
      if (p == n) return match_at(p);
      return fail_at(p, p < n ? Capture::at(p) : Capture::none());
    case NodeKind::Symbol: {
      if (p >= n || !node.matcher) return fail_at(p);
      // In Exact mode the capture names token p even when the test fails, and the end then stays
      // at p.
      if (ctx.mode == Mode::Exact) {
        const bool ok = node.matcher->test(tokens[p], Mode::Exact);
        return ParseOutcome{Capture::at(p), ok ? p + 1 : p, ok};
      }
      // Other modes search for spans inside the token, and a hit consumes the whole token and
      // records the spans with its index.
      auto spans = node.matcher->find(tokens[p], ctx.mode);
      if (!spans) return fail_at(p, Capture::at(p));
      auto v = std::make_shared<MatchValue>();
      v->kind = MatchValue::Kind::Spans;
      v->spans = std::move(*spans);
      v->index = p;
      return match_at(p + 1, Capture::shared(std::move(v)));
    }
    // Children run in order, each starting where the previous one ended. Any failure fails the
    // whole sequence at its start p, carrying the failing child's capture.
    case NodeKind::Sequence: {
      std::size_t q = p;
      Collector col;
      for (Id c : node.children) {
        Result r = run_parser(tokens, arena, ctx, c, q);
        if (!r.ok()) return r;
        if (!r.value().matched) return fail_at(p, std::move(r.value().capture));
        // The result of add is ignored, so children whose capture names nothing are simply left
        // out.
        col.add(r.value().capture);
        q = r.value().end;
      }
      return match_at(q, Capture::shared(col.value()));
    }
    // Alternatives are ordered, and the first that matches wins even if a later one would be
    // longer. On failure the first alternative's capture is reported.
    case NodeKind::Choice: {
      Capture first = Capture::none();
      for (std::size_t i = 0; i < node.children.size(); ++i) {
        Result r = run_parser(tokens, arena, ctx, node.children[i], p);
        if (!r.ok() || r.value().matched) return r;
        if (i == 0) first = std::move(r.value().capture);
      }
      return fail_at(p, std::move(first));
    }
    case NodeKind::Repeat:
      return parse_repeat(node, tokens, p, arena, ctx);
    // Every child runs at the same position p and all must match, while the capture comes from the
    // first child only.
    case NodeKind::LogicalAnd: {
      Capture first = Capture::none();
      std::optional<std::size_t> end;
      for (std::size_t i = 0; i < node.children.size(); ++i) {
        Result r = run_parser(tokens, arena, ctx, node.children[i], p);
        if (!r.ok()) return r;
        if (!r.value().matched) return fail_at(p, std::move(r.value().capture));
        if (i == 0) first = r.value().capture;
        // Children that consume nothing act as conditions; the first that consumes decides where the match ends.
        if (!end && r.value().end != p) end = r.value().end;
      }
      return match_at(end.value_or(p), std::move(first));
    }
    case NodeKind::LogicalNot: {
      Result r = run_parser(tokens, arena, ctx, node.inner, p);
      if (!r.ok()) return r;
      if (r.value().matched) return fail_at(p, std::move(r.value().capture));
      // A negation stands for one token that is not the inner pattern, so that token is consumed.
      return match_at(p + 1, std::move(r.value().capture));
    }
    // The inner node is evaluated directly under the wrapper's mode. The saved mode is restored
    // afterwards, so siblings keep the outer mode.
    case NodeKind::ModeWrapper: {
      const PatternParser* inner = arena.get(node.inner);
      if (inner == nullptr) return MatchError::mode_wrapper_not_found(node.inner);
      const Mode saved = ctx.mode;
      ctx.mode = node.mode;
      Result r = parse_node(*inner, tokens, p, arena, ctx);
      ctx.mode = saved;
      return r;
    }
    // Conversion happens only when ctx.convert is set and the inner pattern matched. Otherwise the
    // inner result, error or failure, passes through unchanged.
    case NodeKind::ConvertLayer: {
      const PatternParser* inner = arena.get(node.inner);
      if (inner == nullptr) return MatchError::mode_wrapper_not_found(node.inner);
      Result r = parse_node(*inner, tokens, p, arena, ctx);
      if (!r.ok() || !ctx.convert || !r.value().matched) return r;
      return convert_capture(node, tokens, r.value());
    }
    case NodeKind::DummyParser:
      break;
  }
  return MatchError::dummy();
}

}  // namespace

// The table uses open addressing with linear probing. Its slot count starts at 1024 and only
// doubles, so it is always a power of two and masking replaces a modulo.
const ParseOutcome* MemoTable::find(const MemoKey& key) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  // Insert keeps the table at most half full, so a probe always meets a free slot.
  for (std::size_t i = MemoKeyHash()(key) & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    // A slot stamped by an earlier generation counts as free: that is how clear() empties the table at once.
    if (s.generation != generation_) return nullptr;
    if (s.key == key) return &s.outcome;
  }
}

void MemoTable::insert(const MemoKey& key, const ParseOutcome& outcome) {
  // The table grows before it would pass half full: with 1024 slots and 512 entries, (513) * 2 =
  // 1026 > 1024, so it doubles to 2048.
  if ((size_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = MemoKeyHash()(key) & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.generation != generation_) {
      s = Slot{key, outcome, generation_};
      ++size_;
      return;
    }
    // Inserting a key that is already present replaces its outcome and leaves the count alone.
    if (s.key == key) {
      s.outcome = outcome;
      return;
    }
  }
}

// Clearing only advances the generation, which makes every slot stale at once. If the counter
// wraps, every slot is reset and the count restarts at 1.
void MemoTable::clear() {
  size_ = 0;
  if (++generation_ == 0) {  // wrapped: stale stamps could look current
    for (Slot& s : slots_) s = Slot{};
    generation_ = 1;
  }
}

// Only slots of the live generation are re-inserted, so stale entries disappear on growth. At most
// half the old slots are live, so these inserts never trigger another grow.
void MemoTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  const std::uint32_t live = generation_;
  size_ = 0;
  for (Slot& s : old) {
    if (s.generation == live) insert(s.key, s.outcome);
  }
}

// Looks up the node and fails with not_found for an invalid Id. The memo key includes the arena
// number and the mode, so results from other arenas or modes never mix. Only successful
// evaluations are stored, whether they matched or not, while errors are not remembered.
MatchResult<ParseOutcome> run_parser(const Tokens& tokens, const ParserArena& arena,
                                     EvalContext& ctx, Id id, std::size_t position) {
  const PatternParser* node = arena.get(id);
  if (node == nullptr) return MatchError::not_found(id);
  // A single-token test costs less than a memo probe, and its outcome is the
  // same however often it is asked; only composite nodes are remembered.
  if (node->kind == NodeKind::Symbol || node->kind == NodeKind::Head || node->kind == NodeKind::Tail) {
    return parse_node(*node, tokens, position, arena, ctx);
  }
  const MemoKey key{id.idx, id.arena, position, ctx.mode};
  if (const ParseOutcome* hit = ctx.memo.find(key)) return *hit;
  Result r = parse_node(*node, tokens, position, arena, ctx);
  if (r.ok()) ctx.memo.insert(key, r.value());
  return r;
}

// A shared capture is returned as a copy of its value, and an index capture is wrapped as an Index
// value.
MatchValue capture_value(const Capture& capture) {
  switch (capture.kind) {
    case Capture::Kind::None: return MatchValue{};
    case Capture::Kind::Index: {
      MatchValue v;
      v.kind = MatchValue::Kind::Index;
      v.index = capture.index;
      return v;
    }
    case Capture::Kind::SharedValue: break;
  }
  return *capture.value;
}

// Concatenates the surface text of the captured tokens in capture order and skips positions past
// the end. The start offset comes from the first position, or 0 when that position is out of
// range.
std::optional<MatchedText> matched_text(const MatchValue& value, const Tokens& tokens) {
  const std::vector<std::size_t> positions = value_positions(value);
  if (positions.empty()) return std::nullopt;
  MatchedText out;
  for (std::size_t i : positions) {
    if (i < tokens.size()) out.text += tokens[i].surface_text();
  }
  out.char_start = positions[0] < tokens.size() ? tokens[positions[0]].char_offset : 0;
  out.char_count = dravik_lint_core::count_chars(out.text);
  return out;
}

// Every part that is not Text, whatever its kind, is replaced by the matched text.
std::string render_template(const MessageTemplate& parts, std::string_view matched) {
  std::string out;
  for (const TemplatePart& part : parts) {
    if (part.kind == TemplatePart::Kind::Text) {
      out += part.text;
    } else {
      out += matched;
    }
  }
  return out;
}

// Starts from a copy of the first captured token, then appends the surfaces of the following
// tokens, merges their features and extends byte_end to the last one, so tokens "ab" and "cd"
// become "abcd". Converted attributes then overwrite the surface or any feature index that is in
// range, and out-of-range indices are ignored.
std::optional<dravik_shared::Token> merge_tokens(const MatchValue& value, const Tokens& tokens) {
  const std::vector<std::size_t> positions = value_positions(value);
  if (positions.empty() || positions[0] >= tokens.size()) return std::nullopt;
  dravik_shared::Token merged = tokens[positions[0]];
  std::optional<std::vector<std::string>> features;  // copied on first write
  auto writable = [&]() -> std::vector<std::string>& {
    if (!features) features = merged.features ? *merged.features : std::vector<std::string>{};
    return *features;
  };
  std::string surface(merged.surface_text());
  for (std::size_t k = 1; k < positions.size(); ++k) {
    if (positions[k] >= tokens.size()) continue;
    const dravik_shared::Token& t = tokens[positions[k]];
    surface += t.surface_text();
    dravik_shared::append_text_features(features, merged.features, t.features);
    merged.byte_end = t.byte_end;
  }
  if (value.kind == MatchValue::Kind::Converted) {
    for (const auto& [index, text] : value.attributes) {
      if (index == dravik_lint_core::kSurfaceFeature) {
        surface = text;
      } else {
        const std::size_t count = features ? features->size() : merged.feature_count();
        if (index < count) writable()[index] = text;
      }
    }
  }
  // An unchanged single token keeps its shared surface text instead of a copy.
  if (positions.size() > 1 || surface != merged.surface_text()) {
    merged.surface = dravik_shared::make_shared_text(surface);
  }
  if (features) merged.features = std::make_shared<const std::vector<std::string>>(std::move(*features));
  return merged;
}

// Each rule applies only when all its conditions hold against the token's surface or features. The
// matching rule with the most conditions wins, so a rule without conditions applies only when no
// rule with conditions matches. Its value replaces the surface, or a feature index that is in
// range.
dravik_shared::Token apply_convert_rules(const std::vector<CompiledConvert>& converts,
                                         dravik_shared::Token token) {
  const CompiledConvert* picked = nullptr;
  for (const CompiledConvert& c : converts) {
    bool holds = true;
    for (const auto& [index, text] : c.conditions) {
      const bool ok = index == dravik_lint_core::kSurfaceFeature
                          ? token.surface_text() == text
                          : index < token.feature_count() && token.feature(index) == text;
      if (!ok) {
        holds = false;
        break;
      }
    }
    // The rule with the most conditions is the most specific; among equals the first written wins.
    if (holds && (picked == nullptr || c.conditions.size() > picked->conditions.size())) picked = &c;
  }
  if (picked == nullptr) return token;
  if (picked->feature == dravik_lint_core::kSurfaceFeature) {
    token.surface = dravik_shared::make_shared_text(picked->value);
  } else if (picked->feature < token.feature_count()) {
    // The feature vector is copied before the change, so other tokens that share it are
    // unaffected.
    auto copy = std::make_shared<std::vector<std::string>>(*token.features);
    (*copy)[picked->feature] = picked->value;
    token.features = std::move(copy);
  }
  return token;
}

// out is overwritten, not appended to. It holds the always-tried rules, then rules keyed by this
// token's surface text, then head rules at position 0 only, and it may contain duplicates.
void RuleIndex::candidates(const Tokens& tokens, std::size_t i, std::vector<std::size_t>& out) const {
  out.assign(always_rules.begin(), always_rules.end());
  if (!literal_rules.empty()) {
    auto it = literal_rules.find(std::string(tokens[i].surface_text()));
    if (it != literal_rules.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  }
  if (i == 0) out.insert(out.end(), head_rules.begin(), head_rules.end());
}

// Each rule gets a fresh first-set cache. A rule goes into always_rules when its first token can
// be any token, or when it has neither literals nor a head anchor. Otherwise it is filed under
// each literal and, if it can start at the head, in head_rules.
RuleIndex build_pattern_index(const ParserArena& arena, const std::vector<Id>& patterns) {
  RuleIndex index;
  for (std::size_t r = 0; r < patterns.size(); ++r) {
    FirstSetCache cache;
    FirstSet f = first_set_of(arena, cache, patterns[r]);
    // A rule whose first token cannot be told by its text has to be tried at every position.
    if (f.any_token || (f.literals.empty() && !f.at_head)) {
      index.always_rules.push_back(r);
      continue;
    }
    for (const std::string& lit : f.literals) index.literal_rules[lit].push_back(r);
    if (f.at_head) index.head_rules.push_back(r);
  }
  return index;
}

// The memo is cleared first because its keys do not include the tokens. Conversion and Exact mode
// are then set for every rule. Without an index, every rule is tried at every position.
MatchResult<Tokens> run_preprocess(const std::vector<Id>& patterns, const Tokens& tokens,
                                   const ParserArena& arena, EvalContext& ctx,
                                   const std::vector<CompiledConvert>& converts,
                                   const RuleIndex* index) {
  std::vector<std::size_t> order;
  if (!index) {
    order.resize(patterns.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  }
  ctx.memo.clear();
  ctx.convert = true;
  ctx.mode = Mode::Exact;
  Tokens out;
  out.reserve(tokens.size());
  const std::size_t n = tokens.size();
  std::size_t i = 0;
  while (i < n) {
    std::optional<ParseOutcome> best;
    if (index) {
      index->candidates(tokens, i, order);
      // Tried in written order, so that among equally long matches the first written wins, as without the index.
      std::sort(order.begin(), order.end());
      // Rules reached through several lists are run only once per position.
      order.erase(std::unique(order.begin(), order.end()), order.end());
    }
    for (std::size_t k : order) {
      auto r = run_parser(tokens, arena, ctx, patterns[k], i);
      if (!r.ok()) return r.error();
      const ParseOutcome& o = r.value();
      // The longest match wins; one that consumed nothing would not move the scan on.
      if (o.matched && o.end > i && (!best || o.end > best->end)) best = o;
    }
    if (!best) {
      out.push_back(tokens[i]);
      ++i;
      continue;
    }
    // The longest match is replaced by one merged token, and the scan resumes at its end: a rule
    // matching tokens 0 to 2 sets i to 3. Any evaluation error aborts the whole run.
    auto merged = merge_tokens(capture_value(best->capture), tokens);
    if (!merged) return MatchError::other("Failed to merge tokens in preprocess step");
    out.push_back(std::move(*merged));
    i = best->end;
  }
  // Convert rules run after the scan, over both the merged tokens and the untouched ones.
  for (auto& t : out) t = apply_convert_rules(converts, std::move(t));
  return out;
}

// Works in two phases: first a fixpoint computes which nodes can match without consuming a token.
// Then a depth-first search over the edges to children evaluated at the same position records
// every edge that leads back to a node still on the path. A node can be recorded more than once.
std::vector<Id> find_left_recursion(const ParserArena& arena) {
  const std::size_t n = arena.nodes.size();
  auto node_at = [&](std::size_t i) -> const PatternParser* { return arena.nodes[i].get(); };
  // Least fixpoint of "can match without consuming a token".
  std::vector<char> nullable(n, 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (nullable[i]) continue;
      const PatternParser* p = node_at(i);
      auto nul = [&](Id id) { return arena.valid(id) && nullable[id.idx]; };
      bool v = false;
      switch (p->kind) {
        case NodeKind::Head:
        // Head and Tail are nullable, while Symbol and LogicalNot never are, because each consumes
        // a token when it matches.
        case NodeKind::Tail: v = true; break;
        case NodeKind::Repeat: v = p->min == 0 || nul(p->inner); break;
        case NodeKind::Sequence:
        case NodeKind::LogicalAnd:
          v = true;
          // A Sequence or LogicalAnd with no children counts as nullable, and an invalid child Id
          // counts as not nullable.
          for (Id c : p->children) v = v && nul(c);
          break;
        case NodeKind::Choice:
          for (Id c : p->children) v = v || nul(c);
          break;
        case NodeKind::ModeWrapper:
        case NodeKind::ConvertLayer: v = nul(p->inner); break;
        default: break;
      }
      if (v) {
        nullable[i] = 1;
        changed = true;
      }
    }
  }
  // Children evaluated at the node's own position.
  auto same_position_children = [&](const PatternParser& p) {
    std::vector<std::size_t> out;
    auto add = [&](Id id) {
      if (arena.valid(id)) out.push_back(id.idx);
    };
    switch (p.kind) {
      case NodeKind::Sequence:
        for (Id c : p.children) {
          add(c);
          // Children after one that must consume a token run at a later position.
          if (!arena.valid(c) || !nullable[c.idx]) break;
        }
        break;
      case NodeKind::Choice:
      case NodeKind::LogicalAnd:
        for (Id c : p.children) add(c);
        break;
      case NodeKind::Repeat:
      case NodeKind::LogicalNot:
      case NodeKind::ModeWrapper:
      case NodeKind::ConvertLayer: add(p.inner); break;
      default: break;
    }
    return out;
  };
  // Iterative depth-first search for back edges.
  std::vector<char> color(n, 0);  // 0 new, 1 on stack, 2 done
  std::vector<Id> cycles;
  for (std::size_t root = 0; root < n; ++root) {
    if (color[root]) continue;
    // Each stack entry holds a node and the children it still has to visit. Children are taken
    // from the back of the list, so they are visited last to first.
    std::vector<std::pair<std::size_t, std::vector<std::size_t>>> stack;
    stack.emplace_back(root, same_position_children(*node_at(root)));
    color[root] = 1;
    while (!stack.empty()) {
      // These references are taken again on each pass, because emplace_back below can reallocate
      // the stack and leave them dangling.
      auto& [v, next] = stack.back();
      if (next.empty()) {
        color[v] = 2;
        stack.pop_back();
        continue;
      }
      std::size_t w = next.back();
      next.pop_back();
      // Back to a node still on the path without consuming a token: left recursion.
      if (color[w] == 1) {
        // A node already finished on an earlier path is not visited again, and only nodes still on
        // the current path count as recursion.
        cycles.push_back(Id{w, arena.arena});
      } else if (color[w] == 0) {
        color[w] = 1;
        stack.emplace_back(w, same_position_children(*node_at(w)));
      }
    }
  }
  return cycles;
}

}  // namespace youjiyougo
