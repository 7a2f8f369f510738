/*
 * Finds the label text that names a money or period value. Each finder first tries a pattern's
 * "label" group on the sentence text before the value. Failing that, it searches a fixed keyword
 * list in an ASCII-lowered copy. Money takes the keyword occurrence that starts last before the
 * value; period takes the keyword nearest the value on either side within the sentence.
 * find_keyword_label searches a single keyword and rejects hits that touch ASCII letters or
 * digits.
 */
#include <array>

#include "kovo_unicode/utf.h"
#include "normalize.h"
#include "passes.h"
#include "patterns.h"

namespace variable_extractor {

namespace {

// English keywords are matched against an ASCII-lowered copy, so they must stay lower case.
constexpr std::array<std::string_view, 14> kMoneyLabelKeywords = {
    "total consideration", "purchase price", "service fee", "annual fee", "monthly fee", "setup fee", "success fee",
    "termination fee", "security deposit", "amount", "price", "fee", "rent", "deposit"};

constexpr std::array<std::string_view, 21> kPeriodLabelKeywords = {
    "秘密保持期間", "解約予告期間", "自動更新期間", "契約期間", "有効期間", "更新期間", "利用期間",
    "保証期間", "存続期間", "通知期間", "支払期限", "支払期日", "effective period", "renewal period",
    "notice period", "warranty period", "payment deadline", "contract term", "term", "period", "deadline"};

}  // namespace

// The label group of `pattern` in `prefix`, when it matches.
std::optional<std::string> label_at_end(const Pattern& pattern, std::string_view prefix) {
  kovo::regex::Match m;
  // The first match from offset 0 is used.
  if (pattern.find(prefix, 0, m) != kovo::regex::Status::matched) return std::nullopt;
  const int group = pattern.group_index("label");
  // Gives nothing when the pattern has no "label" group (negative index) or when the group did not
  // take part in the match.
  if (group < 0 || !m.matched(static_cast<std::size_t>(group))) return std::nullopt;
  return std::string(m.group_text(prefix, static_cast<std::size_t>(group)));
}

std::optional<std::string> find_money_label(std::string_view text, std::size_t value_start) {
  // The prefix runs from the start of the value's sentence up to the value, so labels in earlier
  // sentences are never seen.
  const std::size_t ws = sentence_window(text, value_start, value_start).first;
  const std::string_view prefix = text.substr(ws, value_start - ws);
  if (auto label = label_at_end(money_label_pattern(), prefix)) return label;
  // Positions found in the lowered copy are used to cut prefix, so lowering must keep the byte
  // length.
  const std::string lowered = kovo::unicode::to_ascii_lower(prefix);
  std::optional<std::pair<std::size_t, std::size_t>> best;  // position, length
  for (std::string_view keyword : kMoneyLabelKeywords) {
    const std::size_t at = lowered.rfind(keyword);
    if (at == std::string::npos) continue;
    // rfind gives each keyword's last occurrence; the highest start wins, and on equal starts the
    // later list entry wins.
    if (!best || at >= best->first) best = {{at, keyword.size()}};
  }
  if (!best) return std::nullopt;
  return std::string(prefix.substr(best->first, best->second));
}

std::optional<std::string> find_period_label(std::string_view text, std::size_t value_start, std::size_t value_end) {
  const std::size_t prefix_start = sentence_window(text, value_start, value_start).first;
  // The pattern looks only before the value; the keyword fallback below also sees text after it.
  if (auto label = label_at_end(duration_label_pattern(), text.substr(prefix_start, value_start - prefix_start))) {
    return label;
  }
  // This window spans the sentence around the whole value, so a keyword after the value can still
  // be chosen.
  const auto [ws, we] = sentence_window(text, value_start, value_end);
  const std::string_view window = text.substr(ws, we - ws);
  const std::string lowered = kovo::unicode::to_ascii_lower(window);
  const std::size_t vs = value_start - ws;
  const std::size_t ve = value_end - ws;
  std::optional<std::pair<std::size_t, std::size_t>> best;  // position, length
  std::size_t best_distance = 0;
  for (std::string_view keyword : kPeriodLabelKeywords) {
    const std::size_t k = keyword.size();
    // Stepping by k after each hit means overlapping occurrences of the same keyword are not
    // counted.
    for (std::size_t p = lowered.find(keyword); p != std::string::npos; p = lowered.find(keyword, p + k)) {
      // Gap to the value: a keyword ending before it measures to vs, one overlapping it is 0, and
      // one after it measures from ve. E.g. vs=10, ve=14, "term" (k=4) at 2 gives 10-6=4, but at
      // 16 gives 16-14=2, so the later one wins.
      const std::size_t distance = p + k <= vs ? vs - (p + k) : (p < ve ? 0 : p - ve);
      // The strict < keeps the first candidate on ties: earlier list entry, then earlier position.
      if (!best || distance < best_distance) {
        best = {{p, k}};
        best_distance = distance;
      }
    }
  }
  if (!best) return std::nullopt;
  return std::string(window.substr(best->first, best->second));
}

std::optional<std::pair<std::size_t, std::string>> find_keyword_label(std::string_view window, std::string_view lowered,
                                                                      std::string_view keyword) {
  // Only the last occurrence is tested; if that one sits inside a longer word, nothing is returned
  // even when an earlier whole-word occurrence exists.
  const std::size_t at = lowered.rfind(keyword);
  if (at == std::string_view::npos) return std::nullopt;
  if (at > 0 && is_ascii_alnum(lowered[at - 1])) return std::nullopt;
  const std::size_t end = at + keyword.size();
  if (end < lowered.size() && is_ascii_alnum(lowered[end])) return std::nullopt;
  // The offset is into lowered but the text is cut from window, keeping its original case; both
  // must have the same length.
  return std::pair<std::size_t, std::string>{at, std::string(window.substr(at, keyword.size()))};
}

}  // namespace variable_extractor
