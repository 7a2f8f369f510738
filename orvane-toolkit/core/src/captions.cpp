/*
 * Recognises parts of Japanese statute text: a leading parenthesised caption, the lead after an
 * article label of the form 第…条, terms defined in 「」 brackets, amendment notes, and chunks with
 * too little prose to index. Every function scans UTF-8 string views one code point at a time with
 * the kovo helpers. Every view it returns points into the caller's text, so it is valid only while
 * that text lives. leading_caption and leading_article_label both call is_amendment_note to step
 * over a group that records an amendment rather than naming the article.
 */
#include "orvane_core/captions.h"

#include <string>

#include "kovo_unicode/utf.h"
#include "orvane_core/text.h"

namespace orvane {
namespace {

using kovo::unicode::decode_utf8;
using kovo::unicode::is_white_space;
using kovo::unicode::trim_leading_white_space;

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The characters an article number may use are ASCII, full-width and kanji digits, plus 百, 千, 万
// and ・. kBranchDigits below is the same set without those four.
std::u32string_view kArticleDigits = U"0123456789０１２３４５６７８９〇一二三四五六七八九十百千万・";
std::u32string_view kBranchDigits = U"0123456789０１２３４５６７８９〇一二三四五六七八九十";

bool in_set(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

// The parenthesised group at the start of `t` (already start-trimmed):
// its content and the rest after ")", or nothing.
bool leading_group(std::string_view t, std::string_view& group, std::string_view& rest) {
  // Only an ASCII "(" opens a group, so a full-width "（" yields nothing. The group ends at the
  // first ")" after it and may be empty: "()本文" gives "".
  if (t.empty() || t.front() != '(') return false;
  std::size_t close = t.find(')', 1);
  if (close == std::string_view::npos) return false;
  group = t.substr(1, close - 1);
  rest = t.substr(close + 1);
  return true;
}

// Advances pos over the characters of `set`, returning how many were taken.
std::size_t take_run(std::string_view t, std::size_t& pos, std::u32string_view set) {
  // Stops at the first character outside the set or at the end. pos moves only past whole matching
  // characters, so a run of zero leaves it unchanged.
  std::size_t n = 0;
  while (pos < t.size()) {
    std::size_t next = pos;
    char32_t c = decode_utf8(t, next);
    if (!in_set(set, c)) break;
    pos = next;
    ++n;
  }
  return n;
}

bool starts_at(std::string_view t, std::size_t pos, std::string_view word) { return t.substr(pos, word.size()) == word; }

}  // namespace

// A note needs 条例 and at least one of the five amendment markers; either alone is not enough. So
// "(改正)" counts as an ordinary caption.
bool is_amendment_note(std::string_view s) {
  if (!contains(s, "条例")) return false;
  return contains(s, "改正") || contains(s, "全改") || contains(s, "追加") || contains(s, "削除") || contains(s, "旧");
}

// When the first group is an amendment note, the caption is the group right after it:
// "(平成十年条例第五号による改正) (定義)" gives "定義". A missing second group, or a second note, gives nothing.
std::optional<std::string_view> leading_caption(std::string_view text) {
  std::string_view group, rest;
  if (!leading_group(trim_leading_white_space(text), group, rest)) return std::nullopt;
  if (!is_amendment_note(group)) return group;
  std::string_view second, after;
  if (!leading_group(trim_leading_white_space(rest), second, after)) return std::nullopt;
  if (is_amendment_note(second)) return std::nullopt;
  return second;
}

std::optional<std::string_view> leading_article_label(std::string_view text) {
  std::string_view t = trim_leading_white_space(text);
  std::string_view group, rest;
  // Only one amendment-note group is skipped. Any other leading group, such as "(目的)", stays in
  // place and makes the 第 check below fail.
  if (leading_group(t, group, rest) && is_amendment_note(group)) t = trim_leading_white_space(rest);
  if (!starts_at(t, 0, "第")) return std::nullopt;
  std::size_t pos = std::string_view("第").size();
  if (take_run(t, pos, kArticleDigits) == 0) return std::nullopt;
  if (!starts_at(t, pos, "条")) return std::nullopt;
  pos += std::string_view("条").size();
  // The branch suffix の is consumed only when at least one branch digit follows it. So in
  // "第三条の一項の規定" the label takes "の一" and the lead is "項の規定".
  if (starts_at(t, pos, "の")) {
    std::size_t branch = pos + std::string_view("の").size();
    if (take_run(t, branch, kBranchDigits) > 0) pos = branch;
  }
  // White space right after the label, line breaks included, is skipped before the lead starts.
  // That is how "第十二条の二\n目的" yields "目的".
  while (pos < t.size()) {
    std::size_t next = pos;
    if (!is_white_space(decode_utf8(t, next))) break;
    pos = next;
  }
  // The lead runs for at most 80 characters and stops before 。 or a newline, so the sentence
  // ending is never part of the result.
  std::size_t end = pos, taken = 0;
  while (end < t.size() && taken < 80) {
    std::size_t next = end;
    char32_t c = decode_utf8(t, next);
    if (c == U'。' || c == U'\n') break;
    end = next;
    ++taken;
  }
  std::string_view lead = t.substr(pos, end - pos);
  // Trailing white space only.
  while (!lead.empty()) {
    // Steps back over continuation bytes to the lead byte of the last character, decodes it, and
    // cuts it off if it is white space.
    std::size_t back = lead.size() - 1;
    while (back > 0 && (static_cast<unsigned char>(lead[back]) & 0xC0) == 0x80) --back;
    std::size_t probe = back;
    if (!is_white_space(decode_utf8(lead, probe))) break;
    lead = lead.substr(0, back);
  }
  // A label with nothing after it, such as "第三条", returns nothing rather than an empty view.
  if (lead.empty()) return std::nullopt;
  return lead;
}

// A 「」 pair counts only when it is followed at once by という or をいう. Empty terms are skipped and a
// repeat keeps its first place, so "「甲」という。「乙」をいう。「甲」という。" gives 甲 then 乙. Scanning stops at the
// first 「 that has no closing 」.
std::vector<std::string_view> extract_defined_terms(std::string_view text) {
  static constexpr std::string_view kOpen = "「", kClose = "」";
  std::vector<std::string_view> terms;
  std::size_t pos = 0;
  while (true) {
    std::size_t open = text.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    std::size_t start = open + kOpen.size();
    std::size_t close = text.find(kClose, start);
    if (close == std::string_view::npos) break;
    std::string_view term = text.substr(start, close - start);
    pos = close + kClose.size();
    std::string_view after = text.substr(pos);
    const bool defines = after.starts_with("という") || after.starts_with("をいう");
    if (term.empty() || !defines) continue;
    bool seen = false;
    for (auto kept : terms) seen = seen || kept == term;
    if (!seen) terms.push_back(term);
  }
  return terms;
}

// Works on the trimmed text and marks it low-content in three cases: fewer than 25 letters, a
// short text that is at least 30% leader characters, or two or more outline lines.
bool is_low_content_text(std::string_view text) {
  std::string_view t = kovo::unicode::trim_white_space(text);
  if (t.empty()) return true;
  std::size_t n = 0, letters = 0, leaders = 0;
  for (std::size_t pos = 0; pos < t.size();) {
    char32_t c = decode_utf8(t, pos);
    ++n;
    // Letters are ASCII letters, hiragana, katakana and the main CJK ideograph range, plus any
    // code point from U+00AA up with the Alphabetic property. Digits and punctuation never count.
    const bool letter = (c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) ||
                        (c >= 0x3041 && c <= 0x3093) || (c >= 0x30A1 && c <= 0x30F6) ||
                        (c >= 0x4E00 && c <= 0x9FA5) || (c >= 0xAA && is_alphabetic(c));
    if (letter) ++letters;
    if (c == U'.' || c == 0xB7 || c == 0x2026 || c == 0x2500 || c == 0x2501 || c == 0x30FB) ++leaders;
  }
  if (letters < 25) return true;
  // Example: 28 kanji and 12 leaders give n = 40, and 10·12 = 120 ≥ 3·40, so the text is
  // low-content. At n = 60 or more this test no longer applies.
  if (n < 60 && 10 * leaders >= 3 * n) return true;
  std::size_t outline = 0;
  // An outline line starts, after its indentation, with an ASCII digit and has a "." within its
  // first eight characters, as in "1.1 概要". The loop stops after the last line whether or not the
  // text ends in a newline.
  for (std::size_t start = 0; start <= t.size();) {
    std::size_t end = t.find('\n', start);
    if (end == std::string_view::npos) end = t.size();
    std::string_view line = trim_leading_white_space(t.substr(start, end - start));
    if (!line.empty() && line.front() >= '0' && line.front() <= '9' && contains(take_chars(line, 8), ".")) ++outline;
    if (end == t.size()) break;
    start = end + 1;
  }
  return outline >= 2;
}

}  // namespace orvane
