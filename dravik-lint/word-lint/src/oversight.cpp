/*
 * Counts where the listed spellings of a term occur in a document and, at its end, reports each
 * term written in two or more ways. build_oversight_dictionary gives each list entry one counter
 * per distinct word, plus an automaton whose pattern ids map back to every entry and word place.
 * check_line searches each line after its numbering marker and keeps token-aligned matches not
 * covered by a longer variant or used as digit separators. check_token matches token surfaces.
 * Both record character spans through count, and reset clears the counters between documents.
 */
#include <algorithm>
#include <unordered_map>

#include "kovo_unicode/utf.h"
#include "word_lint/oversight_linter.h"
#include "dravik_lint_core/token_boundaries.h"
#include "common/log/log.h"

namespace word_lint {

using dravik_lint_core::is_token_boundary;
using dravik_lint_core::LintError;
using dravik_lint_core::LintSpan;
using dravik_lint_core::LintStatus;

namespace {

// A token still counts for a listed word it begins with when it is at most this
// many bytes longer: one kana ending in UTF-8 (締切り for 締切), not a compound.
constexpr std::size_t kTokenTailBytes = 3;

// Only ASCII letters change, so the lowered copy keeps the byte length, and match offsets in it
// are offsets in the original.
void ascii_lower_into(std::string_view text, std::string& out) {
  out.assign(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// Lets check_token skip the copy when the surface has no ASCII capitals.
bool has_ascii_upper(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool is_decimal_digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９'); }

// The character that ends just before `at`, or 0 at the start.
char32_t char_before(std::string_view text, std::size_t at) {
  if (at == 0) return 0;
  // Steps back over UTF-8 continuation bytes to the lead byte. In a line of two three-byte
  // characters, at 6 starts at 5 and stops at 3, so the second character is decoded.
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  return kovo::unicode::decode_utf8(text, pos);
}

char32_t char_at(std::string_view text, std::size_t at) {
  // Past the end this returns 0, which is not a digit, so a separator at the end of a line is
  // still counted.
  if (at >= text.size()) return 0;
  return kovo::unicode::decode_utf8(text, at);
}

bool is_digit_separator(std::string_view word) { return word == "，" || word == "．" || word == ","; }

}  // namespace

dravik_lint_core::LintResult<OversightDictionary> build_oversight_dictionary(
    std::span<const NotationVariantEntry> entries, kovo::ac::MatchKind kind) {
  OversightDictionary dict;
  dict.kind = kind;
  // An empty list gives no entries and no automaton. Both check methods return before reaching the
  // automaton.
  if (entries.empty()) return dict;
  std::unordered_map<std::string_view, std::uint32_t> ids;
  std::vector<kovo::ac::Pattern> patterns;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    OversightPair pair{entries[e].key, entries[e].words, {}, {}};
    for (std::size_t w = 0; w < entries[e].words.size(); ++w) {
      const std::string_view word = entries[e].words[w];
      if (std::find(pair.counted_words.begin(), pair.counted_words.end(), word) == pair.counted_words.end()) {
        pair.counted_words.push_back(word);
        pair.counters.emplace_back();
      }
      // Each distinct word gets one pattern across all entries. A word listed in entry 0 at index
      // 1 and in entry 2 at index 0 gets one id k with pattern_table[k] = {(0,1), (2,0)}, so a
      // single match counts in both entries.
      auto [it, added] = ids.emplace(word, static_cast<std::uint32_t>(patterns.size()));
      if (added) {
        patterns.push_back({word, it->second});
        dict.pattern_table.emplace_back();
      }
      dict.pattern_table[it->second].emplace_back(static_cast<std::uint32_t>(e), static_cast<std::uint32_t>(w));
    }
    dict.entries.push_back(std::move(pair));
  }
  kovo::ac::BuildResult built = kovo::ac::Automaton::build(patterns, kind);
  if (!built.ok()) {
    kovo::log::event(kovo::log::Level::Error, "word_lint::oversight", "Failed to build DAAC for oversight lint",
                     {{"error", built.error().text()}});
    return LintError::check_error(built.error().text());
  }
  dict.automaton.emplace(std::move(built).value());
  return dict;
}

void OversightLinter::reset() {
  for (OversightDictionary* d : {&token_dict_, &line_dict_}) {
    for (OversightPair& e : d->entries) {
      for (WordStats& s : e.counters) {
        s.count = 0;
        s.spans.clear();
      }
    }
  }
}

LintStatus OversightLinter::count(OversightPair& entry, std::string_view word, LintSpan span) {
  auto it = std::find(entry.counted_words.begin(), entry.counted_words.end(), word);
  // A word missing from the entry's counted words returns an error, and that error stops the
  // current line or token scan.
  if (it == entry.counted_words.end()) return LintError::check_error("Oversight key error");
  WordStats& stats = entry.counters[static_cast<std::size_t>(it - entry.counted_words.begin())];
  ++stats.count;
  stats.spans.push_back(span);
  return {};
}

bool OversightLinter::held_by_longer_variant(const OversightPair& entry, std::string_view word,
                                             std::string_view searched, std::size_t s, std::size_t heading,
                                             std::span<const dravik_shared::Token> tokens) const {
  // If the word was found at s and sits at offset r inside a longer variant v, then v would start
  // at s - r. For s = 5 and r = 2, v is compared at 3. When v stands there and both of its ends
  // are token boundaries, the shorter match is not counted.
  for (std::string_view v : entry.words) {
    if (v.size() <= word.size()) continue;
    for (std::size_t r = v.find(word); r != std::string_view::npos; r = v.find(word, r + word.size())) {
      // Occurrences grow, so once r passes s every later start would fall before the searched
      // text.
      if (r > s) break;
      const std::size_t at = s - r;
      if (at + v.size() > searched.size() || searched.compare(at, v.size(), v) != 0) continue;
      if (is_token_boundary(tokens, heading + at) && is_token_boundary(tokens, heading + at + v.size())) {
        return true;
      }
    }
  }
  return false;
}

LintStatus OversightLinter::check_line(dravik_lint_core::LintContext& ctx, const dravik_lint_core::TextLine& line) {
  if (line_dict_.entries.empty()) return {};
  const std::string_view full = line.text;
  // The numbering marker is cut off so it is never matched. h is added back because tokens and the
  // character converter work on the full line.
  const std::size_t h = line.numbering_marker ? std::min<std::size_t>(line.numbering_marker->second, full.size()) : 0;
  std::string_view searched = full.substr(h);
  if (english_) {
    ascii_lower_into(searched, lower_);
    searched = lower_;
  }
  if (!line_dict_.automaton) return {};
  const std::span<const dravik_shared::Token> tokens = line.tokens;
  LintStatus status;
  dravik_lint_core::CharSpanConverter chars(full);
  line_dict_.automaton->for_each_match(searched, [&](const kovo::ac::Match& m) {
    // Without tokens no boundary can be checked, so nothing on the line counts. After a failed
    // count, the remaining matches are ignored.
    if (!status.ok() || tokens.empty()) return;
    if (!is_token_boundary(tokens, h + m.start) || !is_token_boundary(tokens, h + m.end)) return;
    for (const auto& [e, w] : line_dict_.pattern_table[m.value]) {
      OversightPair& entry = line_dict_.entries[e];
      const std::string_view word = entry.words[w];
      if (held_by_longer_variant(entry, word, searched, m.start, h, tokens)) continue;
      // In "1,000" the comma has a digit on each side, so it is skipped.
      if (is_digit_separator(word) && is_decimal_digit(char_before(searched, m.start)) &&
          is_decimal_digit(char_at(searched, m.end))) {
        continue;
      }
      auto span = chars.convert(LintSpan{ctx.block_index, h + m.start, h + m.end}, ctx.char_offset);
      if (!span) continue;
      status = count(entry, word, *span);
      if (!status.ok()) return;
    }
  });
  return status;
}

LintStatus OversightLinter::check_token(dravik_lint_core::LintContext& ctx, const dravik_shared::Token& token) {
  if (token_dict_.entries.empty()) return {};
  std::string_view x = token.surface_text();
  std::string lowered;
  if (has_ascii_upper(x)) {
    ascii_lower_into(x, lowered);
    x = lowered;
  }
  if (!token_dict_.automaton) return {};
  const std::uint64_t start = ctx.char_offset + token.char_offset;
  // The span covers the whole token in characters, not only the matched word.
  const LintSpan span{ctx.block_index, start, start + dravik_lint_core::count_chars(token.surface_text())};
  LintStatus status;
  token_dict_.automaton->for_each_match(x, [&](const kovo::ac::Match& m) {
    if (!status.ok()) return;
    for (const auto& [e, w] : token_dict_.pattern_table[m.value]) {
      OversightPair& entry = token_dict_.entries[e];
      const std::string_view word = entry.words[w];
      // The word must begin the token, and the token may be at most kTokenTailBytes longer. For
      // "colour", "colours" counts and "colouration" does not.
      if (!x.starts_with(word) || x.size() > word.size() + kTokenTailBytes) continue;
      status = count(entry, word, span);
      if (!status.ok()) return;
    }
  });
  return status;
}

LintStatus OversightLinter::check_document_end(dravik_lint_core::LintContext& ctx) {
  std::vector<dravik_lint_core::VariantFinding> reports;
  // The token dictionary comes first, then the line dictionary, each in list order. Spans are
  // moved out and cleared, but counts stay until reset.
  for (OversightDictionary* d : {&token_dict_, &line_dict_}) {
    for (OversightPair& e : d->entries) {
      std::vector<dravik_lint_core::VariantEntry> used;
      for (std::size_t i = 0; i < e.counters.size(); ++i) {
        WordStats& s = e.counters[i];
        if (s.count == 0) continue;
        used.push_back({std::string(e.counted_words[i]), std::move(s.spans), s.count});
        s.spans.clear();
      }
      if (used.size() >= 2) reports.push_back({std::string(e.key), std::move(used)});
    }
  }
  ctx.outputs.oversight = std::move(reports);
  return {};
}

dravik_lint_core::LintResult<std::unique_ptr<OversightLinter>> new_oversight_linter(bool english) {
  // The Japanese instance reports every overlapping match and has an empty token list, so its
  // check_token returns at once.
  const auto kind = english ? kovo::ac::MatchKind::LeftmostLongest : kovo::ac::MatchKind::Standard;
  const std::span<const NotationVariantEntry> token_list =
      english ? english_spelling_variants() : std::span<const NotationVariantEntry>();
  const std::span<const NotationVariantEntry> line_list =
      english ? english_hyphenation_variants() : japanese_notation_variants();
  auto token_dict = build_oversight_dictionary(token_list, kind);
  if (!token_dict.ok()) return std::move(token_dict).error();
  auto line_dict = build_oversight_dictionary(line_list, kind);
  if (!line_dict.ok()) return std::move(line_dict).error();
  return std::make_unique<OversightLinter>(std::move(token_dict).value(), std::move(line_dict).value(), english);
}

}  // namespace word_lint
