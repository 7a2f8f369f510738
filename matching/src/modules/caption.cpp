#include "matching/caption.h"

#include <string>

#include "kovo_unicode/utf.h"

// The caption rules are the regular expressions below, matched with the
// usual backtracking semantics. Each is simple enough that its matches can
// be computed directly by a scan over the code points, which is what this
// file does:
//   ARTICLE_CAPTION_PATTERN  ^[\s\u{200b}]*第[0-9０-９一二三四五六七八九十百]+条((?:.*[(（【].*[)）】])|(?:[\s\u{200b}](.*)$))
//   BRACKET_LINE_PATTERN     ^[\s\u{200b}]*[(（【].+[)）】][\s\u{200b}]*$
//   CAPTION_STRIP_PATTERN    [(（【]|[)）】]|[\s\u{200b}]
//   ARTICLE_LABEL_PATTERN    第.+条
//   SUFFIX_WORD_PATTERN      等|本
//   SEPARATOR_PATTERN        、|・
//   HIRAGANA_RUN_PATTERN     [\u{3041}-\u{309F}]+
//   DIGIT_RUN_PATTERN        [0-9０-９]+

namespace matching {
namespace {

using Chars = std::u32string;

constexpr std::size_t kCaptionLength = 50;

bool is_space(char32_t c) { return c == U'\u200B' || kovo::unicode::is_white_space(c); }
bool is_open(char32_t c) { return c == U'(' || c == U'（' || c == U'【'; }
bool is_close(char32_t c) { return c == U')' || c == U'）' || c == U'】'; }
bool is_label_digit(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９') ||
         std::u32string_view(U"一二三四五六七八九十百").find(c) != std::u32string_view::npos;
}

Chars decode(std::string_view text) {
  Chars out;
  std::size_t at = 0;
  while (at < text.size()) out.push_back(kovo::unicode::decode_utf8(text, at));
  return out;
}

std::string encode(const Chars& chars) {
  std::string out;
  for (char32_t c : chars) kovo::unicode::append_utf8(out, c);
  return out;
}

std::size_t skip_spaces(const Chars& line, std::size_t at) {
  while (at < line.size() && is_space(line[at])) ++at;
  return at;
}

// Group 1 of ARTICLE_CAPTION_PATTERN, when the line matches it.
std::optional<Chars> article_caption_source(const Chars& line) {
  std::size_t at = skip_spaces(line, 0);
  if (at == line.size() || line[at] != U'第') return std::nullopt;
  const std::size_t digits = ++at;
  while (at < line.size() && is_label_digit(line[at])) ++at;
  if (at == digits || at == line.size() || line[at] != U'条') return std::nullopt;
  const Chars rest = line.substr(at + 1);
  // First alternative: up to the last closing bracket, provided an opening
  // bracket comes somewhere before it.
  const auto last_close = [&]() -> std::optional<std::size_t> {
    for (std::size_t i = rest.size(); i-- > 0;) {
      if (is_close(rest[i])) return i;
    }
    return std::nullopt;
  }();
  if (last_close) {
    for (std::size_t i = 0; i < *last_close; ++i) {
      if (is_open(rest[i])) return rest.substr(0, *last_close + 1);
    }
  }
  // Second alternative: a space and the rest of the line.
  if (!rest.empty() && is_space(rest[0])) return rest;
  return std::nullopt;
}

// BRACKET_LINE_PATTERN: an opening bracket after leading spaces, at least one
// character, and a closing bracket as the last character before trailing
// spaces.
bool is_bracket_line(const Chars& line) {
  const std::size_t open = skip_spaces(line, 0);
  if (open == line.size() || !is_open(line[open])) return false;
  std::size_t end = line.size();
  while (end > open + 1 && is_space(line[end - 1])) --end;
  return end >= open + 3 && is_close(line[end - 1]);
}

template <typename Pred>
void erase_all(Chars& chars, Pred pred) {
  std::erase_if(chars, pred);
}

// ARTICLE_LABEL_PATTERN replaced left to right. "." stops at a line feed, so
// each line is its own scope: the match starts at the line's first 第 and
// ends at its last 条 at least two characters further on.
void remove_article_labels(Chars& chars) {
  Chars out;
  std::size_t line_start = 0;
  while (line_start <= chars.size()) {
    std::size_t line_end = chars.find(U'\n', line_start);
    if (line_end == Chars::npos) line_end = chars.size();
    const std::size_t first = chars.find(U'第', line_start);
    std::size_t last = Chars::npos;
    for (std::size_t i = line_end; i-- > line_start;) {
      if (chars[i] == U'条') {
        last = i;
        break;
      }
    }
    const bool found = first < line_end && last != Chars::npos && last >= first + 2;
    for (std::size_t i = line_start; i < line_end; ++i) {
      if (!found || i < first || i > last) out.push_back(chars[i]);
    }
    if (line_end == chars.size()) break;
    out.push_back(U'\n');
    line_start = line_end + 1;
  }
  chars.swap(out);
}

Chars normalize(Chars chars) {
  remove_article_labels(chars);
  erase_all(chars, [](char32_t c) { return c == U'等' || c == U'本'; });
  erase_all(chars, [](char32_t c) { return c == U'、' || c == U'・'; });
  erase_all(chars, [](char32_t c) { return c >= U'\u3041' && c <= U'\u309F'; });
  erase_all(chars, [](char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９'); });
  return chars;
}

}  // namespace

std::string normalize_caption(std::string_view caption) { return encode(normalize(decode(caption))); }

std::optional<std::string> extract_caption(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.size() < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  const Chars chars = decode(line);

  std::optional<Chars> source = article_caption_source(chars);
  if (!source && is_bracket_line(chars)) source = chars;
  if (!source) return std::nullopt;

  erase_all(*source, [](char32_t c) { return is_open(c) || is_close(c) || is_space(c); });
  if (source->size() > kCaptionLength) source->resize(kCaptionLength);
  return encode(normalize(std::move(*source)));
}

}  // namespace matching
