// The reference text rewriter and the renumber planner.
#include "numbering_matcher/renumber.h"

#include <limits>
#include <unordered_map>

#include "ja/patterns.h"
#include "numbering_matcher/converter.h"
#include "numbering_matcher/unit_key.h"
#include "text_util.h"

namespace numbering_matcher {

namespace {

// The prefix must equal one of these words exactly, so a prefix with extra characters is not
// treated as relative.
bool is_relative_article_word(std::string_view t) {
  return t == "前条" || t == "次条" || t == "本条" || t == "同条";
}
bool is_relative_paragraph_word(std::string_view t) {
  return t == "前項" || t == "次項" || t == "本項" || t == "同項";
}
bool is_relative_item_word(std::string_view t) {
  return t == "前号" || t == "次号" || t == "本号" || t == "同号";
}

// Writes one level as prefix, number, unit and an optional "の"+branch, with numerals in the
// element's original styles. A relative prefix such as 前条 is written alone with no number. It
// succeeds only when the target has no branch, because a relative word cannot carry one. On false,
// out may be partly written, and callers drop it.
bool append_level_text(std::string& out, const AnchorTextInformationElement& e, const NumberingBranch& b,
                       std::string_view unit, bool (*relative)(std::string_view)) {
  out += e.prefix;
  if (relative != nullptr && relative(e.prefix)) return !b.branch.has_value();
  auto number = format_numeral(b.number.num, e.num_type);
  if (!number) return false;
  out += *number;
  out += unit;
  if (b.branch) {
    auto branch = format_numeral(b.branch->num, e.branch_num_type);
    if (!branch) return false;
    out += "の";
    out += *branch;
  }
  return true;
}

// True when the first `upper` in the text is followed directly by "の" and then the lower element's
// prefix. For "第三条の第二項" with prefix "第": r is "の第二項", "の" (3 UTF-8 bytes) and "第" follow, and 項
// sits at byte 9 ≥ 6. An empty prefix never counts.
bool joins_levels_with_no(std::string_view text, std::string_view upper, std::string_view lower,
                          std::string_view prefix) {
  if (prefix.empty()) return false;
  std::size_t u = text.find(upper);
  if (u == std::string_view::npos) return false;
  std::string_view r = text.substr(u + upper.size());
  std::size_t l = r.find(lower);
  if (l == std::string_view::npos) return false;
  if (!starts_with(r, "の")) return false;
  if (r.substr(3, prefix.size()) != prefix) return false;
  return l >= 3 + prefix.size();
}

// The first digit-like character decides the style: fullwidth, ASCII or kanji. With no such
// character the fallback is used.
NumType first_numeral_kind(std::string_view text, NumType fallback) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    char32_t c = decode_at(text, pos, &len);
    if (is_fullwidth_digit(c)) return NumType::ZenkakuNum;
    if (is_ascii_digit(c)) return NumType::HankakuNum;
    if (is_kanji_numeral(c)) return NumType::Kanji;
    pos += len;
  }
  return fallback;
}

