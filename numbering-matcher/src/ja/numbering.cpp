// Reading a Japanese paragraph's own number from the start of its text.
#include <string>

#include "ja/matcher.h"
#include "ja/patterns.h"
#include "numbering_matcher/converter.h"
#include "text_util.h"

namespace numbering_matcher {

// Keeps the whole branch text as written but only the first value that branch_numerals reads from
// it; when it reads none, the branch is left as it was.
void apply_branch_text(NumberingBranch& branch, std::string_view branch_text) {
  std::vector<int32_t> values = branch_numerals(branch_text);
  if (values.empty()) return;
  branch.branch = NumberingElement{std::string(branch_text), values.front()};
}

// Returns true to refuse an appendix match. Text after the match that the non-provision pattern
// accepts refuses it at once; the other tests depend on whether a number was captured.
bool reject_appendix_match(std::string_view text, std::size_t start, std::size_t end, const Captures& c) {
  if (end < text.size() && re_matches(ja_non_provision_follow_re(), head_window(text.substr(end)))) return true;
  std::size_t follower_len = 0;
  char32_t follower = end < text.size() ? decode_at(text, end, &follower_len) : 0;
  bool at_end = end >= text.size();
  if (!c.present("num")) {
    std::string_view prefix = c.text("prefix");
    // 定める is three characters of three UTF-8 bytes each, hence the nine bytes checked before the
    // match: 定める様式 refers to a form rather than heading one.
    if (prefix == "様式" && start >= 9 && text.substr(start - 9, 9) == "定める") return true;
    if (start > 0) {
      char32_t before = char_before(text, start);
      // An ideograph or 々 just before the match makes the word the tail of a longer word.
      if ((before >= 0x4E00 && before <= 0x9FFF) || (before >= 0x3400 && before <= 0x4DBF) || before == U'々') {
        return true;
      }
    }
    if (at_end) return false;
    // Without a number the match stands only at the end of the text or before whitespace or one of
    // these particles and punctuation marks; any other follower refuses it.
    static constexpr std::u32string_view kAccept =
        U"・並又及若がでとにのはへもや(),:;[]（），．：；［］、。「」";
    if (kAccept.find(follower) != std::u32string_view::npos) return false;
    if (is_white_space(follower)) return false;
    return true;
  }
  // With a number, a following 号, 条 or 項 makes the match part of a provision reference instead.
  if (follower == U'号' || follower == U'条' || follower == U'項') return true;
  std::size_t pos = end;
  auto skip_ws = [&] {
    while (pos < text.size()) {
      std::size_t len = 0;
      char32_t ch = decode_at(text, pos, &len);
      if (!is_white_space(ch)) break;
      pos += len;
    }
  };
  // Whitespace, one optional の and more whitespace are passed over; a numeral after them means the
  // numbering goes on past the match, which is refused.
  skip_ws();
  if (pos < text.size()) {
    std::size_t len = 0;
    char32_t ch = decode_at(text, pos, &len);
    if (ch == U'の') {
      pos += len;
      skip_ws();
    }
  }
  if (pos < text.size()) {
    char32_t ch = decode_at(text, pos, nullptr);
    if (is_ascii_digit(ch) || is_fullwidth_digit(ch) || is_kanji_numeral(ch)) return true;
  }
  return false;
}

// Needs the whole match. The value is 0 when no number was captured or it is empty, and the number
// text ends where the number ends, so a branch stays out of it. A branch is kept only when its
// numeral parses.
std::optional<NumberingBranch> build_appendix_numbering(const Captures& c) {
  if (!c.present(0)) return std::nullopt;
  int32_t value = 0;
  std::size_t text_end = c.end(0);
  if (c.present("num")) {
    if (c.filled("num")) {
      auto v = parse_numeral(c.text("num"), true);
      if (!v) return std::nullopt;
      value = *v;
    }
    text_end = c.end("num");
  }
  NumberingBranch out;
  out.number = NumberingElement{std::string(c.subject.substr(c.begin(0), text_end - c.begin(0))), value};
  if (c.filled("branch")) {
    if (auto v = parse_numeral(c.text("branch_num"), true)) {
      out.branch = NumberingElement{std::string(c.text("branch")), *v};
    }
  }
  out.is_jou = true;
  return out;
}

std::optional<NumberingBranch> parse_paragraph_numbering_ja(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // lead is the byte length of the leading whitespace; the appendix stage allows it, while the
  // provision stage below needs the match at offset 0.
  std::size_t lead = text.size() - trim_start(text).size();

  // 1. Appendix heading.
  {
    const Regex& re = ja_appendix_reference_re();
    if (auto m = re_first(re, text)) {
      Captures c{&re, &*m, text};
      // A refused match, or one whose numeral fails, falls through to the later stages.
      if (m->begin() == lead && !reject_appendix_match(text, m->begin(), m->end(), c)) {
        if (auto b = build_appendix_numbering(c)) return b;
      }
    }
  }
  // 2. Article heading; once it matches it ends the search.
  {
    const Regex& re = ja_article_heading_re();
    if (auto m = re_first(re, text)) {
      Captures c{&re, &*m, text};
      // re_first may match anywhere; once it has, a missing group 1 or an unreadable numeral
      // returns nothing instead of trying the later stages.
      if (!c.present(1)) return std::nullopt;
      auto v = parse_numeral(c.text(2), true);
      if (!v) return std::nullopt;
      NumberingBranch out;
      out.number = NumberingElement{std::string(c.text(1)), *v};
      out.is_jou = true;
      if (c.filled(3)) apply_branch_text(out, c.text(3));
      return out;
    }
  }
  // 3. Article at offset 0.
  {
    const Regex& re = ja_provision_reference_re();
    auto m = re_first(re, text);
    if (m && m->begin() == 0) {
      Captures c{&re, &*m, text};
      // The same follow test as the appendix stage; a refused or unreadable reference falls
      // through to the bare number.
      bool refused = m->end() < text.size() && re_matches(ja_non_provision_follow_re(), head_window(text.substr(m->end())));
      if (!refused) {
        if (auto v = parse_numeral(c.text(3), true)) {
          NumberingBranch out;
          out.number = NumberingElement{std::string(c.text(1)), *v};
          if (c.filled(4)) apply_branch_text(out, c.text(4));
          out.is_jou = true;
          return out;
        }
      }
    }
  }
  // 4. Bare number; ends the search unless it is a decimal number.
  {
    const Regex& re = ja_paragraph_number_heading_re();
    if (auto m = re_first(re, text)) {
      Captures c{&re, &*m, text};
      std::string_view matched = c.text(0);
      bool decimal = false;
      // A number ending in a period and followed by a digit, such as 1.5, is a decimal and goes on
      // to the list marker stage; any other match returns, empty when its numeral fails.
      if (ends_with(matched, ".") || ends_with(matched, "．")) {
        if (m->end() < text.size()) {
          char32_t next = decode_at(text, m->end(), nullptr);
          decimal = is_ascii_digit(next) || is_fullwidth_digit(next);
        }
      }
      if (!decimal) {
        auto v = parse_numeral(c.text(1), true);
        if (!v) return std::nullopt;
        // Bare numbers and list markers are not articles, so is_jou is false.
        return NumberingBranch{NumberingElement{std::string(c.text(1)), *v}, std::nullopt, false};
      }
    }
  }
  // 5. List marker.
  {
    const Regex& re = ja_item_marker_heading_re();
    if (auto m = re_first(re, text)) {
      Captures c{&re, &*m, text};
      // The first filled group of 1 to 8 that list_marker_value reads decides; the number text is
      // the whole trimmed match.
      for (int g = 1; g <= 8; ++g) {
        if (!c.filled(g)) continue;
        if (auto v = list_marker_value(c.text(g))) {
          return NumberingBranch{NumberingElement{std::string(trim(c.text(0))), *v}, std::nullopt, false};
        }
      }
    }
  }
  return std::nullopt;
}

}  // namespace numbering_matcher
