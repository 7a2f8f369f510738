// English paragraph numbering, relative references and the reference matcher.
#include "en/matcher.h"

#include <algorithm>
#include <limits>

#include "en/patterns.h"
#include "numbering_matcher/converter.h"
#include "numbering_matcher/offset.h"
#include "numbering_matcher/unit_key.h"
#include "pattern.h"
#include "text_util.h"

namespace numbering_matcher {

namespace {

// In Latin Extended-A, upper and lower case alternate, with the lower-case forms at odd code
// points.
bool is_lower(char32_t c) {
  if (c >= U'a' && c <= U'z') return true;
  if (c < 0x80) return false;
  // Letters with a distinct upper-case form in Latin, Greek and Cyrillic.
  return (c >= 0xDF && c <= 0xFF && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9) || (c >= 0x430 && c <= 0x45F) ||
         (c >= 0x100 && c <= 0x17F && (c % 2 == 1));
}

bool is_upper(char32_t c) {
  if (c >= U'A' && c <= U'Z') return true;
  if (c < 0x80) return false;
  return (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F) ||
         (c >= 0x100 && c <= 0x17F && (c % 2 == 0));
}

// Kana and CJK (U+3040 to U+9FFF) count as letters but have no case, so a title starting with them
// fails the is_upper test below.
bool is_alpha(char32_t c) {
  if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) return true;
  return c >= 0x80 && (is_lower(c) || is_upper(c) || (c >= 0x3040 && c <= 0x9FFF));
}

// Decides whether an abbreviated kind such as "Sec." opens a heading. Leading alphanumeric
// sub-labels and separators (dashes, dots, colons, ASCII or full-width) are skipped, and the title
// that remains decides. "Sec. 3. Definitions" is a heading; "Sec. 3 applies to all cases." is not.
bool is_abbreviation_heading(std::string_view kind, std::string_view rest) {
  rest = trim_start(rest);
  // Sub-labels such as "(a)" sit between the number and the title; the title decides.
  while (!rest.empty() && rest[0] == '(') {
    std::size_t close = rest.find(')');
    // An unclosed "(" or an empty "()" ends the skipping, and the rest is judged as title text.
    if (close == std::string_view::npos || close == 1) break;
    std::string_view inner = rest.substr(1, close - 1);
    bool alnum = std::all_of(inner.begin(), inner.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    if (!alnum) break;
    rest = trim_start(rest.substr(close + 1));
  }
  std::size_t pos = 0;
  while (pos < rest.size()) {
    std::size_t len = 0;
    char32_t c = decode_at(rest, pos, &len);
    if (c == U'-' || c == U'.' || c == U':' || c == 0xFF0D || c == 0xFF0E || c == 0xFF1A || c == 0x2013 ||
        c == 0x2014) {
      pos += len;
      continue;
    }
    break;
  }
  std::string_view tail = trim(rest.substr(pos));
  // Nothing after the number: the abbreviation opens a heading line.
  if (tail.empty()) return true;
  bool has_lower = false;
  bool has_upper = false;
  bool has_space = false;
  char32_t first_alpha = 0;
  for (std::size_t p = 0; p < tail.size();) {
    std::size_t len = 0;
    char32_t c = decode_at(tail, p, &len);
    has_lower = has_lower || is_lower(c);
    has_upper = has_upper || is_upper(c);
    has_space = has_space || is_white_space(c);
    if (first_alpha == 0 && is_alpha(c)) first_alpha = c;
    p += len;
  }
  // Lower-case text closed by a full stop reads as a sentence that merely cites the unit.
  if (has_lower && tail.back() == '.') return false;
  // A title starts with a capital; so does a title in capitals.
  if (first_alpha != 0 && is_upper(first_alpha)) return true;
  if (!has_lower) return true;
  // An abbreviation in capitals ("ART.") heads its line whatever follows.
  if (std::none_of(kind.begin(), kind.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return true;
  // Lower-case words with spaces read as running text.
  if (has_space) return false;
  // A single lower-case word counts as a title only when it holds a capital somewhere, as "eBay"
  // does.
  return has_upper;
}

// Any empty or non-numeric piece makes the result nullopt, so "1." fails.
// parse_paragraph_numbering_en strips the trailing dot before calling it.
std::optional<std::vector<int32_t>> dotted_values(std::string_view n) {
  std::vector<int32_t> values;
  std::size_t pos = 0;
  while (true) {
    std::size_t dot = n.find('.', pos);
    auto v = parse_decimal_i32(n.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
    if (!v) return std::nullopt;
    values.push_back(*v);
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return values;
}

// values must not be empty. Only the first two values are used, as the number and the branch.
NumberingBranch branch_from_values(std::string label, const std::vector<int32_t>& values) {
  NumberingBranch out;
  out.number = NumberingElement{std::move(label), values[0]};
  if (values.size() >= 2) out.branch = NumberingElement{std::to_string(values[1]), values[1]};
  out.is_jou = true;
  return out;
}

AnchorTextInformationElement empty_element() { return {}; }

// info.jou is always present, and kou and gou only when the numbering has them. The prefixes stay
// empty and the types HankakuNum. The range is in bytes until find_english_references converts it.
NumberingHit plain_hit(Numbering numbering, std::size_t start, std::size_t end) {
  NumberingHit hit;
  hit.info.jou = empty_element();
  if (numbering.kou) hit.info.kou = empty_element();
  if (numbering.gou) hit.info.gou = empty_element();
  hit.numbering = std::move(numbering);
  hit.range = OffsetRange{start, end};
  return hit;
}

// Unlike dotted_values, unparseable pieces are skipped, so the values that follow move up: "3.x.2"
// gives number 3 with branch 2. The positions map to jou, jou branch, kou and gou, and anything
// past the fourth is dropped. An empty number gives an empty Numbering.
Numbering numbering_from_number_text(std::string_view kind, std::string_view n) {
  std::vector<int32_t> values;
  std::size_t pos = 0;
  while (true) {
    std::size_t dot = n.find('.', pos);
    if (auto v = parse_decimal_i32(n.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos))) {
      values.push_back(*v);
    }
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  Numbering out;
  if (values.size() >= 1) {
    out.jou = NumberingBranch{NumberingElement{std::string(kind) + " " + std::to_string(values[0]), values[0]},
                              std::nullopt, true};
  }
  if (values.size() >= 2 && out.jou) out.jou->branch = NumberingElement{std::to_string(values[1]), values[1]};
  if (values.size() >= 3) out.kou = NumberingBranch{NumberingElement{std::to_string(values[2]), values[2]}, std::nullopt, false};
  if (values.size() >= 4) out.gou = NumberingBranch{NumberingElement{std::to_string(values[3]), values[3]}, std::nullopt, false};
  return out;
}

// The ")" is removed first, and the "(" only when a ")" came off. A single letter then becomes gou
// and replaces any gou from a fourth dotted value: "(a)" gives 1 with text "(a)". Labels such as
// "(1)" or "(iv)" are ignored.
void apply_sub_label(Numbering& numbering, std::optional<std::string_view> s) {
  if (!s) return;
  std::string_view inner = *s;
  if (ends_with(inner, ")")) {
    inner.remove_suffix(1);
    if (starts_with(inner, "(")) inner.remove_prefix(1);
  }
  if (auto v = letter_value(inner)) {
    numbering.gou = NumberingBranch{NumberingElement{std::string(*s), *v}, std::nullopt, false};
  }
}

// The length test keeps a lone "s" from counting. The two-byte "§" ends in a byte that is not 's',
// so it never counts as plural.
bool is_plural(std::string_view kind) {
  return kind.size() >= 2 && (kind.back() == 's' || kind.back() == 'S');
}

// The trimmed lead must be exactly one of these, compared case-insensitively; ", and" does not
// qualify.
bool lead_continues(std::string_view lead) {
  std::string_view t = trim(lead);
  return t == "," || t == ";" || ascii_iequals(t, "and") || ascii_iequals(t, "or");
}

// p is a byte offset into text. Hit offsets add p to offsets within rest, and each hit starts at
// its number, not at its lead. A match is pushed before its lead is tested, so the match that ends
// the list is still kept.
void scan_number_list_continuation(std::string_view text, std::size_t p, std::string_view kind,
                                   std::vector<NumberingHit>& out) {
  const Regex& re = en_list_number_re();
  while (p < text.size()) {
    std::string_view rest = head_window(text.substr(p));
    auto m = re_first(re, rest);
    if (!m) break;
    Captures c{&re, &*m, rest};
    Numbering n = numbering_from_number_text(kind, c.text("num"));
    apply_sub_label(n, c.m->group_opt(rest, re.group_index("sub1")));
    out.push_back(plain_hit(std::move(n), p + c.begin("num"), p + m->end()));
    if (!lead_continues(c.text("lead"))) break;
    p += m->end();
  }
}

// Both without a branch, or both with the same branch number; the label texts are not compared.
bool branches_agree(const NumberingBranch& a, const NumberingBranch& b) {
  if (a.branch.has_value() != b.branch.has_value()) return false;
  return !a.branch || a.branch->num == b.branch->num;
}

// The ranges are half-open, so [0,5) and [5,9) do not overlap.
bool overlaps(const OffsetRange& a, const OffsetRange& b) { return a.start < b.end && b.start < a.end; }

}  // namespace

// The label is the whole match, trimmed. A kind ending in '.' must also pass
// is_abbreviation_heading on the text after the match. Numeric numbers go through dotted_values
// ("3.1" gives 3 with branch 1), and all others must be roman labels up to xx.
std::optional<NumberingBranch> parse_english_heading(std::string_view text) {
  const Regex& re = en_heading_re();
  auto m = re_first(re, text);
  if (!m) return std::nullopt;
  Captures c{&re, &*m, text};
  std::string_view kind = c.text("kind");
  std::string_view num = c.text("num");
  std::string label(trim(c.text(0)));
  if (ends_with(kind, ".") && !is_abbreviation_heading(kind, text.substr(m->end()))) return std::nullopt;
  std::vector<int32_t> values;
  if (!num.empty() && num[0] >= '0' && num[0] <= '9') {
    auto v = dotted_values(num);
    if (!v) return std::nullopt;
    values = std::move(*v);
  } else {
    auto v = roman_label_value(num);
    if (!v) return std::nullopt;
    values.push_back(*v);
  }
  return branch_from_values(std::move(label), values);
}

std::optional<NumberingBranch> parse_paragraph_numbering_en(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // The first reading that succeeds wins: heading, then numbered paragraph, then letter label.
  if (auto h = parse_english_heading(text)) return h;
  {
    const Regex& re = en_numbered_paragraph_re();
    if (auto m = re_first(re, text)) {
      Captures c{&re, &*m, text};
      std::string_view n = c.present("num") ? c.text("num") : c.text("num_decimal");
      // The trailing dot is kept in the label but is removed before the values are parsed.
      std::string_view core = ends_with(n, ".") ? n.substr(0, n.size() - 1) : n;
      if (auto values = dotted_values(core)) {
        NumberingBranch out = branch_from_values(std::string(n), *values);
        // A letter sub-label replaces any dotted second value as the branch.
        if (c.present("inline_sub")) {
          if (auto v = letter_value(c.text("inline_sub"))) {
            out.branch = NumberingElement{"(" + std::string(c.text("inline_sub")) + ")", *v};
          }
        }
        return out;
      }
    }
  }
  {
    const Regex& re = en_letter_label_re();
    if (auto m = re_first(re, text)) {
      Captures c{&re, &*m, text};
      if (auto v = letter_value(c.text("letter"))) {
        // A letter label alone is not an article-level number, so is_jou is false.
        return NumberingBranch{NumberingElement{"(" + std::string(c.text("letter")) + ")", *v}, std::nullopt, false};
      }
    }
  }
  return std::nullopt;
}

namespace {

// Without a current article there is nothing to count from, so no hits are made. rule maps the
// current article number to the target; nullopt skips the match. The current branch is not used.
template <typename Rule>
std::vector<NumberingHit> find_relative_references(std::string_view text, const Regex& re, Rule rule,
                                                   const Numbering& context) {
  std::vector<NumberingHit> hits;
  if (!context.jou) return hits;
  int32_t current = context.jou->number.num;
  re.for_each_match(text, [&](const Match& m) {
    Captures c{&re, &m, text};
    std::optional<int32_t> target = rule(current);
    if (!target) return true;
    Numbering n;
    n.jou = NumberingBranch{NumberingElement{std::string(c.text("kind")) + " " + std::to_string(*target), *target},
                            std::nullopt, true};
    hits.push_back(plain_hit(std::move(n), m.begin(), m.end()));
    return true;
  });
  return hits;
}

}  // namespace

void add_relative_references(std::string_view text, const Numbering& context, std::vector<NumberingHit>& result) {
  std::vector<NumberingHit> fresh;
  auto append = [&](std::vector<NumberingHit> hits) {
    for (NumberingHit& h : hits) fresh.push_back(std::move(h));
  };
  append(find_relative_references(text, en_this_kind_re(), [](int32_t c) -> std::optional<int32_t> { return c; },
                                  context));
  append(find_relative_references(
      text, en_preceding_kind_re(),
      // Nothing precedes the first unit; the reference stays on it rather than naming unit 0.
      [](int32_t c) -> std::optional<int32_t> { return c <= 1 ? 1 : c - 1; }, context));
  append(find_relative_references(
      text, en_following_kind_re(),
      [](int32_t c) -> std::optional<int32_t> {
        if (c == std::numeric_limits<int32_t>::max()) return std::nullopt;
        return c + 1;
      },
      context));
  // Clashes are checked only against the hits that were present before this call, so overlapping
  // relative hits from different patterns are all kept.
  std::size_t existing = result.size();
  for (NumberingHit& h : fresh) {
    bool clash = false;
    // A reference already found by number at the same place wins over a relative one.
    for (std::size_t i = 0; i < existing && !clash; ++i) clash = overlaps(h.range, result[i].range);
    if (!clash) result.push_back(std::move(h));
  }
}

void add_same_unit_references(std::string_view text, std::vector<NumberingHit>& result) {
  // The hits from this call are staged in fresh and appended only after the search; until then
  // result[0..n) are the only antecedents.
  std::size_t n = result.size();
  std::vector<NumberingHit> fresh;
  const Regex& re = en_same_kind_re();
  re.for_each_match(text, [&](const Match& m) {
    Captures c{&re, &m, text};
    const NumberingHit* ante = nullptr;
    // "the same Section" names the nearest unit cited before it.
    for (std::size_t i = n; i-- > 0;) {
      if (result[i].range.end <= m.begin()) {
        ante = &result[i];
        break;
      }
    }
    if (!ante) return true;
    NumberingHit hit;
    // The antecedent's numbering and info are copied, and only the jou label is rewritten with
    // this match's kind.
    hit.numbering = ante->numbering;
    if (hit.numbering.jou) {
      hit.numbering.jou->number.text =
          std::string(c.text("kind")) + " " + std::to_string(hit.numbering.jou->number.num);
    }
    hit.info = ante->info;
    hit.range = OffsetRange{m.begin(), m.end()};
    fresh.push_back(std::move(hit));
    return true;
  });
  for (NumberingHit& h : fresh) {
    bool clash = false;
    for (std::size_t i = 0; i < n && !clash; ++i) clash = overlaps(h.range, result[i].range);
    if (!clash) result.push_back(std::move(h));
  }
}

std::vector<NumberingHit> find_english_references(std::string_view text, const std::optional<Numbering>& context) {
  std::vector<NumberingHit> result;
  if (text.empty()) return result;
  {
    std::string lowered = ascii_lower(text);
    bool any = false;
    // Most text names no unit; one search of the lowered text saves running every pattern.
    for (std::string_view k : {"article", "art.", "annex", "appendix", "section", "sec.", "schedule", "exhibit",
                               "chapter", "clause", "paragraph", "\xC2\xA7"}) {
      if (lowered.find(k) != std::string::npos) {
        any = true;
        break;
      }
    }
    if (!any) return result;
  }
  // Only the kind-number, roman and section-sign passes use this filter. Clause-of-section and
  // attachment hits are never excluded.
  auto excluded = [&](std::size_t s, std::size_t e) {
    return is_external_law_reference(text, e) || is_schedule_scoped_reference(text, s, e);
  };
  // Kind and number ("Section 3(a)"), with the numbers listed after a plural
  // kind ("Sections 3, 4 and 5").
  {
    std::vector<NumberingHit> pass;
    const Regex& re = en_kind_number_re();
    re.for_each_match(text, [&](const Match& m) {
      if (excluded(m.begin(), m.end())) return true;
      Captures c{&re, &m, text};
      Numbering n = numbering_from_number_text(c.text("kind"), c.text("num"));
      apply_sub_label(n, m.group_opt(text, re.group_index("sub1")));
      pass.push_back(plain_hit(std::move(n), m.begin(), m.end()));
      if (is_plural(c.text("kind"))) scan_number_list_continuation(text, m.end(), c.text("kind"), pass);
      return true;
    });
    for (NumberingHit& h : pass) result.push_back(std::move(h));
  }
  // Kind and roman numeral ("Article IV"), with the roman list after a plural
  // kind.
  {
    std::vector<NumberingHit> pass;
    const Regex& re = en_kind_roman_re();
    re.for_each_match(text, [&](const Match& m) {
      if (excluded(m.begin(), m.end())) return true;
      Captures c{&re, &m, text};
      auto v = roman_label_value(c.text("roman"));
      if (!v) return true;
      Numbering n;
      n.jou = NumberingBranch{NumberingElement{std::string(c.text("kind")) + " " + std::string(c.text("roman")), *v},
                              std::nullopt, true};
      apply_sub_label(n, m.group_opt(text, re.group_index("sub1")));
      pass.push_back(plain_hit(std::move(n), m.begin(), m.end()));
      if (is_plural(c.text("kind"))) {
        const Regex& list = en_list_roman_re();
        std::size_t p = m.end();
        while (p < text.size()) {
          std::string_view rest = head_window(text.substr(p));
          auto lm = re_first(list, rest);
          if (!lm) break;
          Captures lc{&list, &*lm, rest};
          auto lv = roman_label_value(lc.text("roman"));
          if (!lv) break;
          Numbering ln;
          ln.jou = NumberingBranch{NumberingElement{std::string(lc.text("roman")), *lv}, std::nullopt, true};
          apply_sub_label(ln, lm->group_opt(rest, list.group_index("sub1")));
          pass.push_back(plain_hit(std::move(ln), p + lc.begin("roman"), p + lm->end()));
          if (!lead_continues(lc.text("lead"))) break;
          p += lm->end();
        }
      }
      return true;
    });
    for (NumberingHit& h : pass) result.push_back(std::move(h));
  }
  // "clause (b) of Section 3": the hit covers the clause, numbered under its
  // section.
  {
    const Regex& re = en_clause_of_section_re();
    re.for_each_match(text, [&](const Match& m) {
      Captures c{&re, &m, text};
      Numbering n = numbering_from_number_text(c.text("kind"), c.text("num"));
      apply_sub_label(n, m.group_opt(text, re.group_index("sub1")));
      // The range covers only the clause capture, while the numbering comes from the section's
      // number.
      result.push_back(plain_hit(std::move(n), c.begin("clause"), c.end("clause")));
      return true;
    });
  }
  // Exhibits, schedules, annexes and appendices by number, roman numeral or
  // letter.
  {
    const Regex& re = en_attachment_re();
    re.for_each_match(text, [&](const Match& m) {
      Captures c{&re, &m, text};
      std::string_view label = c.text("label");
      // Only the part before the first '.' is read as a number, so "2.1" gives 2. Then roman
      // labels are tried before letters: "I" gives 1, "C" gives 3.
      std::optional<int32_t> v = parse_decimal_i32(label.substr(0, label.find('.')));
      if (!v) v = roman_label_value(label);
      if (!v) v = letter_value(label);
      if (!v) return true;
      NumberingHit hit;
      hit.numbering.jou = NumberingBranch{
          NumberingElement{std::string(c.text("kind")) + " " + std::string(label), *v}, std::nullopt, true};
      // Attachments are the one pass that records the kind as the prefix.
      hit.info.jou = AnchorTextInformationElement{std::string(c.text("kind")), NumType::HankakuNum, NumType::HankakuNum};
      hit.range = OffsetRange{m.begin(), m.end()};
      result.push_back(std::move(hit));
      return true;
    });
  }
  // Section signs ("§ 3", "§§ 3 and 4"); most texts have none, so the scan
  // is skipped without one.
  if (contains(text, "\xC2\xA7")) {
    std::vector<NumberingHit> pass;
    const Regex& re = en_section_sign_re();
    re.for_each_match(text, [&](const Match& m) {
      if (excluded(m.begin(), m.end())) return true;
      Captures c{&re, &m, text};
      Numbering n = numbering_from_number_text(c.text("kind"), c.text("num"));
      apply_sub_label(n, m.group_opt(text, re.group_index("sub1")));
      pass.push_back(plain_hit(std::move(n), m.begin(), m.end()));
      // Only the doubled sign "§§" introduces a list.
      if (c.text("kind") == "\xC2\xA7\xC2\xA7") scan_number_list_continuation(text, m.end(), "\xC2\xA7\xC2\xA7", pass);
      return true;
    });
    for (NumberingHit& h : pass) result.push_back(std::move(h));
  }
  // The passes by number run first, so the relative and same-unit passes can check their clashes
  // against them.
  if (context) add_relative_references(text, *context, result);
  if (!result.empty()) {
    std::string lowered = ascii_lower(text);
    if (lowered.find("same") != std::string::npos) add_same_unit_references(text, result);
  }
  if (result.size() >= 2) {
    // Hits are ordered by start, then end. Only hits with exactly the same range are collapsed
    // below; overlapping but different ranges all stay.
    std::stable_sort(result.begin(), result.end(), [](const NumberingHit& a, const NumberingHit& b) {
      if (a.range.start != b.range.start) return a.range.start < b.range.start;
      return a.range.end < b.range.end;
    });
    std::vector<NumberingHit> unique;
    // Passes can find the same words twice; the first pass's reading stays (the sort is stable).
    for (NumberingHit& h : result) {
      if (!unique.empty() && unique.back().range == h.range) continue;
      unique.push_back(std::move(h));
    }
    result = std::move(unique);
  }
  // A paragraph's own heading is no reference to itself: the hit at its start naming its own unit goes.
  if (auto h = parse_english_heading(text); h && context && context->jou) {
    const NumberingBranch& cj = *context->jou;
    std::string hkey = numbering_kind_key(h->number.text);
    if (hkey == numbering_kind_key(cj.number.text) && h->number.num == cj.number.num && branches_agree(*h, cj)) {
      std::erase_if(result, [&](const NumberingHit& hit) {
        return hit.range.start == 0 && !hit.numbering.kou && !hit.numbering.gou && hit.numbering.jou &&
               hit.numbering.jou->number.num == h->number.num && branches_agree(*hit.numbering.jou, *h) &&
               numbering_kind_key(hit.numbering.jou->number.text) == hkey;
      });
    }
  }
  // Offsets go out in UTF-16 units, as callers count text positions; ASCII text needs no table.
  if (!result.empty() && !is_ascii_text(text)) {
    // The table is indexed by byte offset, with offsets clamped to the text size.
    std::vector<std::size_t> table = byte_to_utf16_offsets(text);
    for (NumberingHit& h : result) {
      h.range.start = table[std::min(h.range.start, text.size())];
      h.range.end = table[std::min(h.range.end, text.size())];
    }
  }
  return result;
}

}  // namespace numbering_matcher