// Returns the byte range of the letter in the first "(x)" whose single character is an ASCII
// letter, as in "3.2(b)". Parenthesised runs of any other length are skipped.
std::optional<std::pair<std::size_t, std::size_t>> find_letter_item(std::string_view text) {
  std::size_t pos = 0;
  while (true) {
    std::size_t open = text.find('(', pos);
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t close = text.find(')', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (close == open + 2) {
      char c = text[open + 1];
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return std::make_pair(open + 1, open + 2);
    }
    pos = close + 1;
  }
}

// Replaces the digit run after the first '.' in the text. "3.2(a)" with 5 becomes "3.5(a)". Text
// without a dot comes back unchanged.
std::string replace_branch_number(std::string_view text, int32_t n) {
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::string(text);
  std::size_t after = dot + 1;
  while (after < text.size() && text[after] >= '0' && text[after] <= '9') ++after;
  return std::string(text.substr(0, dot + 1)) + std::to_string(n) + std::string(text.substr(after));
}

// Maps n from 1 to 26 onto a letter of the same case as the current one, so "(A)" with 3 becomes
// "(C)". A value outside that range fails. Text with no letter item comes back unchanged.
std::optional<std::string> replace_letter_item(std::string_view text, int32_t n) {
  if (n < 1 || n > 26) return std::nullopt;
  auto item = find_letter_item(text);
  if (!item) return std::string(text);
  char present = text[item->first];
  char letter = static_cast<char>((present >= 'A' && present <= 'Z' ? 'A' : 'a') + (n - 1));
  std::string out(text);
  out[item->first] = letter;
  return out;
}

// The appendix pattern must cover the whole text, not a part of it. The output rebuilds the prefix
// and keeps "第" only if the original had one between prefix and number. The number keeps the
// original numeral style, and "の項" is added back when the kou_suffix group matched.
std::optional<std::string> rewrite_appendix(std::string_view text, const AnchorTextInformation& info,
                                            const Numbering& target) {
  if (!info.jou || !target.jou) return std::nullopt;
  const Regex& re = ja_appendix_reference_re();
  auto m = re_first(re, text);
  if (!m || m->begin() != 0 || m->end() != text.size()) return std::nullopt;
  Captures c{&re, &*m, text};
  if (!c.present("num") || target.jou->number.num < 1) return std::nullopt;
  std::string out(c.text("prefix"));
  std::string_view between = text.substr(c.end("prefix"), c.begin("num") - c.end("prefix"));
  if (contains(between, "第")) out += "第";
  auto number = format_numeral(target.jou->number.num, info.jou->num_type);
  if (!number) return std::nullopt;
  out += *number;
  if (target.jou->branch) {
    auto suffix = branch_suffix(*target.jou->branch, info.jou->branch_num_type);
    if (!suffix) return std::nullopt;
    out += *suffix;
  }
  if (c.present("kou_suffix")) out += "の項";
  return out;
}

std::optional<std::string> rewrite_levels(std::string_view text, const AnchorTextInformation& info,
                                          const Numbering& target) {
  // Which levels get written is decided by which unit characters appear anywhere in the original
  // text. Each level found needs both an info element and a target level, or the whole rewrite
  // fails.
  bool j = contains(text, "条");
  bool k = contains(text, "項");
  bool g = contains(text, "号");
  std::string out;
  if (j) {
    if (!info.jou || !target.jou || !append_level_text(out, *info.jou, *target.jou, "条", is_relative_article_word)) {
      return std::nullopt;
    }
  }
  if (k) {
    if (!info.kou) return std::nullopt;
    if (j && joins_levels_with_no(text, "条", "項", info.kou->prefix)) out += "の";
    if (!target.kou || !append_level_text(out, *info.kou, *target.kou, "項", is_relative_paragraph_word)) {
      return std::nullopt;
    }
  }
  if (g) {
    if (!info.gou) return std::nullopt;
    if (k && joins_levels_with_no(text, "項", "号", info.gou->prefix)) out += "の";
    // A relative item word such as 前号 is replaced by an absolute "第N号". Its numeral style comes
    // from the target's own number text, falling back to the original element's style. A branched
    // target is rejected.
    if (is_relative_item_word(info.gou->prefix)) {
      if (!target.gou || target.gou->branch) return std::nullopt;
      auto number = format_numeral(target.gou->number.num, first_numeral_kind(target.gou->number.text, info.gou->num_type));
      if (!number) return std::nullopt;
      out += "第" + *number + "号";
    } else if (!target.gou || !append_level_text(out, *info.gou, *target.gou, "号", nullptr)) {
      return std::nullopt;
    }
  }
  // Reached empty only when no level was written, for example when every prefix was relative and
  // added nothing.
  if (out.empty()) return std::nullopt;
  return out;
}

// Handles dotted ASCII forms such as "3.2(a)". The number of dot-separated digit groups after the
// first run must be 2 when the target has a branch and 1 otherwise. A letter item must be present
// exactly when the target has an item level. With target 4, branch 1 and item 2, "3.2(a)" becomes
// "4.1(b)".
std::optional<std::string> rewrite_dotted(std::string_view text, const Numbering& target) {
  if (!target.jou) return std::nullopt;
  std::size_t first = 0;
  while (first < text.size() && !(text[first] >= '0' && text[first] <= '9')) ++first;
  if (first == text.size()) return std::nullopt;
  std::size_t run_end = first;
  while (run_end < text.size() && text[run_end] >= '0' && text[run_end] <= '9') ++run_end;
  int groups = 1;
  std::size_t p = run_end;
  while (p + 1 < text.size() && text[p] == '.' && text[p + 1] >= '0' && text[p + 1] <= '9') {
    ++groups;
    p += 1;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
  }
  if (groups != (target.jou->branch ? 2 : 1)) return std::nullopt;
  if (find_letter_item(text).has_value() != target.gou.has_value()) return std::nullopt;
  std::string out = std::string(text.substr(0, first)) + std::to_string(target.jou->number.num) +
                    std::string(text.substr(run_end));
  if (target.jou->branch) out = replace_branch_number(out, target.jou->branch->num);
  if (target.gou) {
    auto replaced = replace_letter_item(out, target.gou->number.num);
    if (!replaced) return std::nullopt;
    out = std::move(*replaced);
  }
  return out;
}

// Plans ---------------------------------------------------------------------

struct IndexEntry {
  // Set to null when a second paragraph with the same para_id is indexed, so lookups of that id
  // find nothing.
  const ReferenceRenumberParagraph* paragraph = nullptr;  // null: ambiguous
};

// Collapses every whitespace run to one ASCII space and drops leading and trailing whitespace. "
// 第一条 \t 目的 " becomes "第一条 目的".
std::string normalize_fingerprint(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  bool in_word = false;
  while (pos < text.size()) {
    std::size_t len = 0;
    char32_t c = decode_at(text, pos, &len);
    if (is_white_space(c)) {
      in_word = false;
    } else {
      if (!in_word && !out.empty()) out.push_back(' ');
      out.append(text.substr(pos, len));
      in_word = true;
    }
    pos += len;
  }
  return out;
}

// After trimming and removing every U+300A code point, the text must hold at least two characters.
// Its first and last must form one of the listed pairs, ASCII parentheses among them.
bool is_bracketed_text(std::string_view text) {
  std::string cleaned;
  std::string_view t = trim(text);
  std::size_t pos = 0;
  while (pos < t.size()) {
    std::size_t len = 0;
    char32_t c = decode_at(t, pos, &len);
    if (c != 0x300A) cleaned.append(t.substr(pos, len));
    pos += len;
  }
  if (char_count(cleaned) < 2) return false;
  char32_t first = decode_at(cleaned, 0, nullptr);
  char32_t last = char_before(cleaned, cleaned.size());
  return (first == U'(' && last == U')') || (first == 0x2772 && last == 0x2773) ||
         (first == 0x3014 && last == 0x3015) || (first == 0xFF08 && last == 0xFF09) ||
         (first == 0xFF3B && last == 0xFF3D);
}

// Returns null for a missing id, an empty index, an unknown or duplicated id, or a fingerprint
// that does not match the indexed paragraph's.
const ReferenceRenumberParagraph* find_target_paragraph(const std::optional<int32_t>& para_id,
                                                        const std::optional<std::string>& fingerprint,
                                                        const std::unordered_map<int32_t, IndexEntry>& index) {
  if (!para_id || index.empty()) return nullptr;
  auto it = index.find(*para_id);
  if (it == index.end() || it->second.paragraph == nullptr) return nullptr;
  if (!fingerprints_match(fingerprint, it->second.paragraph->text_fingerprint)) return nullptr;
  return it->second.paragraph;
}

// Both sides need an article level, and their number texts must give compatible kind keys. A
// reference is never moved onto a differently numbered kind of article.
bool same_article_kind(const Numbering& a, const Numbering& b) {
  if (!a.jou || !b.jou) return false;
  return kind_keys_compatible(numbering_kind_key(a.jou->number.text), numbering_kind_key(b.jou->number.text));
}

// Always writes the "第" form, for example 5 in kanji style with branch 2 as "第五条の二". A formatting
// failure gives no label.
std::optional<std::string> range_endpoint_label(const AnchorTextInformationElement& e, std::string_view unit,
                                                const NumberingBranch& b) {
  auto number = format_numeral(b.number.num, e.num_type);
  if (!number) return std::nullopt;
  std::string out = "第" + *number + std::string(unit);
  if (b.branch) {
    auto suffix = branch_suffix(*b.branch, e.branch_num_type);
    if (!suffix) return std::nullopt;
    out += *suffix;
  }
  return out;
}

// Level 0 is the article, 1 the paragraph and any other value the item. Returns a reference into
// n, which must outlive it.
const std::optional<NumberingBranch>& level_of(const Numbering& n, int level) {
  return level == 0 ? n.jou : level == 1 ? n.kou : n.gou;
}
const std::optional<AnchorTextInformationElement>& info_level(const AnchorTextInformation& i, int level) {
  return level == 0 ? i.jou : level == 1 ? i.kou : i.gou;
}

// Whether the text names a unit below `level` (a 項 inside an article range,
// a 号 inside a paragraph range). Rewriting such a text from its two end
// labels alone would silently drop that lower unit.
bool holds_lower_unit(std::string_view text, int level) {
  if (level == 0) return contains(text, "項") || contains(text, "号");
  if (level == 1) return contains(text, "号");
  return false;
}

// Both ends must resolve to indexed paragraphs of the same article kind. The level is the highest
// unit found in the text, checked 条, then 項, then 号. The unit count comes from the original text
// or numbering, while the labels come from the new first and last paragraphs.
std::optional<ReferenceRenumberPlan> plan_range(const ReferenceRenumberRangeAnchor& a,
                                                const std::unordered_map<int32_t, IndexEntry>& index) {
  const auto* first = find_target_paragraph(a.target_para_id, a.target_text_fingerprint, index);
  const auto* last = find_target_paragraph(a.target_end_para_id, a.target_end_text_fingerprint, index);
  if (!first || !last || !first->numbering || !last->numbering) return std::nullopt;
  if (!same_article_kind(a.numbering, *first->numbering) || !same_article_kind(*a.end_numbering, *last->numbering)) {
    return std::nullopt;
  }
  int level;
  std::string_view unit;
  if (contains(a.current_text, "条")) {
    level = 0;
    unit = "条";
  } else if (contains(a.current_text, "項")) {
    level = 1;
    unit = "項";
  } else if (contains(a.current_text, "号")) {
    level = 2;
    unit = "号";
  } else {
    return std::nullopt;
  }
  const auto& l_start = level_of(a.numbering, level);
  const auto& l_end = level_of(*a.end_numbering, level);
  const auto& l_first = level_of(*first->numbering, level);
  const auto& l_last = level_of(*last->numbering, level);
  const auto& l_info = info_level(a.info, level);
  if (!l_start || !l_end || !l_first || !l_last || !l_info) return std::nullopt;
  // A range that also names a lower unit is left alone, because two end labels cannot keep that
  // unit.
  if (holds_lower_unit(a.current_text, level)) return std::nullopt;

  int64_t count = 0;
  std::string_view t = trim(a.current_text);
  bool relative = false;
  // Relative ranges such as "前三条" take their count from the text: "前" is 3 bytes, the middle "三"
  // parses to 3, and a leading "の" is skipped.
  if (char_count(t) >= 2 && ends_with(t, unit) && (starts_with(t, "前") || starts_with(t, "次"))) {
    std::string_view middle = t.substr(3, t.size() - 3 - unit.size());
    if (starts_with(middle, "の")) middle.remove_prefix(3);
    if (auto v = parse_numeral(middle, true); v && *v >= 1) {
      count = *v;
      relative = true;
    }
  }
  if (!relative) {
    int64_t diff = int64_t{l_end->number.num} - int64_t{l_start->number.num};
    // Rejects reversed ranges and counts that would not fit in int32. A start of 4 and end of 6
    // gives a count of 3.
    if (diff < 0 || diff + 1 > std::numeric_limits<int32_t>::max()) return std::nullopt;
    count = diff + 1;
  }
  auto first_label = range_endpoint_label(*l_info, unit, *l_first);
  if (!first_label) return std::nullopt;
  std::string text;
  // One unit gives a single label, two give "A及びB", and more give "AからBまで".
  if (count == 1) {
    text = *first_label;
  } else {
    auto second_label = range_endpoint_label(*l_info, unit, *l_last);
    if (!second_label) return std::nullopt;
    text = count == 2 ? *first_label + "及び" + *second_label : *first_label + "から" + *second_label + "まで";
  }
  // No plan when the rewritten text equals the current one.
  if (text == a.current_text) return std::nullopt;
  return ReferenceRenumberPlan{a.id, std::move(text), first->id, *first->numbering, last->id, *last->numbering,
                               RenumberReason::target_numbering_changed};
}

}  // namespace

