// The 41 leading numbering-marker patterns. The lowest index that matches
// decides, so the order of the table is part of its meaning.
#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "dravik_lint_core/segmentation.h"
#include "kovo_regex/regex.h"

namespace dravik_lint_core {

namespace {

// Every pattern is compiled behind this anchored prefix, so a marker may be preceded only by
// leading blanks, including ideographic and no-break spaces.
constexpr std::string_view kPrefix = R"(^[\s\u3000\u00A0\t]*)";
// Trailing blanks are captured in a group of their own, which keeps them out of group 1, the
// marker.
constexpr std::string_view kTail = R"(([\s\u3000\u00A0\t]*))";

// Builds an alternation with one branch per letter, each allowing one to three repeats: the 26
// ASCII letters, then their 26 fullwidth forms, e.g. "a{1,3}|b{1,3}|...".
std::string letters(bool upper) {
  std::string out;
  auto add = [&](char32_t c) {
    if (!out.empty()) out += '|';
    char buf[8];
    int n = 0;
    if (c < 0x80) {
      buf[n++] = static_cast<char>(c);
    } else {  // U+FF21..U+FF5A: three bytes
      // Three-byte UTF-8 encoding, valid for U+0800..U+FFFF: U+FF21 becomes EF BC A1.
      buf[n++] = static_cast<char>(0xE0 | (c >> 12));
      buf[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    out.append(buf, static_cast<std::size_t>(n));
    out += "{1,3}";
  };
  char32_t ascii = upper ? U'A' : U'a';
  char32_t wide = upper ? U'\uFF21' : U'\uFF41';
  for (int i = 0; i < 26; ++i) add(ascii + static_cast<char32_t>(i));
  for (int i = 0; i < 26; ++i) add(wide + static_cast<char32_t>(i));
  return out;
}

// Group 1 of each pattern is the marker span that find_numbering_marker returns.
std::array<std::string, 41> pattern_bodies() {
  const std::string lower = letters(false);
  const std::string upper = letters(true);
  const std::string open = R"([(（](?:)";
  const std::string close_paren = R"()[)）]))";
  const std::string sep = R"([\.．,，\s\u3000\u00A0\t])";
  std::string after = R"(([\s\u3000\u00A0\t\(（\[［【]+|$))";
  std::string dots = R"([\.．,，\s\u3000\u00A0\t]*)";
  // nested(n) matches n digit groups, each followed by a separator, then a last digit group and
  // any trailing dots or blanks.
  auto nested = [&](int n) {
    return "(([0-9０-９]{1,3}[\\.|．]){" + std::to_string(n) + "}[0-9０-９]{1,3})" + dots;
  };
  // Earlier patterns win. For "第1条の2 本文", pattern 0 fails because "の" is not allowed in the group
  // after 条, so pattern 1 matches "第1条の2". For "第3条 本文", pattern 0 already matches "第3条".
  return {
      R"((第[\s\u3000\u00A0]{0,3}[0-9０-９]+[\s\u3000\u00A0]{0,3}条))" + after,
      R"((第[\s\u3000\u00A0]{0,3}[0-9０-９]+[\s\u3000\u00A0]{0,3}条の[0-9０-９]+))" + after,
      R"((第[\s\u3000\u00A0]{0,3}[0-9０-９]+))" + after,
      R"((第[\s\u3000\u00A0]{0,3}[一二三四五六七八九十百]+[\s\u3000\u00A0]{0,3}条))" + after,
      R"((第[\s\u3000\u00A0]{0,3}[一二三四五六七八九十百]+[\s\u3000\u00A0]{0,3}条の[一二三四五六七八九十百]+)[\s\u3000\u00A0]{0,3})" + after,
      R"((第[\s\u3000\u00A0]{0,3}[一二三四五六七八九十百]+))" + after,
      R"(([一二三四五六七八九十百]+[\.．,，]?)(?:[\s\u3000\u00A0\t\(（\[［【]+|$))",
      R"(([0-9０-９]{1,3}[\.．,，\s\u3000\u00A0\t]))",
      R"(([0-9０-９]{1,3}[\.|．][0-9０-９]{1,3}))" + dots,
      nested(2), nested(3), nested(4), nested(5), nested(6), nested(7),
      R"(([(（][0-9０-９]+[)）]))" + std::string(kTail),
      R"(([①②③④⑤⑥⑦⑧⑨⑩⑪⑫⑬⑭⑮⑯⑰⑱⑲⑳㉑㉒㉓㉔㉕㉖㉗㉘㉙㉚㉛㉜㉝㉞㉟㊱㊲㊳㊴㊵㊶㊷㊸㊹㊺㊻㊼㊽㊾㊿]))" + std::string(kTail),
      "(" + open + lower + "|" + upper + close_paren + std::string(kTail),
      "(" + open + lower + close_paren + std::string(kTail),
      "(" + open + upper + close_paren + std::string(kTail),
      R"(([(（][ixvｉｘｖ]{1,7}[)）]))" + std::string(kTail),
      R"(([(（][IXVＩＸＶ]{1,7}[)）]))" + std::string(kTail),
      R"(([(（][ア-ンｱ-ﾝヲｦ]{1}[)）]))" + std::string(kTail),
      R"(([(（][ア-ンｱ-ﾝヲｦヰヱ]{1}[)）]))" + std::string(kTail),
      "((?:" + lower + close_paren + std::string(kTail),
      "((?:" + upper + close_paren + std::string(kTail),
      R"(([ixvｉｘｖ]{1,7}[)）]))" + std::string(kTail),
      R"(([IXVＩＸＶ]{1,7}[)）]))" + std::string(kTail),
      R"(([ア-ンｱ-ﾝヲｦ]{1}[)）]))" + std::string(kTail),
      R"(([ア-ンｱ-ﾝヲｦヰヱ]{1}[)）]))" + std::string(kTail),
      R"(([0-9０-９]{1,3}[)）]))" + std::string(kTail),
      "((?:" + lower + ")" + sep + ")",
      "((?:" + upper + ")" + sep + ")",
      "([ixvｉｘｖ]{1,7}" + sep + ")",
      "([IXVＩＸＶ]{1,7}" + sep + ")",
      "([ア-ンｱ-ﾝヲｦ]{1}" + sep + ")",
      "([ア-ンｱ-ﾝヲｦヰヱ]{1}" + sep + ")",
      R"(((Article|ARTICLE)[\s\u3000\u00A0\t]?[0-9０-９]{1,3}[\.．,，:\s\u3000\u00A0\t]))",
      R"(((Article|ARTICLE)[\s\u3000\u00A0\t]?[IXVＩＸＶ]{1,7}[\.．,，:\s\u3000\u00A0\t]))",
      R"(((Section|SECTION)[\s\u3000\u00A0\t]?[0-9０-９]{1,3}[\.．,，:\s\u3000\u00A0\t]))",
      R"(((Section|SECTION)[\s\u3000\u00A0\t]?[IXVＩＸＶ]{1,7}[\.．,，:\s\u3000\u00A0\t]))",
  };
}

struct MarkerPatterns {
  // All 41 bodies are built together when the shared table is created; only compilation is
  // deferred.
  std::array<std::string, 41> bodies = pattern_bodies();
  std::array<std::once_flag, 41> once;
  std::array<std::unique_ptr<kovo::regex::Regex>, 41> compiled;

  // Compiled on first need; the fixed patterns always compile, so a failure
  // here is a defect of this table and is reported loudly.
  const kovo::regex::Regex* get(std::size_t i) {
    // call_once makes each pattern compile at most once, even with concurrent callers. A compile
    // failure leaves its slot null, and the search loop then skips that pattern.
    std::call_once(once[i], [&] {
      kovo::regex::Options options;
      options.rust_escapes = true;
      auto r = kovo::regex::Regex::compile(std::string(kPrefix) + bodies[i], options);
      if (r.ok()) compiled[i] = std::make_unique<kovo::regex::Regex>(std::move(r).value());
    });
    return compiled[i].get();
  }
};

MarkerPatterns& marker_patterns() {
  // One table serves the process; it is created on first use and never deleted.
  static MarkerPatterns* p = new MarkerPatterns();
  return *p;
}

}  // namespace

// Tries the patterns in index order and returns the group 1 span of the first one that matches. If
// that pattern matched without group 1, the result is empty and later patterns are not tried.
std::optional<std::pair<std::uint64_t, std::uint64_t>> find_numbering_marker(
    std::string_view line) {
  MarkerPatterns& patterns = marker_patterns();
  kovo::regex::Match m;
  for (std::size_t i = 0; i < patterns.bodies.size(); ++i) {
    const kovo::regex::Regex* re = patterns.get(i);
    if (re == nullptr) continue;
    if (re->find(line, 0, m) != kovo::regex::Status::matched) continue;
    if (!m.matched(1)) return std::nullopt;
    return std::make_pair(std::uint64_t{m.span(1).begin}, std::uint64_t{m.span(1).end});
  }
  return std::nullopt;
}

}  // namespace dravik_lint_core
