/*
 * Builds and runs a regex proofreading checker. build_prh_lint compiles each rule's pattern texts
 * into Pattern entries that share one CompiledRule. When the prefilter is on, it also indexes each
 * pattern's required literals into a kovo::ac automaton whose hits name the patterns worth
 * searching. For each line, check_line resets the per-line full-search allowance, marks the
 * candidate patterns and runs check_pattern on each one. check_pattern filters matches and appends
 * findings to items_, and check_document_end hands items_ to the context.
 */
#include "prh_lint/prh_linter.h"

#include <algorithm>
#include <unordered_map>

#include "dravik_lint_core/token_boundaries.h"
#include "kovo_unicode/utf8_step.h"

namespace prh_lint {

using dravik_lint_core::LintError;
using dravik_lint_core::LintItem;
using dravik_lint_core::LintStatus;

namespace {

// The first "$" followed by digits, read as a group number.
void parse_must_empty(const std::string& text, CompiledRule& rule) {
  // The bound stops one short of the end because a digit must follow the "$"; for "x$2y" the scan
  // stops at i = 1 and reads group 2.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '$' || text[i + 1] < '0' || text[i + 1] > '9') continue;
    std::uint64_t n = 0;
    for (std::size_t j = i + 1; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j) {
      const std::uint64_t d = static_cast<std::uint64_t>(text[j] - '0');
      // Rejects a digit that would push n*10+d past UINT64_MAX, so "$99999999999999999999999"
      // marks the rule invalid instead of wrapping.
      if (n > (UINT64_MAX - d) / 10) {
        rule.must_empty_invalid = true;
        return;
      }
      n = n * 10 + d;
    }
    rule.must_empty_group = n;
    return;
  }
  // Reached when no "$" is followed by a digit, as in "$a"; the rule still builds, and the error
  // appears only when a match reaches the regexpMustEmpty check.
  rule.must_empty_invalid = true;
}

// Steps to the next UTF-8 scalar start, so an empty match advances by a whole character and never
// lands inside one.
std::size_t next_char(std::string_view text, std::size_t pos) { return kovo::unicode::next_scalar_start(text, pos); }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not rescanned and cannot loop.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// Tries the cheap limit first. It retries under the pattern's own limit only while the line still
// has full searches left, and it counts every search that still ends over a limit.
kovo::regex::Status PrhLinter::bounded_find(const Pattern& p, std::string_view text, std::size_t pos,
                                           kovo::regex::Match& m) {
  using kovo::regex::Status;
  Status status = p.regex.find_in_valid(text, pos, m, kCheapMatchLimit);
  // A retry only helps when the pattern's own limit is higher; otherwise it would fail the same
  // way.
  if (status == Status::limit_exceeded && p.regex.match_limit() > kCheapMatchLimit) {
    // Once the line's allowance is spent, the cheap failure stands and counts as a hit.
    if (full_searches_left_ == 0) {
      ++limit_hits_;
      return status;
    }
    --full_searches_left_;
    status = p.regex.find_in_valid(text, pos, m);
  }
  if (status == Status::limit_exceeded) ++limit_hits_;
  return status;
}

LintStatus PrhLinter::check_pattern(dravik_lint_core::LintContext& ctx, const dravik_lint_core::TextLine& line,
                                    const Pattern& p, dravik_lint_core::CharSpanConverter& chars) {
  const std::string_view text = line.text;
  const CompiledRule& rule = *p.rule;
  kovo::regex::Match m;
  std::size_t pos = 0;
  // kNoOffset cannot equal a real end, so an empty match at offset 0 is not taken for a repeat.
  std::size_t last_end = kovo::regex::kNoOffset;
  // Uses <= so that an empty match at the very end is still found: an empty pattern on "ab"
  // reports 0-0, 1-1 and 2-2.
  while (pos <= text.size()) {
    if (dravik_lint_core::cancel_requested(ctx)) return LintError::cancelled();
    // A pattern that hits its match limit on this line finds nothing more here.
    if (bounded_find(p, text, pos, m) != kovo::regex::Status::matched) {
      // Hits accumulate in limit_hits_ beyond this call, so too many across the check refuse it
      // with an error. Below that count, a failed or limited search just ends this pattern on this
      // line.
      if (limit_hits_ > kLimitHitsPerCheck) return LintError::check_error(std::string(kPrhSearchBudgetError));
      break;
    }
    const std::size_t s = m.begin(), e = m.end();
    // An empty match right where the last match ended is skipped, so a match ending at 2 is not
    // followed by an empty finding at 2.
    if (s == e && e == last_end) {
      pos = next_char(text, e);
      continue;
    }
    last_end = e;
    // An empty match moves one character forward; otherwise the next search would return the same
    // empty match forever.
    pos = s == e ? next_char(text, e) : e;
    const std::string_view matched = text.substr(s, e - s);
    // Text that already reads as the expected form is not reported, such as the last ウェブ in
    // ウエブとウェッブとウェブ.
    if (matched == rule.item.expected) continue;
    if (rule.item.options.word_boundary && !dravik_lint_core::is_word_aligned(line.tokens, s, e)) continue;
    if (rule.item.regexp_must_empty) {
      if (rule.must_empty_invalid) return LintError::check_error(std::string(kRegexMustEmptyError));
      const std::uint64_t g = *rule.must_empty_group;
      // Reports unless the group exists, took part and is non-empty. For ユーザー, group 2 holds ー, so
      // it is skipped.
      if (g < m.group_count() && m.matched(g) && m.span(g).size() > 0) continue;
    }
    std::string message = rule.item.expected;
    // Groups are replaced from 1 upward, so "$10" is consumed by group 1 first: with group 1 = "a"
    // it becomes "a0". A group that took no part leaves its "$k" as written.
    for (std::size_t k = 1; k < m.group_count(); ++k) {
      if (m.matched(k)) replace_all(message, "$" + std::to_string(k), m.group_text(text, k));
    }
    // Turns byte offsets into a character span for the block; a span that cannot be converted
    // produces no finding.
    auto span = chars.convert({ctx.block_index, s, e}, ctx.char_offset);
    if (!span) continue;
    LintItem item;
    item.name = std::string(kPrhLintName);
    item.span = *span;
    item.level = dravik_lint_core::LintLevel::Warning;
    item.message = std::move(message);
    item.word = std::string(matched);
    // message holds the expanded expected text, while replaceTo carries the rule's own message
    // field.
    item.replaceTo = rule.item.message;
    items_.push_back(std::move(item));
  }
  return {};
}

LintStatus PrhLinter::check_line(dravik_lint_core::LintContext& ctx, const dravik_lint_core::TextLine& line) {
  if (patterns_.empty()) return {};
  // Checked once per line, not by every search of every pattern; a line
  // that is not UTF-8 has nothing any pattern could match.
  if (!kovo::regex::is_valid_utf8(line.text)) return {};
  // The full-search allowance is per line, so each line gets kFullSearchesPerLine retries again.
  full_searches_left_ = kFullSearchesPerLine;
  // Clears the previous line's marks before this line's literals set new ones.
  std::fill(candidate_.begin(), candidate_.end(), 0);
  // Patterns without required literals, or built with the prefilter off, are searched on every
  // line.
  for (std::uint32_t i : prefilter_.unfiltered) candidate_[i] = 1;
  if (prefilter_.automaton) {
    // Any occurrence of a literal marks every pattern that needs it; the other patterns cannot
    // match this line and are skipped.
    prefilter_.automaton->for_each_match(line.text, [&](const kovo::ac::Match& m) {
      for (std::uint32_t i : prefilter_.owners[m.value]) candidate_[i] = 1;
    });
  }
  // One converter serves all patterns of the line.
  dravik_lint_core::CharSpanConverter chars(line.text);
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (!candidate_[i]) continue;
    if (dravik_lint_core::cancel_requested(ctx)) return LintError::cancelled();
    LintStatus s = check_pattern(ctx, line, patterns_[i], chars);
    if (!s.ok()) return s;
  }
  return {};
}

