/*
 * Sorts the label text of a numbering into a unit kind and builds from that kind, the number and
 * the branch numerals a UnitKey used to compare numberings. The kinds are English article,
 * section, chapter, paragraph, clause or plain list number, Japanese 条 or appendix word, or Other.
 * unit_kind_of feeds both the string keys of numbering_kind_key and the keys of unit_key_of. The
 * equality, new-unit and succession checks rebuild keys or article paths on each call and keep no
 * state. numbering_matches applies them level by level, jou, then kou, then gou, and rejects a
 * match whose letter and Roman label styles clash.
 */
#include "numbering_matcher/unit_key.h"

#include <limits>

#include "numbering_matcher/converter.h"
#include "text_util.h"

namespace numbering_matcher {

namespace {

// Empty text is not numeric, so the empty piece between two adjacent dots, as in "1..2", fails the
// list check below. Bytes of non-ASCII characters fall outside '0'..'9' and fail too.
bool all_ascii_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Turns a kind into the string key compared by kind_keys_compatible. Appendix and Other keys carry
// the kind's text, so different appendix words or different unknown labels never share a key. The
// return after the switch covers tag values outside the listed cases.
std::string key_of(const UnitKind& kind) {
  switch (kind.tag) {
    case UnitKindTag::EnArticle: return "en:article";
    case UnitKindTag::EnSection: return "en:section";
    case UnitKindTag::EnChapter: return "en:chapter";
    case UnitKindTag::EnParagraph: return "en:paragraph";
    case UnitKindTag::EnClause: return "en:clause";
    case UnitKindTag::EnList: return "en:list";
    case UnitKindTag::JaJou: return "ja:jou";
    case UnitKindTag::JaAppendix: return "ja:appendix:" + kind.text;
    case UnitKindTag::Other: return "other:" + kind.text;
  }
  return "other:" + kind.text;
}

// True only when the branch exists, has num 1 and, once trimmed, reads "(a)" in either case.
bool trimmed_is_first_letter(const NumberingBranch& b) {
  return b.branch && b.branch->num == 1 && ascii_iequals(trim(b.branch->text), "(a)");
}

}  // namespace

// Checks run in a fixed order and the first that fits wins. English words are tried only when the
// text begins with an ASCII letter; then the two-byte marker, the Japanese appendix words, 条
// anywhere, and last a dotted number. The word checks are prefix tests, so "Articles IV" is
// EnArticle as well.
UnitKind unit_kind_of(std::string_view number_text) {
  std::string_view t = trim(number_text);
  if (!t.empty() && ((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z'))) {
    if (ascii_istarts_with(t, "article") || ascii_istarts_with(t, "art.")) return {UnitKindTag::EnArticle, ""};
    if (ascii_istarts_with(t, "section") || ascii_istarts_with(t, "sec.")) return {UnitKindTag::EnSection, ""};
    if (ascii_istarts_with(t, "chapter")) return {UnitKindTag::EnChapter, ""};
    if (ascii_istarts_with(t, "paragraph")) return {UnitKindTag::EnParagraph, ""};
    if (ascii_istarts_with(t, "clause")) return {UnitKindTag::EnClause, ""};
  }
  // A text starting with this two-byte marker is a section only when the rest, trimmed, is
  // non-empty and made of digits and dots. A doubled marker fails here and goes on to the later
  // checks.
  if (starts_with(t, "\xC2\xA7")) {
    std::string_view r = trim(t.substr(2));
    bool ok = !r.empty();
    for (char c : r) ok = ok && ((c >= '0' && c <= '9') || c == '.');
    if (ok) return {UnitKindTag::EnSection, ""};
  }
  // Appendix words are tested before 条, so "附則第二条" is an appendix kind keyed by its word, not
  // JaJou. The word is kept so two different appendix words give different kinds.
  for (std::string_view w : {"別紙", "別表", "様式", "附則", "付則"}) {
    if (starts_with(t, w)) return {UnitKindTag::JaAppendix, std::string(w)};
  }
  // Tests the untrimmed text; surrounding space cannot change a containment test.
  if (contains(number_text, "条")) return {UnitKindTag::JaJou, ""};
  // A dotted list number: one trailing ')' or '.' is dropped first, then every dot-separated piece
  // must be a non-empty run of ASCII digits. "1." gives "1"; "1.2." gives the pieces 1 and 2;
  // "1.2" reaches the else branch with the same pieces; all three are EnList. "1..2" has an empty
  // piece and "." leaves nothing, so both fall to Other.
  std::string_view d = t;
  if (!d.empty() && (d.back() == ')' || d.back() == '.')) {
    d.remove_suffix(1);
    if (!d.empty() && d.front() == '(' && d.size() > 1 && d.back() == ')') d = d.substr(1, d.size() - 2);
    if (!d.empty()) {
      bool ok = true;
      std::size_t pos = 0;
      while (ok) {
        std::size_t dot = d.find('.', pos);
        ok = all_ascii_digits(d.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
      }
      if (ok) return {UnitKindTag::EnList, ""};
    }
  } else if (!d.empty()) {
    if (d.front() == '(' && d.size() > 1 && d.back() == ')') d = d.substr(1, d.size() - 2);
    bool ok = !d.empty();
    std::size_t pos = 0;
    while (ok) {
      std::size_t dot = d.find('.', pos);
      ok = all_ascii_digits(d.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
      if (dot == std::string_view::npos) break;
      pos = dot + 1;
    }
    if (ok) return {UnitKindTag::EnList, ""};
  }
  // Other keeps the whole untrimmed text, so labels that differ only in spacing get different
  // keys.
  return {UnitKindTag::Other, std::string(number_text)};
}

std::string numbering_kind_key(std::string_view number_text) { return key_of(unit_kind_of(number_text)); }

// Equal keys match. Otherwise two English keys match only when one of them is the plain list key:
// "en:section" and "en:list" match, while "en:section" and "en:article", or "ja:jou" and
// "en:list", do not.
bool kind_keys_compatible(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return a.size() > 2 && b.size() > 2 && starts_with(a, "en:") && starts_with(b, "en:") &&
         (a == "en:list" || b == "en:list");
}

// Same rule as kind_keys_compatible, applied to kinds: a bare list number can stand for any kind
// whose is_english() holds.
bool kinds_compatible(const UnitKind& a, const UnitKind& b) {
  if (a == b) return true;
  return (a.tag == UnitKindTag::EnList && b.is_english()) || (b.tag == UnitKindTag::EnList && a.is_english());
}

// No branch gives an empty vector. A branch whose text yields no numerals falls back to its parsed
// num, so an existing branch always adds at least one value. Branch text "の2の 3" gives {2, 3}.
std::vector<int32_t> branch_values(const NumberingBranch& b) {
  if (!b.branch) return {};
  std::vector<int32_t> values = branch_numerals(b.branch->text);
  if (values.empty()) values.push_back(b.branch->num);
  return values;
}

// The article number followed by the strict branch chain, e.g. [3, 2] for number 3 with branch
// "の2". If any branch piece is not a numeral, the whole path is nullopt, and follows then returns
// false.
std::optional<std::vector<int32_t>> article_path(const NumberingBranch& b) {
  std::vector<int32_t> path{b.number.num};
  if (b.branch) {
    auto chain = branch_numerals_strict(b.branch->text);
    if (!chain) return std::nullopt;
    path.insert(path.end(), chain->begin(), chain->end());
  }
  return path;
}

// The number itself must be a plain list number (EnList), and the trimmed branch must be "(" plus
// one or more ASCII letters plus ")", such as "(b)" or "(AA)". "()" and "(1)" fail.
bool has_letter_branch(const NumberingBranch& b) {
  if (unit_kind_of(b.number.text).tag != UnitKindTag::EnList || !b.branch) return false;
  std::string_view t = trim(b.branch->text);
  if (t.size() < 3 || t.front() != '(' || t.back() != ')') return false;
  for (char c : t.substr(1, t.size() - 2)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// is_first_letter_branch needs both the letter-branch form and the "(a)" check; since that check
// ignores case, a "(A)" branch on a list number also qualifies.
UnitKey unit_key_of(const NumberingBranch& b) {
  UnitKey key;
  key.branch_values = branch_values(b);
  key.kind = unit_kind_of(b.number.text);
  key.number = b.number.num;
  key.has_no_branch = !b.branch.has_value();
  key.is_first_letter_branch = has_letter_branch(b) && trimmed_is_first_letter(b);
  return key;
}

// Kinds must be compatible and numbers equal. Branch values must then be equal, except that an
// unbranched a equals a b whose branch is the first letter. The exception is one-way: list "4"
// unbranched equals list "4" with "(a)", but not in the reverse order.
bool unit_keys_equal(const UnitKey& a, const UnitKey& b) {
  if (!kinds_compatible(a.kind, b.kind)) return false;
  if (a.number != b.number) return false;
  if (a.branch_values == b.branch_values) return true;
  return a.has_no_branch && b.is_first_letter_branch;
}

bool unit_keys_equal(const NumberingBranch& a, const NumberingBranch& b) {
  return unit_keys_equal(unit_key_of(a), unit_key_of(b));
}

// Decides whether b starts a unit other than a. Different appendix words always do, and
// incompatible kinds never do. An unbranched English a followed by an English b with the same
// number never does, whatever b's branch. Otherwise a different number or different branch values
// do.
bool is_new_unit(const UnitKey& a, const UnitKey& b) {
  if (a.kind.tag == UnitKindTag::JaAppendix && b.kind.tag == UnitKindTag::JaAppendix && a.kind.text != b.kind.text) {
    return true;
  }
  if (!kinds_compatible(a.kind, b.kind)) return false;
  if (a.has_no_branch && a.kind.is_english() && b.kind.is_english() && a.number == b.number) return false;
  if (a.number != b.number) return true;
  return a.branch_values != b.branch_values;
}

bool is_new_unit(const NumberingBranch& a, const NumberingBranch& b) { return is_new_unit(unit_key_of(a), unit_key_of(b)); }

// Compares only number and branch values and ignores kind, so "Section 5" and "Article 5" are
// branch-equal.
bool branch_equal(const NumberingBranch& a, const NumberingBranch& b) {
  return a.number.num == b.number.num && branch_values(a) == branch_values(b);
}

// True when b is the numbering right after a, compared as paths. Either b extends a by one element
// equal to 2, as [3] then [3, 2]. Or b is no longer than a, agrees with a on all but its last
// element, and that element is a's element at the same depth plus one: [3, 2] then [4] with k = 1,
// or [3, 2] then [3, 3].
bool follows(const NumberingBranch& a, const NumberingBranch& b) {
  auto pa = article_path(a);
  auto pb = article_path(b);
  if (!pa || !pb) return false;
  if (pb->size() == pa->size() + 1 && std::equal(pa->begin(), pa->end(), pb->begin()) && pb->back() == 2) return true;
  if (pb->size() > pa->size()) return false;
  std::size_t k = pb->size();
  for (std::size_t i = 0; i + 1 < k; ++i) {
    if ((*pa)[i] != (*pb)[i]) return false;
  }
  // Widened to 64 bits so that adding one to the largest int32 cannot overflow; the result is
  // clamped back into int32 range before the comparison.
  int64_t next = int64_t{(*pa)[k - 1]} + 1;
  if (next > std::numeric_limits<int32_t>::max()) next = std::numeric_limits<int32_t>::max();
  return next == (*pb)[k - 1];
}

// Only the ASCII letters and digits of the label count; any digit, or no such character, leaves
// the style undetermined. The decision rests on which readings equal num: the letter reading only
// gives Letter, the Roman reading only gives Roman, both or neither give Undetermined.
LabelStyle label_style(const NumberingBranch& b) {
  std::string s;
  for (char c : b.number.text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) s.push_back(c);
  }
  if (s.empty()) return LabelStyle::Undetermined;
  for (char c : s) {
    if (c >= '0' && c <= '9') return LabelStyle::Undetermined;
  }
  auto lv = letter_value(s);
  bool e = lv && *lv == b.number.num;
  if (auto roman = roman_label_value(s)) {
    if (!e) return *roman == b.number.num ? LabelStyle::Roman : LabelStyle::Undetermined;
    return *roman != b.number.num ? LabelStyle::Letter : LabelStyle::Undetermined;
  }
  return e ? LabelStyle::Letter : LabelStyle::Undetermined;
}

// A conflict needs both styles determined and different; an undetermined side never conflicts.
bool styles_conflict(const NumberingBranch& a, const NumberingBranch& b) {
  LabelStyle x = label_style(a);
  LabelStyle y = label_style(b);
  return x != LabelStyle::Undetermined && y != LabelStyle::Undetermined && x != y;
}

// a matches p when they are branch-equal. Otherwise a must be unbranched, have p's number and a
// compatible kind key, and p's branch must be the first letter "(a)".
bool jou_matches(const NumberingBranch& a, const NumberingBranch& p) {
  if (branch_equal(a, p)) return true;
  if (a.branch) return false;
  if (a.number.num != p.number.num) return false;
  if (!kind_keys_compatible(numbering_kind_key(a.number.text), numbering_kind_key(p.number.text))) return false;
  return has_letter_branch(p) && trimmed_is_first_letter(p);
}

// n must have a jou that matches p's. Kou levels are compared when n has one, and p then needs one
// too. n's gou is compared with p's gou, except when all three are present, n's kou is 1 and p has
// no gou: then n's gou is compared with p's kou, one level up, without comparing the kou levels.
bool numbering_matches(const Numbering& n, const Numbering& p) {
  if (!n.jou || !p.jou || !jou_matches(*n.jou, *p.jou)) return false;
  // n at kou 1 with no gou, against a p with no kou, matches on the jou alone.
  if (!n.gou && n.kou && n.kou->number.num == 1 && !p.kou) return true;
  const NumberingBranch* level = nullptr;
  if (!n.gou || !n.kou || !p.kou) {
    bool so_far;
    if (n.kou) {
      if (!p.kou) return false;
      so_far = branch_equal(*n.kou, *p.kou);
    } else {
      so_far = true;
    }
    if (!n.gou) return so_far;
    if (!so_far) return false;
    if (!p.gou) return false;
    level = &*p.gou;
  } else {
    if (n.kou->number.num == 1 && !p.gou) {
      level = &*p.kou;
    } else {
      if (!branch_equal(*n.kou, *p.kou)) return false;
      if (!p.gou) return false;
      level = &*p.gou;
    }
  }
  // The final level must be branch-equal and must not pair a letter label with a Roman one.
  return branch_equal(*n.gou, *level) && !styles_conflict(*n.gou, *level);
}

}  // namespace numbering_matcher
