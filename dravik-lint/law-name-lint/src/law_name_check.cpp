// The law-name check of one line: head tokens, backward phrase scans, joining
// of ranges across article references, look-up and selection.
#include <algorithm>

#include "law_name_lint/checker.h"
#include "utf8_text.h"

namespace law_name_lint {

namespace {

struct Range {
  std::size_t start;
  std::size_t end;  // exclusive
};

struct Candidate {
  std::string original;
  std::string suggestion;
  std::int64_t distance;
  std::size_t start;
  std::size_t end;
};

// Returns the last n characters of s as a byte view.
std::string_view last_chars(std::string_view s, std::size_t n) { return s.substr(s.size() - tail_bytes(s, n)); }

bool ends_with_ru(std::string_view surface) { return surface.size() >= 3 && surface.ends_with("る"); }

bool is_noun_or_prefix(const TokenView& t) { return t.pos == "名詞" || t.pos == "接頭詞"; }

// Accept keeps scanning left. EndExcluding starts the phrase after the current token. EndIncluding
// starts it at the current token.
enum class Step { Accept, EndExcluding, EndIncluding };

// The backward scan from head token `head`; returns the phrase's first token.
std::size_t scan_back(std::span<const TokenView> t, std::size_t head) {
  int depth = 0;
  bool verb = false;
  // Unsigned countdown: visits head, head - 1, …, 0.
  for (std::size_t c = head + 1; c-- > 0;) {
    const TokenView& tok = t[c];
    const TokenView* next = c != head ? &t[c + 1] : nullptr;
    // A suffix like 等 after a na-adjective stem starts a new phrase.
    auto suffix_rule = [&] {
      if (tok.pos1 == "接尾" && tok.pos2 == "副詞可能" && next != nullptr && next->pos == "名詞" &&
          next->pos1 == "形容動詞語幹") {
        return Step::EndExcluding;
      }
      return Step::Accept;
    };
    Step step = Step::Accept;
    bool decided = false;
    // Outside brackets, a binding particle such as は ends the phrase before itself, and a general
    // proper noun starts the phrase at itself.
    if (depth == 0) {
      if (tok.pos == "助詞" && tok.pos1 == "係助詞") {
        step = Step::EndExcluding;
        decided = true;
      } else if (tok.pos == "名詞" && tok.pos1 == "固有名詞" && tok.pos2 == "一般") {
        step = Step::EndIncluding;
        decided = true;
      }
    }
    // Only part-of-speech texts of exactly six bytes go past this branch: two CJK characters in
    // UTF-8, such as 名詞, 動詞, 助詞 and 記号. Every other text, including an empty one, is decided here.
    if (!decided && tok.pos.size() != 6) {
      decided = true;
      if (depth > 0) {
        if (tok.pos == "助動詞") verb = true;
      } else if (tok.pos == "フィラー" || tok.pos == "連体詞" || tok.pos == "接続詞" || tok.pos == "感動詞") {
        step = Step::Accept;
      } else if (tok.pos == "接頭詞") {
        step = suffix_rule();
      } else if (tok.pos == "助動詞") {
        verb = true;
      } else {
        step = Step::EndExcluding;
      }
    }
    // Scanning backwards, a closing bracket enters a group and an opening one leaves it. depth
    // never drops below 0.
    if (!decided && tok.pos == "記号" && tok.pos1 == "括弧閉") {
      ++depth;
      decided = true;
    } else if (!decided && tok.pos == "記号" && tok.pos1 == "括弧開") {
      depth = std::max(0, depth - 1);
      decided = true;
    }
    if (!decided && depth > 0) {
      if (tok.pos == "動詞" ||
          (tok.pos == "助詞" && tok.pos1 == "格助詞" && tok.pos2 == "連語" && ends_with_ru(tok.surface))) {
        verb = true;
      }
      decided = true;
    }
    if (!decided) {
      if (tok.pos == "名詞") {
        step = suffix_rule();
      } else if (tok.pos == "動詞") {
        verb = true;
      } else if (tok.pos == "助詞") {
        // の links noun phrases, as in 個人情報の保護, so the scan continues.
        if (tok.surface == "の" || tok.surface == "ノ") {
          step = Step::Accept;
        } else if (tok.pos1 == "接続助詞") {
          // When 関する is analysed as a verb, verb is already true when に is reached in 保護に関する法律, so
          // に is accepted. Without such a verb to its right, the particle ends the phrase.
          step = verb ? Step::Accept : Step::EndExcluding;
        } else if (tok.pos1 == "格助詞" && tok.pos2 == "連語" && ends_with_ru(tok.surface)) {
          verb = true;
        } else if (tok.pos1 == "格助詞") {
          step = verb ? Step::Accept : Step::EndExcluding;
        } else {
          step = Step::EndExcluding;
        }
      } else if (tok.pos == "記号" && tok.pos1 == "読点") {
        // A comma is kept only between two nouns or prefixes, as in a list of nouns. c != 0 guards
        // the token before it.
        const bool between_nouns = c != 0 && is_noun_or_prefix(t[c - 1]) && next != nullptr && is_noun_or_prefix(*next);
        step = between_nouns ? Step::Accept : Step::EndExcluding;
      } else {
        step = Step::EndExcluding;
      }
    }
    if (step == Step::EndExcluding) return c + 1;
    if (step == Step::EndIncluding) return c;
  }
  return 0;
}

std::string concat(std::span<const TokenView> t, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t i = from; i < to; ++i) s += t[i].surface;
  return s;
}

}  // namespace

