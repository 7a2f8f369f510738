#include <string>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "kovo_regex/escapes.h"
#include "kovo_unicode/utf.h"
#include "kovo_unicode/utf8_step.h"
#include "prh_lint/prh_linter.h"

namespace prh_lint {

namespace {

constexpr std::string_view kPlainSpecials = "#$&()*+-.?[\\]^{|}~";

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Keeps the longest of the runs offered.
struct LongestRun {
  std::string best;
  std::string current;
  void add(std::string_view chars) { current.append(chars); }
  void end_run() {
    if (current.size() > best.size()) best = current;
    current.clear();
  }
};

// Removes the last character of `run` (a quantifier that may repeat it zero
// times applies to it).
void drop_last_char(std::string& run) { run.erase(kovo::unicode::last_scalars_start(run, 1)); }

// The longest literal text that every match of a regular expression must
// contain, found conservatively: only characters at the top level (outside
// groups and classes) count, and any construct that could change that
// (alternation at the top, inline options, verbs, \Q) gives up.
std::string required_literal_of_regex(std::string_view re) {
  LongestRun runs;
  int depth = 0;
  std::size_t i = 0;
  while (i < re.size()) {
    const char c = re[i];
    if (c == '\\') {
      if (i + 1 >= re.size()) return {};
      const char n = re[i + 1];
      if (n == 'Q' || n == 'E') return {};
      if (is_ascii_alnum(n)) {
        runs.end_run();
        i += 2;
        if (i < re.size() && re[i] == '{') {
          const std::size_t close = re.find('}', i);
          if (close == std::string_view::npos) return {};
          i = close + 1;
        }
        continue;
      }
      std::size_t next = i + 1;
      const std::size_t start = next;
      kovo::unicode::decode_utf8(re, next);
      if (depth == 0) runs.add(re.substr(start, next - start));
      i = next;
      continue;
    }
    if (c == '[') {
      runs.end_run();
      std::size_t j = i + 1;
      if (j < re.size() && re[j] == '^') ++j;
      if (j < re.size() && re[j] == ']') ++j;
      while (j < re.size() && re[j] != ']') {
        if (re[j] == '\\') ++j;
        else if (re[j] == '[' && j + 1 < re.size() && re[j + 1] == ':') {
          const std::size_t close = re.find(":]", j + 2);
          if (close == std::string_view::npos) return {};
          j = close + 1;
        }
        ++j;
      }
      if (j >= re.size()) return {};
      i = j + 1;
      continue;
    }
    if (c == '(') {
      if (i + 1 < re.size() && re[i + 1] == '*') return {};
      if (i + 2 < re.size() && re[i + 1] == '?') {
        const char k = re[i + 2];
        if (k != ':' && k != '=' && k != '!' && k != '<' && k != '>' && k != '|' && k != 'P' && k != '\'') return {};
        if (k == 'P' && i + 3 < re.size() && re[i + 3] != '<') return {};
      }
      runs.end_run();
      ++depth;
      ++i;
      continue;
    }
    if (c == ')') {
      runs.end_run();
      if (depth > 0) --depth;
      ++i;
      continue;
    }
    if (c == '|') {
      if (depth == 0) return {};  // callers split top-level alternatives first
      ++i;
      continue;
    }
    if (c == '*' || c == '?' || c == '{') {
      if (depth == 0) drop_last_char(runs.current);
      runs.end_run();
      if (c == '{') {
        const std::size_t close = re.find('}', i);
        if (close == std::string_view::npos) {
          ++i;  // a brace that opens no quantifier is a literal; drop it conservatively
          continue;
        }
        i = close + 1;
      } else {
        ++i;
      }
      continue;
    }
    if (c == '+') {
      runs.end_run();
      ++i;
      continue;
    }
    if (c == '.' || c == '^' || c == '$') {
      runs.end_run();
      ++i;
      continue;
    }
    std::size_t next = i;
    kovo::unicode::decode_utf8(re, next);
    if (depth == 0) runs.add(re.substr(i, next - i));
    i = next;
  }
  runs.end_run();
  return runs.best;
}

// The top-level alternatives of a regular expression (bars outside groups,
// classes and escapes); one element when there is no top-level bar.
std::vector<std::string_view> top_level_alternatives(std::string_view re) {
  std::vector<std::string_view> parts;
  int depth = 0;
  bool in_class = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < re.size(); ++i) {
    const char c = re[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
      continue;
    }
    if (c == '[') {
      in_class = true;
      if (i + 1 < re.size() && re[i + 1] == '^') ++i;
      if (i + 1 < re.size() && re[i + 1] == ']') ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (c == '|' && depth == 0) {
      parts.push_back(re.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(re.substr(start));
  return parts;
}

// One required literal per top-level alternative; empty when some
// alternative has none (the pattern must then always be searched).
std::vector<std::string> required_literals_of_regex(std::string_view re) {
  std::vector<std::string> out;
  for (std::string_view alt : top_level_alternatives(re)) {
    std::string lit = required_literal_of_regex(alt);
    if (lit.empty()) return {};
    out.push_back(std::move(lit));
  }
  return out;
}

char32_t fold_letter(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
  if (c >= 0xFF21 && c <= 0xFF3A) return c - 0xFF21 + U'a';
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0xFF41 + U'a';
  return c;
}

std::u32string upper_mapping(char32_t c) {
  icu::UnicodeString u(static_cast<UChar32>(c));
  u.toUpper(icu::Locale::getRoot());
  std::u32string out;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out.push_back(static_cast<char32_t>(u.char32At(i)));
  return out;
}

}  // namespace

std::string escape_plain(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (kPlainSpecials.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

PatternSource pattern_source(std::string_view text) {
  const std::size_t chars =
      kovo::unicode::is_valid_utf8(text) ? kovo::unicode::count_code_points(text) : text.size();
  if (chars >= 2 && text.front() == '/' && text.back() == '/') {
    // Rule files write code points as \u3000, \U0001F600 or \u{3000}, and
    // characters beyond U+FFFF as JavaScript's surrogate pairs; PCRE2 reads
    // none of them, so they become \x{...} before anything else looks at the
    // expression (the literal prefilter must not take "3000" for text).
    std::string re = kovo::regex::rewrite_javascript_escapes(text.substr(1, text.size() - 2));
    return {re, required_literals_of_regex(re)};
  }
  if (text.empty()) return {std::string(), {}};
  return {escape_plain(text), {std::string(text)}};
}

PatternSource expected_source(std::string_view expected) {
  PatternSource out;
  LongestRun runs;
  std::size_t pos = 0;
  while (pos < expected.size()) {
    const std::size_t at = pos;
    const char32_t c = kovo::unicode::decode_utf8(expected, pos);
    const std::string_view raw = expected.substr(at, pos - at);
    if (!u_isUAlphabetic(static_cast<UChar32>(c))) {
      out.regex += escape_plain(raw);
      runs.add(raw);
      continue;
    }
    const char32_t folded = fold_letter(c);
    std::u32string members{folded};
    for (char32_t u : upper_mapping(folded)) {
      if (members.find(u) == std::u32string::npos) members.push_back(u);
    }
    if (folded >= U'a' && folded <= U'z') {
      members.push_back(folded - U'a' + 0xFF41);
      members.push_back(folded - U'a' + 0xFF21);
    }
    std::string folded_text;
    kovo::unicode::append_utf8(folded_text, folded);
    if (members.size() == 1) {
      out.regex += folded_text;
      runs.add(folded_text);
      continue;
    }
    runs.end_run();
    out.regex += '[';
    for (char32_t m : members) kovo::unicode::append_utf8(out.regex, m);
    out.regex += ']';
  }
  runs.end_run();
  if (!runs.best.empty()) out.required_literals.push_back(runs.best);
  return out;
}

}  // namespace prh_lint