LintStatus PrhLinter::check_document_end(dravik_lint_core::LintContext& ctx) {
  // The moved-from vector is cleared so that the next document starts with no leftover findings.
  ctx.outputs.prh = std::move(items_);
  items_.clear();
  return {};
}

dravik_lint_core::LintResult<std::unique_ptr<PrhLinter>> build_prh_lint(std::vector<ProofreadItem> rules,
                                                                        bool prefilter_on) {
  std::vector<PrhLinter::Pattern> patterns;
  PrhLinter::Prefilter prefilter;
  std::vector<std::string> literals;
  std::unordered_map<std::string, std::uint32_t> literal_ids;
  for (ProofreadItem& item : rules) {
    auto rule = std::make_shared<CompiledRule>();
    std::vector<PatternSource> sources;
    // A non-empty "pattern" wins over "patterns"; with neither, the source is derived from
    // "expected" itself.
    if (item.pattern && !item.pattern->empty()) {
      for (const std::string& t : *item.pattern) sources.push_back(pattern_source(t));
    } else if (!item.patterns.empty()) {
      for (const std::string& t : item.patterns) sources.push_back(pattern_source(t));
    } else {
      sources.push_back(expected_source(item.expected));
    }
    // Parsed before the item is moved into the rule, while regexp_must_empty is still readable.
    if (item.regexp_must_empty) parse_must_empty(*item.regexp_must_empty, *rule);
    rule->item = std::move(item);
    // All patterns of one rule share this CompiledRule, so each of them reports the same expected
    // text and options.
    std::shared_ptr<const CompiledRule> shared = std::move(rule);
    for (PatternSource& src : sources) {
      auto compiled = kovo::regex::Regex::compile(src.regex);
      if (!compiled.ok()) {
        // A single bad regex fails the whole build, whichever rule it belongs to.
        return LintError::check_error("regex parse error: " + compiled.error().message + " in " + src.regex);
      }
      // The index is the pattern's position in patterns, which is the slot check_line marks in
      // candidate_.
      const auto index = static_cast<std::uint32_t>(patterns.size());
      patterns.push_back({std::move(compiled).value(), shared});
      if (src.required_literals.empty() || !prefilter_on) {
        prefilter.unfiltered.push_back(index);
        continue;
      }
      for (const std::string& literal : src.required_literals) {
        // Literals get ids in first-seen order, and owners grows alongside, so owners[id] lists
        // the patterns needing literal id.
        auto [it, added] = literal_ids.emplace(literal, static_cast<std::uint32_t>(literals.size()));
        if (added) {
          literals.push_back(literal);
          prefilter.owners.emplace_back();
        }
        std::vector<std::uint32_t>& owners = prefilter.owners[it->second];
        // Indexes arrive in increasing order, so checking only the last entry is enough to keep a
        // pattern from being listed twice under the same literal.
        if (owners.empty() || owners.back() != index) owners.push_back(index);
      }
    }
  }
  if (!literals.empty()) {
    std::vector<std::string_view> views(literals.begin(), literals.end());
    kovo::ac::BuildResult built = kovo::ac::Automaton::build(views, kovo::ac::MatchKind::Standard);
    // An automaton build failure fails the whole linter build, like a bad regex.
    if (!built.ok()) return LintError::check_error(built.error().text());
    prefilter.automaton.emplace(std::move(built).value());
  }
  return std::make_unique<PrhLinter>(std::move(patterns), std::move(prefilter));
}

}  // namespace prh_lint