// Accepts zero or more units of 第, one or more of the listed kanji numerals, then 条, 項 or 号.
// 第十二条第二項 reads as two units and passes, as does the empty string. 第三 fails because it lacks a
// kind, and Arabic digits fail.
bool is_article_reference_run(std::string_view text) {
  static constexpr std::string_view kNumerals[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "百", "千", "万"};
  static constexpr std::string_view kKinds[] = {"条", "項", "号"};
  auto take = [&](std::span<const std::string_view> options) {
    for (std::string_view o : options) {
      if (text.starts_with(o)) {
        text.remove_prefix(o.size());
        return true;
      }
    }
    return false;
  };
  while (!text.empty()) {
    if (!text.starts_with("第")) return false;
    text.remove_prefix(std::string_view("第").size());
    if (!take(kNumerals)) return false;
    while (take(kNumerals)) {
    }
    if (!take(kKinds)) return false;
  }
  return true;
}

// Features 0, 1 and 2 become pos, pos1 and pos2. The views point into the tokens' own text.
std::vector<TokenView> make_token_views(std::span<const dravik_shared::Token> tokens) {
  std::vector<TokenView> out;
  out.reserve(tokens.size());
  auto feature = [](const dravik_shared::Token& t, std::size_t i) {
    std::string_view f = t.feature(i);
    return f == "*" ? std::string_view() : f;
  };
  for (const dravik_shared::Token& t : tokens) {
    const std::string_view surface = t.surface_text();
    out.push_back(TokenView{surface, feature(t, 0), feature(t, 1), feature(t, 2), t.char_offset, char_count(surface)});
  }
  return out;
}

// The set is keyed by std::string, so the view is copied for the lookup.
bool LawNameChecker::in_skip_set(std::string_view phrase) const { return skip_.contains(std::string(phrase)); }