// Parses the branch text strictly into its chain of numbers, so a chained branch such as "の二の三"
// keeps each step. When the text yields no numbers, branch.num alone is used. Each value is
// written with a leading "の". A parse or format failure gives nullopt.
std::optional<std::string> branch_suffix(const NumberingElement& branch, NumType kind) {
  auto chain = branch_numerals_strict(branch.text);
  if (!chain) return std::nullopt;
  std::vector<int32_t> values = std::move(*chain);
  if (values.empty()) values.push_back(branch.num);
  std::string out;
  for (int32_t v : values) {
    auto written = format_numeral(v, kind);
    if (!written) return std::nullopt;
    out += "の" + *written;
  }
  return out;
}

std::optional<std::string> rewrite_reference_text(std::string_view text, const AnchorTextInformation& info,
                                                  const Numbering& target) {
  // Text starting with an appendix or form word always goes to rewrite_appendix. Its failure is
  // final; the level and dotted rewriters are not tried.
  for (std::string_view w : {"別紙", "別表", "様式", "附則", "付則"}) {
    if (starts_with(text, w)) return rewrite_appendix(text, info, target);
  }
  if (contains(text, "条") || contains(text, "項") || contains(text, "号")) return rewrite_levels(text, info, target);
  return rewrite_dotted(text, target);
}

