#include "reference_resolver/ja_resolver.h"

#include <algorithm>
#include <unordered_map>

namespace reference_resolver {

using dravik_lint_core::LintError;
using dravik_lint_core::LintStatus;
using dravik_shared::Token;

namespace {

// A particle after 本条 and its kin is one kana: three bytes in UTF-8.
constexpr std::size_t kKanaBytes = 3;

bool is_party_char(std::string_view c) { return c == "甲" || c == "乙" || c == "丙" || c == "丁"; }

// At least two characters, all of them 甲 乙 丙 丁 (three bytes each).
bool is_party_run(std::string_view s) {
  if (s.size() < 6 || s.size() % 3 != 0) return false;
  for (std::size_t i = 0; i < s.size(); i += 3) {
    if (!is_party_char(s.substr(i, 3))) return false;
  }
  return true;
}

bool is_join_stop(const Token& t) {
  if (t.feature_count() == 0 || t.feature(0) != "名詞") return true;
  if (t.feature_count() >= 2 && t.feature(1) == "数") return true;
  const std::string_view s = t.surface_text();
  for (std::string_view stop : {"以外", "内外", "終了", "等", "上", "時", "中", "後"}) {
    if (s == stop) return true;
  }
  return false;
}

bool is_whole_token_term(const Token& t) {
  const std::string_view s = t.surface_text();
  if ((s == "本件" || s == "当社" || s == "当行") && t.feature(0) == "名詞" && t.feature(1) == "一般") return true;
  return is_party_char(s) && t.feature(0) == "名詞" &&
         (t.feature(1) == "形容動詞語幹" || t.feature(1) == "固有名詞" || t.feature(1) == "一般");
}

std::uint64_t chars_of(std::string_view s) { return dravik_lint_core::count_chars(s); }

}  // namespace

void JaReferenceResolver::reset() {
  definitions_.clear();
  undefined_.clear();
  pending_.clear();
  lines_.clear();
  term_index_.clear();
  referee_texts_.clear();
  scopes_.assign(1, {});
  block_state_ = JaBlockState{};
  automaton_.reset();
  pattern_table_.clear();
  dirty_ = true;
}

bool JaReferenceResolver::trackable(const std::string& text) const {
  const std::string_view t = text;
  // "当該" points back at something named just before; it is never a term of its own.
  if (t.starts_with("当該")) return false;
  for (std::string_view prefix : {"本条", "本項", "本号", "本章", "本款", "本目", "本節", "本編"}) {
    // "本条が…" and its kin speak of the provision itself, not of a defined term.
    if (!t.starts_with(prefix) || t.size() < prefix.size() + kKanaBytes) continue;
    const std::string_view next = t.substr(prefix.size(), kKanaBytes);
    for (std::string_view p : {"が", "で", "と", "に", "の", "は", "へ", "も", "や", "を"}) {
      if (next == p) return false;
    }
  }
  // Everyday words of time and of the document itself are not defined terms.
  for (std::string_view fixed : {"本年", "本月", "本期", "本条", "本項", "本号", "本章", "本款", "本目", "本節", "本編",
                                 "本書", "本日", "本年度", "当事者", "本四半期"}) {
    if (t == fixed) return false;
  }
  if (suppress_generic_ && (t == "当社" || t == "本件")) return false;
  // A defined term, or what one stands for, is no undefined use.
  return !referee_texts_.contains(t) && !term_index_.contains(t);
}

void JaReferenceResolver::add_candidate(std::string text, std::uint64_t block, std::uint64_t start,
                                        std::uint64_t end) {
  if (!trackable(text)) return;
  pending_.push_back({Occurrence::Kind::Undefined, 0, std::move(text), block, start, end});
}

void JaReferenceResolver::collect_candidates(const dravik_lint_core::TextLine& line, std::uint64_t block,
                                             std::uint64_t offset) {
  const std::vector<Token>& t = line.tokens;
  const std::size_t n = t.size();
  auto indexed = [&](const std::string& text) { return !term_index_.empty() && term_index_.contains(text); };
  std::size_t k = 0;
  while (k < n) {
    const Token& tok = t[k];
    const std::string_view surf = tok.surface_text();
    if (is_whole_token_term(tok)) {
      add_candidate(std::string(surf), block, offset + tok.char_offset, offset + tok.char_offset + chars_of(surf));
      ++k;
      continue;
    }
    if ((surf == "本" || surf == "当") && tok.feature(0) == "接頭詞") {
      if (k + 1 >= n) break;
      const Token& u = t[k + 1];
      // A prefix before a number or a word like "以外" starts no term.
      if (is_join_stop(u)) {
        ++k;
        continue;
      }
      std::string text = std::string(surf) + std::string(u.surface_text());
      std::uint64_t end = u.char_offset + chars_of(u.surface_text());
      std::size_t last = k + 1;
      // A known term is a reference, not a candidate for an undefined one.
      if (indexed(text)) {
        k = last + 1;
        continue;
      }
      bool walk_ends = false, candidate = true;
      std::size_t resume = last + 1;
      // A term ends at "契約": "本契約" and "本業務委託契約" name the contract itself.
      if (u.surface_text() != "契約") {
        while (true) {
          if (last + 1 >= n) {
            walk_ends = true;
            break;
          }
          const Token& v = t[last + 1];
          if (is_join_stop(v)) {
            resume = last + 1;
            break;
          }
          text += v.surface_text();
          end = v.char_offset + chars_of(v.surface_text());
          ++last;
          resume = last + 1;
          if (indexed(text)) {
            candidate = false;
            break;
          }
          if (v.surface_text() == "契約") break;
        }
      }
      if (candidate) add_candidate(std::move(text), block, offset + tok.char_offset, offset + end);
      if (walk_ends) break;
      k = resume;
      continue;
    }
    if (is_party_run(surf) && tok.feature(0) == "名詞") {
      // A run of party letters ("甲乙") names each party in turn.
      for (std::size_t c = 0; c * 3 < surf.size(); ++c) {
        add_candidate(std::string(surf.substr(c * 3, 3)), block, offset + tok.char_offset + c,
                      offset + tok.char_offset + c + 1);
      }
    }
    ++k;
  }
}

LintStatus JaReferenceResolver::check_line(dravik_lint_core::LintContext& ctx, const dravik_lint_core::TextLine& line) {
  const std::uint64_t block = ctx.block_index, offset = ctx.char_offset;
  auto found = match_ja_definition_patterns(line.text, line.tokens, block, offset, block_state_);
  if (!found.ok()) return std::move(found).error();
  std::vector<Definition>& defs = found.value();
  for (std::size_t i = 0; i < defs.size(); ++i) {
    term_index_.insert_or_assign(defs[i].referrer.text, definitions_.size() + i);
    referee_texts_.insert(defs[i].referee.text);
    pending_.push_back({Occurrence::Kind::Defining, 0, {}, block, defs[i].referrer.span.start, defs[i].referrer.span.end});
  }
  if (!defs.empty()) {
    dirty_ = true;
    std::move(defs.begin(), defs.end(), std::back_inserter(definitions_));
  }
  collect_candidates(line, block, offset);

  // Each line keeps the set of definitions known by then, so the replay judges it by what came before it.
  std::vector<std::size_t> in_scope;
  in_scope.reserve(term_index_.size());
  for (const auto& [text, index] : term_index_) in_scope.push_back(index);
  std::sort(in_scope.begin(), in_scope.end());
  if (in_scope != scopes_.back()) scopes_.push_back(std::move(in_scope));

  // The line is matched at the document's end, when every definition is known and the automaton is built once.
  ResolverLine kept{line.text, {}, std::move(pending_), block, offset, scopes_.size() - 1};
  pending_.clear();
  kept.tokens.reserve(line.tokens.size());
  for (const Token& t : line.tokens) {
    kept.tokens.push_back({t.byte_start, t.byte_end, t.char_offset, chars_of(t.surface_text()),
                           is_party_run(t.surface_text())});
  }
  lines_.push_back(std::move(kept));
  return {};
}

LintStatus JaReferenceResolver::check_text_block_end(dravik_lint_core::LintContext&) {
  block_state_ = JaBlockState{};
  return {};
}

LintStatus JaReferenceResolver::build_automaton() {
  pattern_table_.clear();
  automaton_.reset();
  std::unordered_map<std::string_view, std::uint32_t> ids;
  std::vector<kovo::ac::Pattern> patterns;
  for (std::size_t d = 0; d < definitions_.size(); ++d) {
    for (auto [text, kind] : {std::pair<std::string_view, Kind>{definitions_[d].referrer.text, Kind::Referrer},
                              std::pair<std::string_view, Kind>{definitions_[d].referee.text, Kind::Referee}}) {
      if (text.empty()) continue;
      auto [it, added] = ids.emplace(text, static_cast<std::uint32_t>(patterns.size()));
      if (added) {
        patterns.push_back({text, it->second});
        pattern_table_.emplace_back();
      }
      pattern_table_[it->second].emplace_back(d, kind);
    }
  }
  if (patterns.empty()) return {};
  kovo::ac::BuildResult built = kovo::ac::Automaton::build(patterns, kovo::ac::MatchKind::Standard);
  if (!built.ok()) return LintError::check_error(built.error().text());
  automaton_.emplace(std::move(built).value());
  return {};
}

void JaReferenceResolver::replay(ResolverLine& line) {
  std::vector<Occurrence> working = std::move(line.occurrences);
  const std::vector<std::size_t>& scope = scopes_[line.scope];
  // A match counts only on token bounds (or between the letters of a party run); inside a
  // token it is part of another word.
  auto to_char = [&](std::size_t at) -> std::optional<std::uint64_t> {
    auto it = std::upper_bound(line.tokens.begin(), line.tokens.end(), at,
                               [](std::size_t o, const TokenBounds& t) { return o < t.byte_start; });
    if (it == line.tokens.begin()) return std::nullopt;
    const TokenBounds& t = *(it - 1);
    if (at == t.byte_start) return t.char_offset;
    if (at == t.byte_end) return t.char_offset + t.char_count;
    if (t.party_run && at < t.byte_end && (at - t.byte_start) % 3 == 0) return t.char_offset + (at - t.byte_start) / 3;
    return std::nullopt;
  };
  if (automaton_) {
    automaton_->for_each_match(line.text, [&](const kovo::ac::Match& m) {
      const auto cs = to_char(m.start);
      const auto ce = to_char(m.end);
      if (!cs || !ce) return;
      const std::uint64_t start = line.line_offset + *cs, end = line.line_offset + *ce;
      for (const auto& [d, kind] : pattern_table_[m.value]) {
        if (scope.empty() || !std::binary_search(scope.begin(), scope.end(), d)) continue;
        Definition& def = definitions_[d];
        const auto& rr = def.referrer.span;
        const auto& re = def.referee.span;
        if (kind == Kind::Referee) {
          // A mention of what the term stands for, after the definition itself.
          if (re.block < line.block || (re.block == line.block && start > std::max(rr.end, re.end))) {
            def.referee_occurrence.push_back({line.block, start, end});
          }
          continue;
        }
        // After the definition the term is a reference to it; before, it is used before being defined.
        if (rr.block < line.block || (rr.block == line.block && start > std::max(rr.end, re.end))) {
          working.push_back({Occurrence::Kind::Referrer, d, {}, line.block, start, end});
        } else if (rr.block > line.block || (rr.block == line.block && start < std::min(rr.start, re.start))) {
          working.push_back({Occurrence::Kind::Undefined, 0, def.referrer.text, line.block, start, end});
        }
      }
    });
  }
  for (Occurrence& o : prune_occurrences(std::move(working))) {
    if (o.kind == Occurrence::Kind::Undefined) {
      undefined_.push_back({std::move(o.text), {o.block, o.start, o.end}});
    } else if (o.kind == Occurrence::Kind::Referrer) {
      definitions_[o.definition].referrer_occurrence.push_back({o.block, o.start, o.end});
    }
  }
}

LintStatus JaReferenceResolver::check_document_end(dravik_lint_core::LintContext& ctx) {
  if (dirty_) {
    dirty_ = false;
    LintStatus s = build_automaton();
    if (!s.ok()) return s;
  }
  std::vector<ResolverLine> lines = std::move(lines_);
  lines_.clear();
  for (ResolverLine& line : lines) replay(line);
  ReferenceResolverOutput out{std::move(definitions_), std::move(undefined_)};
  definitions_.clear();
  undefined_.clear();
  ctx.outputs.reference_resolver = std::move(out);
  return {};
}

std::unique_ptr<JaReferenceResolver> new_reference_resolver_ja(bool suppress_generic) {
  return std::make_unique<JaReferenceResolver>(suppress_generic);
}

}  // namespace reference_resolver