std::vector<LawNameFinding> LawNameChecker::check_law_names(std::span<const TokenView> t) const {
  // 1-3: a phrase range for every head token.
  std::vector<Range> ranges;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::string_view s = t[i].surface;
    // A two-character ending from suffix_pairs is tried first. Only when that fails is a
    // one-character ending from suffix_chars tried.
    const bool pair = t[i].char_len >= 2 && suffix_pairs_.contains(std::string(last_chars(s, 2)));
    const bool single = !pair && !s.empty() && suffix_chars_.contains(std::string(last_chars(s, 1)));
    if (!pair && !single) continue;
    std::size_t start = scan_back(t, i);
    while (start < i + 1 && t[start].pos == "記号") ++start;
    ranges.push_back({start, i + 1});
  }

  // 4: join ranges that touch or are separated only by article references.
  std::vector<Range> joined;
  if (ranges.size() < 2) {
    joined = ranges;
  } else {
    // Ranges are in head order. Walking from the last, prev is merged into cur when it touches cur
    // or is separated only by article references. For example, [0,3) followed by 第三条 and then
    // [5,8) gives [0,8). A range starting inside cur is kept apart, and an overlapping one starts
    // a new cur. joined ends up right to left.
    Range cur = ranges.back();
    for (std::size_t k = ranges.size() - 1; k-- > 0;) {
      const Range prev = ranges[k];
      if (prev.start >= cur.start) {
        joined.push_back(prev);
      } else if (prev.end > cur.start) {
        joined.push_back(cur);
        cur = prev;
      } else if (prev.end == cur.start) {
        cur.start = prev.start;
      } else if (is_article_reference_run(concat(t, prev.end, cur.start))) {
        cur.start = prev.start;
      } else {
        joined.push_back(cur);
        cur = prev;
      }
    }
    joined.push_back(cur);
  }

  // 5: candidates.
  std::vector<Candidate> candidates;
  for (const Range& r : joined) {
    if (r.start >= r.end) continue;
    const std::string_view last = t[r.end - 1].surface;
    // The expected ending is the head's last character, or its last two when they form a pair. The
    // suggestion must end the same way, so a correction never changes the kind of law.
    std::string_view suffix = last_chars(last, 1);
    if (t[r.end - 1].char_len >= 2 && suffix_pairs_.contains(std::string(last_chars(last, 2)))) {
      suffix = last_chars(last, 2);
    }
    std::string phrase = concat(t, r.start, r.end);
    const std::size_t len = char_count(phrase);
    if (len < 3 || in_skip_set(phrase)) continue;
    // 3–7 characters allow distance 1, 8–14 allow 2, and 15 or more allow 3. These stay within the
    // lookup's limit of kMaxDictionaryEditDistance.
    const std::int64_t max_distance = len < 8 ? 1 : len <= 14 ? 2 : 3;
    std::vector<Suggestion> found = lookup_->lookup_closest(phrase, max_distance);
    if (found.empty()) continue;
    Suggestion& best = found.front();
    if (!std::string_view(best.term).ends_with(suffix)) continue;
    // Both ends are character offsets within the line: the first token's offset, and the last
    // token's offset plus its length.
    const std::size_t start = t[r.start].offset;
    const std::size_t end = t[r.end - 1].offset + t[r.end - 1].char_len;
    candidates.push_back({std::move(phrase), std::move(best.term), best.distance, start, end});
  }

  // 6: rightmost first; a candidate hides the earlier ones inside it.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    // Ascending by end, then start, so back() is the rightmost end. Among ties on end, back() is
    // the one that starts latest.
    return a.end != b.end ? a.end < b.end : a.start < b.start;
  });
  std::vector<LawNameFinding> out;
  while (!candidates.empty()) {
    Candidate c = std::move(candidates.back());
    candidates.pop_back();
    // Candidates starting at or after c's start lie inside c and are dropped. This happens before
    // c itself is tested, so a candidate discarded below still hides the ones inside it.
    std::erase_if(candidates, [&](const Candidate& e) { return e.start >= c.start; });
    const std::string_view o = c.original, s = c.suggestion;
    // Exact titles, and pairs where one text ends with the other, are not reported.
    if (c.distance == 0 || o.ends_with(s) || s.ends_with(o)) continue;
    out.push_back({std::move(c.original), std::move(c.suggestion), c.start, c.end});
  }
  return out;
}

void LawNameChecker::check_line(std::span<const dravik_shared::Token> tokens, std::size_t block,
                                std::size_t line_char_offset) {
  const std::vector<TokenView> views = make_token_views(tokens);
  for (LawNameFinding& f : check_law_names(views)) {
    std::string message = f.original + ": 法令名「" + f.suggestion + "」の誤記の可能性があります。";
    // Offsets shift from line to block coordinates. With a line offset of 40, a finding at 2..7
    // becomes 42..47.
    findings_.push_back({std::move(f.original), std::move(f.suggestion), std::move(message),
                         dravik_lint_core::LintSpan{block, f.start + line_char_offset, f.end + line_char_offset}});
  }
}

std::vector<LawNameSuggestion> LawNameChecker::take_findings() {
  std::vector<LawNameSuggestion> out = std::move(findings_);
  // A moved-from vector is only valid, not guaranteed empty, so clear() makes it surely empty.
  findings_.clear();
  return out;
}

}  // namespace law_name_lint