// Both fingerprints must be present. They match when equal after whitespace normalisation, or when
// one is empty and the other is wholly bracketed text.
bool fingerprints_match(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return false;
  std::string x = normalize_fingerprint(*a);
  std::string y = normalize_fingerprint(*b);
  if (x == y) return true;
  if (x.empty()) return is_bracketed_text(y);
  if (y.empty()) return is_bracketed_text(x);
  return false;
}

// Indexes paragraphs by para_id, then makes at most one plan per anchor, in anchor order. Range
// anchors (end_numbering set) go through plan_range and the rest through rewrite_reference_text.
std::vector<ReferenceRenumberPlan> plan_reference_renumbering(
    const std::vector<ReferenceRenumberParagraph>& paragraphs, const std::vector<ReferenceRenumberRangeAnchor>& anchors) {
  std::unordered_map<int32_t, IndexEntry> index;
  for (const ReferenceRenumberParagraph& p : paragraphs) {
    if (!p.para_id) continue;
    // try_emplace keeps the first paragraph. A later one with the same id only marks the entry
    // null, and it stays null for any further duplicates.
    auto [it, inserted] = index.try_emplace(*p.para_id, IndexEntry{&p});
    if (!inserted) it->second.paragraph = nullptr;
  }
  std::vector<ReferenceRenumberPlan> plans;
  for (const ReferenceRenumberRangeAnchor& a : anchors) {
    // Skips anchors whose text changed since detection, so edited text is never overwritten.
    if (a.current_text != a.previous_detected_text) continue;
    if (a.end_numbering) {
      if (auto plan = plan_range(a, index)) plans.push_back(std::move(*plan));
      continue;
    }
    const auto* target = find_target_paragraph(a.target_para_id, a.target_text_fingerprint, index);
    if (!target || !target->numbering) continue;
    if (!same_article_kind(a.numbering, *target->numbering)) continue;
    auto text = rewrite_reference_text(a.current_text, a.info, *target->numbering);
    if (!text || *text == a.current_text) continue;
    plans.push_back(ReferenceRenumberPlan{a.id, std::move(*text), target->id, *target->numbering, std::nullopt, std::nullopt,
                                          RenumberReason::target_numbering_changed});
  }
  return plans;
}

}  // namespace numbering_matcher
