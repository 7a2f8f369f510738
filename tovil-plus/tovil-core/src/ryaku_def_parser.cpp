/*
 * Parses abbreviation definitions from statute text in three forms, plus scope lists.
 * parse_ryaku_scope handles text ending in という: the name comes from 「」 or from the text before
 * that ending, and the scope from the phrase before 「 and において. parse_scope_list splits that
 * phrase into Scope entries, and the result has define_kind 1. parse_quoted_ryaku_name falls back
 * to a bare 「name」. parse_toha_term (define_kind 2) and parse_toha_definition (define_kind 3) cut
 * a term before とは out of a CharReads view, whose positions are character indices.
 */
#include "tovil_core/ryaku_def_parser.h"

#include "halvren/str_util.h"
#include "kovo_regex/regex.h"
#include "tovil_core/patterns.h"
#include "kovo_unicode/utf.h"
#include "tovil_core/text_util.h"

namespace tovil_core {

namespace {

using halvren::char_count;
using halvren::substring_chars;

// Unicode white space, the ideographic space included.
std::string_view trim(std::string_view s) {
  // The front loop decodes one code point at a time. The back loop steps back over UTF-8
  // continuation bytes (10xxxxxx) to the lead byte of the last character before decoding it.
  size_t begin = 0;
  while (begin < s.size()) {
    size_t pos = begin;
    if (!kovo::unicode::is_white_space(kovo::unicode::decode_utf8(s, pos))) break;
    begin = pos;
  }
  size_t end = s.size();
  while (end > begin) {
    size_t lead = end - 1;
    while (lead > begin && (static_cast<uint8_t>(s[lead]) & 0xC0) == 0x80) --lead;
    size_t pos = lead;
    if (!kovo::unicode::is_white_space(kovo::unicode::decode_utf8(s, pos))) break;
    end = lead;
  }
  return s.substr(begin, end - begin);
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

char32_t char_at(std::string_view s, int64_t i) {
  // A negative index reads as U+0000.
  if (i < 0) return 0;
  return halvren::char_at_index(s, static_cast<uint64_t>(i));
}


ScopeInfo from_scope() { return ScopeInfo{ScopeType::From, {}, {}}; }

// For a part of the form X（Y）, Y is parsed as the exclusion list and X is kept as the place; the
// open paren must not be first. The place is then tried as a from-to range, then as a to-only
// range, and otherwise is kept whole as scope_text.
Scope scope_of(std::string_view part) {
  Scope s;
  std::string_view place = part;
  const int32_t i = string_util::index_of_char(part, U'（', 0);
  const int32_t j = string_util::last_index_of(part, "）", static_cast<int32_t>(char_count(part)) - 1);
  if (i >= 1 && j > i) {
    s.exclude_list = parse_scope_list(substring_chars(part, i + 1, j));
    place = substring_chars(part, 0, i);
  }
  kovo::regex::Match m;
  if (range_from_to_regex().find(place, 0, m) == kovo::regex::Status::matched) {
    s.scope_text_from = std::string(m.group_text(place, 1));
    s.scope_text_to = std::string(m.group_text(place, 2));
  } else if (range_to_regex().find(place, 0, m) == kovo::regex::Status::matched) {
    s.scope_text_to = std::string(m.group_text(place, 1));
  } else {
    s.scope_text = std::string(place);
  }
  return s;
}

}  // namespace

// Splits on the separators outside full-width parentheses, so "A、B（C及びD）" gives "A" and "B（C及びD）".
// An empty text yields one empty part, and a trailing separator adds no empty last part.
std::vector<Scope> parse_scope_list(std::string_view text) {
  static constexpr std::string_view kSeparators[] = {"、", "及び", "および", "並びに", "ならびに", ","};
  std::vector<std::string_view> parts;
  size_t part_start = 0;
  size_t pos = 0;
  // Each round moves pos forward by at least one byte.
  while (pos < text.size()) {
    if (text.substr(pos, std::string_view("（").size()) == "（") {
      const size_t close = text.find("）", pos);
      if (close == std::string_view::npos) {
        // A stop right after a separator keeps nothing of the rest.
        if (pos == part_start && !parts.empty()) part_start = text.size();
        break;
      }
      pos = close + std::string_view("）").size();
      continue;
    }
    bool split = false;
    for (std::string_view sep : kSeparators) {
      if (text.substr(pos, sep.size()) == sep) {
        parts.push_back(text.substr(part_start, pos - part_start));
        pos += sep.size();
        part_start = pos;
        split = true;
        break;
      }
    }
    // Stepping by the lead byte's sequence length keeps pos on character boundaries.
    if (!split) pos += halvren::utf8_seq_len(static_cast<unsigned char>(text[pos]));
  }
  if (part_start < text.size() || parts.empty()) parts.push_back(text.substr(std::min(part_start, text.size())));
  std::vector<Scope> out;
  for (std::string_view p : parts) out.push_back(scope_of(p));
  return out;
}

// Leaves def untouched unless the text, less one final 。, ends with という and is at least nine bytes
// long.
void parse_ryaku_scope(std::string_view text, RyakuNmDef& def) {
  if (text.empty()) return;
  // The ending is checked before anything counts characters: nested
  // parentheses hand in most of the line once per level.
  std::string_view head = text;
  if (ends_with(head, "。")) head.remove_suffix(std::string_view("。").size());
  if (!ends_with(head, "という") || head.size() < 9) return;
  int32_t s = 0;
  // Skips a leading 以下 and any 、 right after it, so s is 3 or 2 characters.
  if (text.substr(0, 6) == "以下") s = text.substr(6, 3) == "、" ? 3 : 2;
  int32_t n = static_cast<int32_t>(char_count(text));
  if (head.size() < text.size()) --n;
  if (n < 4) return;
  std::string_view scope_phrase;
  std::string_view name;
  // For 以下「甲」という, n is 8 and character 4 is 」. With s 2, open is 2, so the scope phrase is empty
  // and the name is 甲.
  if (char_at(text, n - 4) == U'」') {
    const int32_t open = string_util::index_of_char(text, U'「', s);
    if (open < 0 || open >= n - 4) return;
    scope_phrase = substring_chars(text, s, open);
    name = substring_chars(text, open + 1, n - 4);
  } else {
    // Without quotes the name runs from s to just before という: for 以下甲という, n is 6 and the name is
    // characters 2 to 3, 甲.
    if (s > n - 3) return;
    name = substring_chars(text, s, n - 3);
  }
  def.ryaku_nm = std::string(name);
  def.define_kind = 1;
  ScopeInfo info = from_scope();
  std::string_view phrase = trim(scope_phrase);
  // A phrase without において records an error message in scope_info, but the name is still kept.
  if (!phrase.empty()) {
    const size_t at = phrase.find("において");
    if (at == std::string_view::npos) {
      info.error_message = "法令名略称の適用範囲の終わりを示す文字列が無い[" + std::string(phrase) + "]";
    } else {
      info.scope_list = parse_scope_list(phrase.substr(0, at));
      // Two or more scopes give Multiple; a single scope also gives Multiple when its scope_text
      // is empty, as it is for both range forms.
      if (info.scope_list.size() >= 2) {
        info.scope_type = ScopeType::Multiple;
      } else if (info.scope_list.size() == 1) {
        info.scope_type = info.scope_list[0].scope_text.empty() ? ScopeType::Multiple : ScopeType::Single;
      }
    }
  }
  def.scope_info = std::move(info);
}

// True when the text, less one final 。, ends with という and has something before it.
bool may_define_ryaku_scope(std::string_view text) {
  if (ends_with(text, "。")) text.remove_suffix(std::string_view("。").size());
  return ends_with(text, "という") && text.size() > std::string_view("という").size();
}

// The fallback applies only when parse_ryaku_scope set no define_kind, and accepts a whole trimmed
// text 「name」 with no further brackets inside.
void parse_quoted_ryaku_name(std::string_view text, RyakuNmDef& def) {
  parse_ryaku_scope(text, def);
  if (def.define_kind != 0) return;
  std::string_view t = trim(text);
  if (t.size() < 6 || t.substr(0, 3) != "「" || !ends_with(t, "」")) return;
  // 3 and 6 are the byte lengths of 「 alone and of both brackets together.
  std::string_view inside = t.substr(3, t.size() - 6);
  if (inside.empty() || inside.find("「") != std::string_view::npos || inside.find("」") != std::string_view::npos) return;
  def.ryaku_nm = std::string(inside);
  def.define_kind = 1;
  def.scope_info = from_scope();
}

void parse_toha_term(std::string_view text, int32_t start, int32_t end, RyakuNmDef& def) {
  CharReads reads(text, nullptr);
  parse_toha_term(reads, start, end, def);
}

// start and end are character positions; the tail from end must be empty or をいう。. Three head
// endings are tried in order, and each takes the term between the preceding full-width space and
// its marker.
void parse_toha_term(CharReads& text, int32_t start, int32_t end, RyakuNmDef& def) {
  if (start < 0 || end < start) return;
  std::string_view head = text.sub(0, start);
  std::string_view tail = text.skip(end);
  if (head.size() < 3) return;
  const bool tail_ok = tail.empty() || tail == "をいう。";
  auto accept = [&](int32_t from, int32_t to) {
    if (!tail_ok || from < 0 || to <= from) return false;
    def.ryaku_nm = std::string(text.sub(from, to));
    def.define_kind = 2;
    def.scope_info = ScopeInfo{ScopeType::All, {}, {}};
    return true;
  };
  if (ends_with(head, "　")) {
    const int32_t p = text.last_index_of("　", start - 2);
    if (p >= 0 && accept(p + 1, start - 1)) return;
  }
  // Here とは、 is three characters, so the term ends at start-3.
  if (ends_with(head, "とは、")) {
    const int32_t p = text.last_index_of("　", start - 4);
    if (p >= 0 && accept(p + 1, start - 3)) return;
  }
  // The closing 」 at start-3 is excluded, and the search is for a space followed by 「, hence p+2.
  if (ends_with(head, "」とは")) {
    const int32_t p = text.last_index_of("　「", start - 4);
    if (p >= 0 && accept(p + 2, start - 3)) return;
  }
}

void parse_toha_definition(std::string_view text, int32_t start, int32_t end, RyakuNmDef& def,
                           const std::vector<std::string>& kind_words) {
  parse_toha_definition(text, string_util::index_of(text, "　", 0), start, end, def, kind_words);
}

void parse_toha_definition(std::string_view text, int32_t space, int32_t start, int32_t end, RyakuNmDef& def,
                           const std::vector<std::string>& kind_words) {
  CharReads reads(text, nullptr);
  parse_toha_definition(reads, space, start, end, def, kind_words);
}

// Needs the text after the first full-width space to begin with この, a kind word and において, and the
// text at end to begin with を. The first kind word that matches decides, and the term is cut
// before the last とは before start.
void parse_toha_definition(CharReads& text, int32_t space, int32_t start, int32_t end, RyakuNmDef& def,
                           const std::vector<std::string>& kind_words) {
  if (space < 0 || kind_words.empty()) return;
  std::string_view after = text.skip(static_cast<uint64_t>(space) + 1);
  for (const std::string& w : kind_words) {
    const std::string lead = "この" + w + "において";
    if (after.substr(0, lead.size()) != lead) continue;
    if (end < 0 || text.skip(end).substr(0, 3) != "を") return;
    int32_t e = text.last_index_of("とは", start);
    if (e < 0) return;
    bool quoted = false;
    // A 」 just before とは marks a quoted term, which must then begin with 「; that bracket is
    // skipped.
    if (e > 0 && text.at(e - 1) == U'」') {
      e -= 1;
      quoted = true;
    }
    int32_t term = -1;
    // The term starts after the nearest 、, else ',', else において (four characters); if none of these
    // is found, nothing is defined.
    if (int32_t p = text.last_index_of("、", e); p >= 0) {
      term = p + 1;
    } else if (int32_t q = text.last_index_of(",", e); q >= 0) {
      term = q + 1;
    } else if (int32_t r = text.last_index_of("において", e); r >= 0) {
      term = r + 4;
    } else {
      return;
    }
    if (quoted) {
      if (text.at(term) != U'「') return;
      ++term;
    }
    // Stops when the term would start past its end.
    if (term > e) return;
    def.ryaku_nm = std::string(text.sub(term, e));
    def.define_kind = 3;
    def.scope_info = ScopeInfo{ScopeType::All, {}, {}};
    return;
  }
}

}  // namespace tovil_core
