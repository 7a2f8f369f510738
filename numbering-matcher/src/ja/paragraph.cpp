/*
 * Answers position questions about a paragraph's UTF-8 text: bracket depth and the innermost open
 * bracket, sentence starts, corner-quote depth and whether a position lies inside a replacement
 * quote, whether it follows a mutatis mutandis sentence, and whether a law number ends before it.
 * Each answer comes from a table that JaText builds on first use, in increasing byte offset, and
 * searches by bisection. The free functions use these depths to decide whether an excluded range
 * stands between two positions, and trim notes, conjunctions and part words off the text before a
 * reference so the provision it ends in can be read.
 */
#include "ja/paragraph.h"

#include <algorithm>
#include <string>

#include "ja/patterns.h"
#include "text_util.h"

namespace numbering_matcher {

namespace {
// Marks an absent position, the same size_t(-1) that the bracket tops use.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::string_view kMutatisWord = "この場合において";
}  // namespace

// The start moves forward past UTF-8 continuation bytes so the window begins on a character: ten
// bytes with bytes 4 start at offset 6, or at 7 or 8 when those continue a character, making the
// window up to three bytes shorter.
std::string_view tail_window(std::string_view prefix, std::size_t bytes) {
  if (prefix.size() <= bytes) return prefix;
  std::size_t start = prefix.size() - bytes;
  while (start < prefix.size() && (static_cast<unsigned char>(prefix[start]) & 0xC0) == 0x80) ++start;
  return prefix.substr(start);
}

void JaText::build_parens() const {
  if (parens_built_) return;
  parens_built_ = true;
  // One depth counts both kinds of bracket together and never drops below zero, so a stray closer
  // cannot make later depths negative.
  int depth = 0;
  // Per kind, the innermost opening bracket still open: the nearest one
  // whose following text up to the position is balanced, which is what a
  // backward walk with one counter per kind finds.
  std::vector<std::size_t> half_stack;
  std::vector<std::size_t> full_stack;
  auto top = [](const std::vector<std::size_t>& st) { return st.empty() ? static_cast<std::size_t>(-1) : st.back(); };
  std::size_t pos = 0;
  while (pos < text_.size()) {
    std::size_t len = 0;
    char32_t c = decode_at(text_, pos, &len);
    if (c == U'(' || c == U'（') {
      ++depth;
      // Each entry holds the depth after that bracket; the depth at a position is the entry of the
      // last bracket before it.
      paren_map_.emplace_back(pos, depth);
      auto& st = c == U'(' ? half_stack : full_stack;
      st.push_back(pos);
      (c == U'(' ? half_tops_ : full_tops_).push_back({pos, top(st)});
    } else if (c == U')' || c == U'）') {
      if (depth > 0) --depth;
      paren_map_.emplace_back(pos, depth);
      auto& st = c == U')' ? half_stack : full_stack;
      // A closer with no open bracket of its kind pops nothing.
      if (!st.empty()) st.pop_back();
      (c == U')' ? half_tops_ : full_tops_).push_back({pos, top(st)});
    }
    pos += len;
  }
}

int JaText::paren_depth_at(std::size_t pos) const {
  build_parens();
  // The lower bound is the first bracket at or after pos, so a bracket exactly at pos is not
  // counted: the depth at an opening bracket is the depth outside it.
  auto it = std::lower_bound(paren_map_.begin(), paren_map_.end(), pos,
                             [](const std::pair<std::size_t, int>& e, std::size_t p) { return e.first < p; });
  if (it == paren_map_.begin()) return 0;
  return std::prev(it)->second;
}

std::optional<std::size_t> JaText::innermost_unclosed_paren(std::size_t p) const {
  build_parens();
  auto top_before = [p](const std::vector<ParenTop>& tops) {
    auto it = std::lower_bound(tops.begin(), tops.end(), p, [](const ParenTop& t, std::size_t q) { return t.at < q; });
    if (it == tops.begin()) return static_cast<std::size_t>(-1);
    return std::prev(it)->top;
  };
  std::size_t half = top_before(half_tops_);
  std::size_t full = top_before(full_tops_);
  // The two kinds are looked up separately and the nearer opener, the larger offset, is innermost;
  // kNone is checked first because as the largest size_t it would win std::max.
  if (half == kNone && full == kNone) return std::nullopt;
  if (half == kNone) return full;
  if (full == kNone) return half;
  return std::max(half, full);
}

void JaText::build_sentences() const {
  if (sentences_built_) return;
  sentences_built_ = true;
  sentence_starts_ = sentence_starts_ja(text_, text_.size());
}

// Starts are the offsets just after each newline or 。 outside round brackets and corner quotes,
// within the first n bytes; a character crossing n ends the scan and offset 0 is never listed. In
// 甲。乙（丙。）丁。 the starts follow 甲。 and 丁。 only.
std::vector<std::size_t> sentence_starts_ja(std::string_view text, std::size_t n) {
  std::vector<std::size_t> starts;
  int paren = 0;
  int corner = 0;
  std::size_t pos = 0;
  n = std::min(n, text.size());
  while (pos < n) {
    std::size_t len = 0;
    char32_t c = decode_at(text, pos, &len);
    if (pos + len > n) break;
    if (c == U'(' || c == U'（') ++paren;
    else if (c == U')' || c == U'）') paren = paren > 0 ? paren - 1 : 0;
    else if (c == U'「') ++corner;
    else if (c == U'」') corner = corner > 0 ? corner - 1 : 0;
    else if ((c == U'\n' || c == U'。') && paren == 0 && corner == 0) starts.push_back(pos + len);
    pos += len;
  }
  return starts;
}

std::vector<std::size_t> JaText::sentence_starts(std::size_t n) const {
  build_sentences();
  // upper_bound keeps a start equal to n, so a sentence starting exactly at n counts as begun.
  auto end = std::upper_bound(sentence_starts_.begin(), sentence_starts_.end(), n);
  return std::vector<std::size_t>(sentence_starts_.begin(), end);
}

void JaText::build_quotes() const {
  if (quotes_built_) return;
  quotes_built_ = true;
  std::vector<std::size_t> stack;  // indexes into quotes_
  std::vector<bool> flagged_stack;  // whether this or a lower open quote follows は or 中
  std::size_t depth = 0;
  std::size_t pos = 0;
  while (pos < text_.size()) {
    std::size_t len = 0;
    char32_t c = decode_at(text_, pos, &len);
    if (c == U'「') {
      Quote q;
      q.open = pos;
      std::string_view before = trim_end(text_.substr(0, pos));
      // 「…」とあるのは、「第一号に」とする: the comma after は changes nothing.
      if (ends_with(before, "は、")) before = before.substr(0, before.size() - std::string_view("、").size());
      // The last character before the quote, ignoring whitespace and a 、 after は, decides whether
      // the quote follows は or 中.
      if (!before.empty()) {
        char32_t last = char_before(before, before.size());
        q.after_ha_or_naka = last == U'は' || last == U'中';
      }
      // A quote is flagged when it or any quote still open around it follows は or 中.
      bool below = !flagged_stack.empty() && flagged_stack.back();
      stack.push_back(quotes_.size());
      quotes_.push_back(q);
      ++depth;
      quote_depths_.emplace_back(pos, depth);
      flagged_stack.push_back(below || q.after_ha_or_naka);
      // Each state records, after a quote bracket, whether a quote is still open, the outermost
      // open one and the innermost flag.
      quote_states_.push_back({pos, true, stack.front(), flagged_stack.back()});
    } else if (c == U'」') {
      if (!stack.empty()) {
        quotes_[stack.back()].close = pos;
        stack.pop_back();
        flagged_stack.pop_back();
      }
      // An unmatched 」 closes no quote and leaves the depth at zero.
      depth = depth > 0 ? depth - 1 : 0;
      quote_depths_.emplace_back(pos, depth);
      quote_states_.push_back({pos, !stack.empty(), stack.empty() ? 0 : stack.front(),
                               !flagged_stack.empty() && flagged_stack.back()});
    }
    pos += len;
  }
  for (Quote& q : quotes_) {
    std::vector<std::size_t> starts = sentence_starts(q.open);
    std::size_t s = starts.empty() ? 0 : starts.back();
    std::string_view clause = text_.substr(s, q.open - s);
    // The clause runs from the start of the quote's sentence to the quote; it must hold 中「 and
    // also 」とあるのは「 or 」とあり.
    q.clause_flag = contains(clause, "中「") && (contains(clause, "」とあるのは「") || contains(clause, "」とあり"));
  }
}

std::size_t JaText::quote_depth_at(std::size_t pos) const {
  build_quotes();
  auto it = std::lower_bound(quote_depths_.begin(), quote_depths_.end(), pos,
                             [](const std::pair<std::size_t, std::size_t>& e, std::size_t p) { return e.first < p; });
  if (it == quote_depths_.begin()) return 0;
  return std::prev(it)->second;
}

bool JaText::in_replacement_quote(std::size_t pos) const {
  build_quotes();
  auto it = std::lower_bound(quote_states_.begin(), quote_states_.end(), pos,
                             [](const QuoteState& st, std::size_t p) { return st.at < p; });
  if (it == quote_states_.begin()) return false;
  // The last state before pos decides: outside every quote false, with a flagged quote open true,
  // otherwise the outermost open quote's clause flag.
  const QuoteState& state = *std::prev(it);
  if (!state.open) return false;
  if (state.any_flagged) return true;
  return quotes_[state.bottom].clause_flag;
}

void JaText::build_mutatis() const {
  if (mutatis_built_) return;
  mutatis_built_ = true;
  std::size_t at = text_.find(kMutatisWord);
  while (at != std::string_view::npos) {
    MutatisOccurrence occ;
    occ.start = at;
    // The first sentence start at or after the word, moved to whole-text offsets, marks where its
    // sentence ends.
    std::vector<std::size_t> own = sentence_starts_ja(text_.substr(at), text_.size() - at);
    if (!own.empty()) occ.first_sentence_start = at + own.front();
    std::vector<std::size_t> starts = sentence_starts(at);
    // previous is the sentence before the one holding the word: between the last two starts, from
    // 0 to the only start, or with no start the text before the word itself.
    std::string_view previous;
    if (starts.size() >= 2) {
      previous = text_.substr(starts[starts.size() - 2], starts.back() - starts[starts.size() - 2]);
    } else if (starts.size() == 1) {
      previous = text_.substr(0, starts.front());
    } else {
      previous = text_.substr(0, at);
    }
    static constexpr std::string_view kLawWords[] = {"法第", "法附則第", "法付則第", "同法第", "同法附則第", "同法付則第"};
    bool law = false;
    for (std::string_view w : kLawWords) law = law || contains(previous, w);
    occ.previous_applies_other_law = contains(previous, "準用する") && law;
    mutatis_.push_back(occ);
    // Searching again from at + 1 finds every occurrence.
    at = text_.find(kMutatisWord, at + 1);
  }
}

// Takes the last occurrence whose word ends at or before n; once its sentence has ended at or
// before n the answer is false, otherwise whether the sentence before it holds 準用する together with
// a law word such as 法第 or 同法附則第.
bool JaText::follows_mutatis_mutandis_sentence(std::size_t n) const {
  build_mutatis();
  const MutatisOccurrence* last = nullptr;
  for (const MutatisOccurrence& occ : mutatis_) {
    if (occ.start + kMutatisWord.size() <= n) last = &occ;
  }
  if (last == nullptr) return false;
  if (last->first_sentence_start != kNone && last->first_sentence_start <= n) return false;
  return last->previous_applies_other_law;
}

bool JaText::law_number_before(std::size_t p) const {
  if (!law_number_built_) {
    law_number_built_ = true;
    // The first match also ends first: a promulgation number cannot hold
    // another one that ends earlier (its digits and 号 start no law word).
    if (auto m = re_first(ja_law_number_re(), text_)) law_number_end_ = m->end();
  }
  // A law number ending exactly at p counts as before it.
  return law_number_end_ != kNone && law_number_end_ <= p;
}

namespace {

// The excluded ranges are recorded in text order, one per match of a
// left-to-right scan, so their starts increase.
std::vector<ByteRange>::const_iterator first_at_or_after(const std::vector<ByteRange>& ranges, std::size_t a) {
  return std::lower_bound(ranges.begin(), ranges.end(), a,
                          [](const ByteRange& r, std::size_t p) { return r.start < p; });
}

}  // namespace

// True when some range lies wholly within a and b and starts no deeper in brackets or quotes than
// b; the loop stops at the first range starting at or after b.
bool excluded_range_between(const JaText& t, std::size_t a, std::size_t b, const std::vector<ByteRange>& ranges) {
  if (ranges.empty()) return false;
  int depth_b = t.paren_depth_at(b);
  std::size_t quote_b = t.quote_depth_at(b);
  for (auto it = first_at_or_after(ranges, a); it != ranges.end() && it->start < b; ++it) {
    const ByteRange& r = *it;
    if (r.start >= a && r.end <= b && t.paren_depth_at(r.start) <= depth_b && t.quote_depth_at(r.start) <= quote_b) {
      return true;
    }
  }
  return false;
}

bool excluded_range_between_same_depth(const JaText& t, std::size_t a, std::size_t b,
                                       const std::vector<ByteRange>& ranges) {
  if (ranges.empty()) return false;
  int depth_b = t.paren_depth_at(b);
  std::size_t quote_b = t.quote_depth_at(b);
  for (auto it = first_at_or_after(ranges, a); it != ranges.end() && it->start < b; ++it) {
    const ByteRange& r = *it;
    // Unlike the check above, the range must start at exactly b's bracket depth.
    if (r.start >= a && r.end <= b && t.paren_depth_at(r.start) == depth_b && t.quote_depth_at(r.start) <= quote_b) {
      return true;
    }
  }
  return false;
}

namespace {

// Cuts a trailing balanced parenthesised note; false when there is none or
// it does not balance.
bool cut_trailing_paren(std::string_view& t) {
  // Works only when the last character closes a bracket, and counts only that kind walking back;
  // where the count returns to zero the note and the whitespace before it are cut, so 第三条（第二項を除く。）
  // becomes 第三条. Running out of text returns false with t unchanged.
  if (t.empty()) return false;
  std::size_t last_start = prev_char_start(t, t.size());
  char32_t closer = decode_at(t, last_start, nullptr);
  char32_t opener;
  if (closer == U')') opener = U'(';
  else if (closer == U'）') opener = U'（';
  else return false;
  int count = 0;
  std::size_t pos = t.size();
  while (pos > 0) {
    std::size_t start = prev_char_start(t, pos);
    char32_t c = decode_at(t, start, nullptr);
    if (c == closer) ++count;
    else if (c == opener) --count;
    if (count == 0) {
      t = trim_end(t.substr(0, start));
      return true;
    }
    pos = start;
  }
  return false;
}

bool cut_suffix(std::string_view& t, std::string_view suffix) {
  if (!ends_with(t, suffix)) return false;
  t = trim_end(t.substr(0, t.size() - suffix.size()));
  return true;
}

}  // namespace

// Strips trailing notes and the words 本文, まで, ただし書, 但し書 and 各号 in any order until none is left, so
// 第五条第二項ただし書（…） gives 第五条第二項.
std::string_view paragraph_look_back(std::string_view t) {
  t = trim_end(t);
  // Every round removes at least one character.
  while (!t.empty()) {
    if (cut_trailing_paren(t)) continue;
    if (cut_suffix(t, "本文") || cut_suffix(t, "まで") || cut_suffix(t, "ただし書") || cut_suffix(t, "但し書")) continue;
    // 第五十八条第一項各号及び第二項: the items of a paragraph still name it.
    if (cut_suffix(t, "各号")) continue;
    break;
  }
  return t;
}

// Also strips conjunctions, commas and a trailing katakana letter: 第二号イ及び loses 及び, then イ,
// leaving 第二号.
std::string_view item_look_back(std::string_view t) {
  t = trim_end(t);
  while (!t.empty()) {
    if (cut_trailing_paren(t)) continue;
    if (cut_suffix(t, "及び") || cut_suffix(t, "又は") || cut_suffix(t, "並びに") || cut_suffix(t, "若しくは") ||
        cut_suffix(t, "もしくは") || cut_suffix(t, "、")) {
      continue;
    }
    std::size_t last_start = prev_char_start(t, t.size());
    char32_t last = decode_at(t, last_start, nullptr);
    // U+30A1 to U+30F6 are the katakana letters, the letters of subitems.
    if (last >= 0x30A1 && last <= 0x30F6) {
      t = trim_end(t.substr(0, last_start));
      continue;
    }
    if (cut_suffix(t, "本文") || cut_suffix(t, "ただし書") || cut_suffix(t, "但し書") || cut_suffix(t, "まで")) continue;
    break;
  }
  return t;
}

bool linked_to_excluded_reference(const JaText& t, std::size_t m, bool antecedent_has_kou,
                                  std::size_t antecedent_start, const std::vector<ByteRange>& ranges) {
  // When antecedent_has_kou is set and the antecedent lies at m's bracket depth, there is no link.
  int d = t.paren_depth_at(m);
  if (antecedent_has_kou && t.paren_depth_at(antecedent_start) == d) return false;
  if (ranges.empty()) return false;
  static constexpr std::string_view kJoins[] = {"、", "及び", "又は", "から", "並びに", "若しくは", "もしくは"};
  const Regex& re = ja_relative_paragraph_re();
  int kw = re.group_index("kw");
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    // Only ranges ending at or before m and starting deeper in brackets than m are considered,
    // from the last; for each, the relative-paragraph pattern is run over the text before m with
    // the range's end passed as the offset.
    if (!(it->end <= m && t.paren_depth_at(it->start) > d)) continue;
    std::string_view slice = t.text().substr(0, m);
    bool linked = false;
    re.for_each_match(
        slice,
        [&](const Match& match) {
          Captures c{&re, &match, slice};
          if (c.text(kw) != "同項") return true;
          std::size_t kw_start = c.begin(kw);
          if (t.paren_depth_at(kw_start) != d) return true;
          // A 同項 at m's depth with nothing up to m but one join word, as in 同項及び or 同項、, links the
          // reference, and returning false ends the scan.
          std::string_view between = trim(slice.substr(c.end(kw)));
          for (std::string_view j : kJoins) {
            if (between == j) {
              linked = true;
              return false;
            }
          }
          return true;
        },
        it->end);
    if (linked) return true;
  }
  return false;
}

}  // namespace numbering_matcher
