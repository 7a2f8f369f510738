#include "dravik_lint_core/text_checks.h"

#include <algorithm>
#include <string>

#include "kovo_unicode/utf.h"

namespace dravik_lint_core {

namespace {

// Numbering labels are short; a longer stretch is not looked at, which keeps
// the scan linear however many spaces a line has.
constexpr std::size_t kHeadingLabelMaxChars = 12;

enum class Script : std::uint8_t { Other, Kanji, Hiragana, Katakana, Latin, Digit };

Script script_of(char32_t c) {
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
      c == 0x3005 || c == 0x3006 || c == 0x30F6) {  // 々 〆 ヶ
    return Script::Kanji;
  }
  if (c >= 0x3041 && c <= 0x309F) return Script::Hiragana;
  if ((c >= 0x30A1 && c <= 0x30FA) || (c >= 0x30FC && c <= 0x30FE)) return Script::Katakana;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xFF21 && c <= 0xFF3A) ||
      (c >= 0xFF41 && c <= 0xFF5A)) {
    return Script::Latin;
  }
  if ((c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19)) return Script::Digit;
  return Script::Other;
}

bool is_japanese_letter(char32_t c) {
  const Script s = script_of(c);
  return s == Script::Kanji || s == Script::Hiragana || s == Script::Katakana;
}

// What may follow a word directly: a particle or ending, or punctuation.
bool is_attached(char32_t c) {
  return script_of(c) == Script::Hiragana || c == U'、' || c == U'。' || c == U'，' || c == U'．';
}

bool is_numeral(char32_t c) {
  return script_of(c) == Script::Digit || std::u32string_view(U"〇一二三四五六七八九十百千").find(c) !=
                                              std::u32string_view::npos;
}

// A numbering label that a heading or an item puts before its title with a
// space: 第1章, 第十三条の二, 一, イ, 附則.
bool is_heading_label(std::u32string_view w) {
  if (w.empty()) return false;
  if (w == U"附則" || w == U"別表" || w == U"別記") return true;
  if (w.size() == 1 && script_of(w[0]) == Script::Katakana) return true;
  if (std::all_of(w.begin(), w.end(), is_numeral)) return w.size() <= 4;
  if (w[0] != U'第') return false;
  std::size_t i = 1;
  auto numerals = [&] {
    const std::size_t from = i;
    while (i < w.size() && is_numeral(w[i])) ++i;
    return i > from;
  };
  if (!numerals()) return false;
  if (i < w.size() && std::u32string_view(U"編部章節款目条項号").find(w[i]) != std::u32string_view::npos) ++i;
  while (i + 1 < w.size() && w[i] == U'の') {
    ++i;
    if (!numerals()) return false;
  }
  return i == w.size();
}

struct Decoded {
  std::u32string chars;
  std::vector<std::size_t> bytes;  // byte offset of each character, then the end
};

Decoded decode(std::string_view line) {
  Decoded d;
  d.chars.reserve(line.size());
  d.bytes.reserve(line.size() + 1);
  for (std::size_t pos = 0; pos < line.size();) {
    d.bytes.push_back(pos);
    d.chars.push_back(kovo::unicode::decode_utf8(line, pos));
  }
  d.bytes.push_back(line.size());
  return d;
}

LintItem finding(std::string_view line, const Decoded& d, std::size_t start, std::size_t end,
                 std::string message) {
  LintItem item;
  item.name = std::string(kTextCheckRuleName);
  item.level = LintLevel::Warning;
  item.span = {0, start, end};
  item.word = std::string(line.substr(d.bytes[start], d.bytes[end] - d.bytes[start]));
  item.message = std::move(message);
  return item;
}

void stray_spaces(std::string_view line, const Decoded& d, std::vector<LintItem>& out) {
  const std::u32string& c = d.chars;
  std::size_t latin = 0, japanese = 0;
  for (char32_t ch : c) {
    latin += script_of(ch) == Script::Latin;
    japanese += is_japanese_letter(ch);
  }
  if (latin > japanese) return;  // an English line: spaces separate its words
  // Where a heading label would start: after leading blanks and markup marks.
  std::size_t text_start = 0;
  while (text_start < c.size() && (c[text_start] == U' ' || c[text_start] == U'　' || c[text_start] == U'#')) {
    ++text_start;
  }
  for (std::size_t i = text_start; i < c.size(); ++i) {
    if (c[i] != U' ' || i == 0 || !is_japanese_letter(c[i - 1])) continue;
    std::size_t after = i;
    while (after < c.size() && c[after] == U' ') ++after;
    if (after == c.size() || !is_attached(c[after])) {
      i = after;
      continue;
    }
    if (i - text_start <= kHeadingLabelMaxChars &&
        is_heading_label(std::u32string_view(c).substr(text_start, i - text_start))) {
      i = after;
      continue;
    }
    // The word before: the run of its script, a few characters at most.
    const Script script = script_of(c[i - 1]);
    std::size_t word = i - 1;
    while (word > 0 && i - word < kStraySpaceWordChars && script_of(c[word - 1]) == script) --word;
    LintItem item = finding(line, d, word, after + 1, "");
    item.message = "QsXv2101, 「" + item.word + "」 語と助詞・句読点の間に余分な半角空白があります。";
    out.push_back(std::move(item));
    i = after;
  }
}

void doubled_sentences(std::string_view line, const Decoded& d, std::vector<LintItem>& out) {
  const std::u32string& c = d.chars;
  std::size_t prev_start = 0, prev_end = 0;  // the last sentence, without leading blanks
  std::size_t start = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i] != U'。') continue;
    std::size_t s = start;
    while (s < i && (c[s] == U' ' || c[s] == U'　')) ++s;
    const std::size_t end = i + 1;
    const std::size_t length = end - s;
    if (length >= kDoubledSentenceMinChars && length == prev_end - prev_start &&
        std::equal(c.begin() + s, c.begin() + end, c.begin() + prev_start)) {
      out.push_back(finding(line, d, s, end, "QsXv2101, 同じ文が続けて繰り返されています。"));
    }
    prev_start = s;
    prev_end = end;
    start = end;
  }
}

}  // namespace

std::vector<LintItem> mechanical_text_findings(std::string_view line) {
  std::vector<LintItem> out;
  // Nothing to find without a space or a full stop; most lines stop here.
  if (line.find(' ') == std::string_view::npos && line.find("。") == std::string_view::npos) return out;
  const Decoded d = decode(line);
  stray_spaces(line, d, out);
  doubled_sentences(line, d, out);
  std::stable_sort(out.begin(), out.end(),
                   [](const LintItem& a, const LintItem& b) { return a.span.start < b.span.start; });
  return out;
}

}  // namespace dravik_lint_core
