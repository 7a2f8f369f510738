/*
 * Decides whether a law link is out of place by testing the text before the link, the link's own
 * text and the text after it against word rules of the configured jurisdiction. split_around_link
 * cuts the text into those three pieces, using character offsets from futekikaku_offsets when
 * given and otherwise counting characters. check_futekikaku runs the rule lists that fit the
 * link's type in a fixed order, and the first list that hits decides between OtherWord and
 * LinkDel.
 */
#include "tovil_core/futekikaku.h"

#include <algorithm>

#include "halvren/str_util.h"
#include "kovo_unicode/utf.h"
#include "tovil_core/exclude_words.h"

namespace tovil_core {

namespace {

bool starts(std::string_view s, std::string_view w) { return s.substr(0, w.size()) == w; }
bool ends(std::string_view s, std::string_view w) {
  return s.size() >= w.size() && s.substr(s.size() - w.size()) == w;
}

// An entry of three or more words hits when the text before the link ends with the first, the link
// text is exactly the second and the text after starts with the third; any further words are
// ignored.
bool triple_hits(const std::vector<std::string>& e, const LinkSplit& s) {
  return e.size() >= 3 && ends(s.before, e[0]) && s.link_text == e[1] && starts(s.after, e[2]);
}
// A single word tests only the text before the link; two or more also require the link text to
// equal the second word.
bool before_pair_hits(const std::vector<std::string>& e, const LinkSplit& s) {
  return !e.empty() && ends(s.before, e[0]) && (e.size() == 1 || s.link_text == e[1]);
}
// An empty first word lets any link text through: {"", "の"} hits every link followed by の.
bool after_pair_hits(const std::vector<std::string>& e, const LinkSplit& s) {
  return e.size() >= 2 && starts(s.after, e[1]) && (e[0].empty() || s.link_text == e[0]);
}

template <class Pred>
bool any_of(const std::optional<TextLists>& lists, const LinkSplit& s, Pred pred) {
  if (!lists) return false;
  for (const std::vector<std::string>& e : *lists) {
    if (pred(e, s)) return true;
  }
  return false;
}

// Pattern forms, tested in this order: a trailing ^ matches the end of the text before the link;
// *x* means the link text contains x; *x means it ends with x; x* means it starts with x; anything
// else must equal the link text.
bool direct_hits(std::string_view w, const LinkSplit& s) {
  if (ends(w, "^")) return ends(s.before, w.substr(0, w.size() - 1));
  if (w.size() >= 2 && starts(w, "*") && ends(w, "*")) {
    return s.link_text.find(w.substr(1, w.size() - 2)) != std::string_view::npos;
  }
  if (starts(w, "*")) return ends(s.link_text, w.substr(1));
  if (ends(w, "*")) return starts(s.link_text, w.substr(0, w.size() - 1));
  return s.link_text == w;
}

}  // namespace

std::vector<uint64_t> futekikaku_offsets(std::string_view text) {
  // Text that is not valid UTF-8 gets an empty table, which makes split_around_link count
  // characters instead.
  if (!kovo::unicode::is_valid_utf8(text)) return {};
  return char_byte_offsets(text);
}

LinkSplit split_around_link(std::string_view text, const Link& link, const std::vector<uint64_t>* offsets) {
  // Offset and length are clamped to the character count n before being mapped to bytes: for "ab"
  // (table 0,1,2) and a link at 1 of length 5, last becomes 2, giving before "a", link "b" and
  // after "".
  if (offsets != nullptr && !offsets->empty()) {
    const uint64_t n = offsets->size() - 1;
    const uint64_t first = std::min<uint64_t>(link.offset, n);
    const uint64_t last = link.length > n - first ? n : first + link.length;
    const size_t a = std::min<size_t>((*offsets)[first], text.size());
    const size_t b = std::min<size_t>((*offsets)[last], text.size());
    return LinkSplit{text.substr(0, a), text.substr(a, b - a), text.substr(b)};
  }
  const std::string_view from = halvren::skip_chars(text, link.offset);
  const std::string_view rest = halvren::skip_chars(from, link.length);
  const size_t a = text.size() - from.size();
  const size_t b = text.size() - rest.size();
  return LinkSplit{text.substr(0, a), text.substr(a, b - a), text.substr(b)};
}

FutekikakuKind check_futekikaku(const Config& config, std::string_view text, const Link& link,
                                const std::vector<uint64_t>* offsets) {
  // The first jurisdiction with the configured code that carries rules is used; with none, no
  // verdict is given.
  const Futekikaku* rules = nullptr;
  for (const Jititai& j : config.jititai_list) {
    if (j.jtt_cd == config.jtt_cd && j.futekikaku) {
      rules = &*j.futekikaku;
      break;
    }
  }
  if (text.empty() || rules == nullptr) return FutekikakuKind::None;
  const LinkSplit s = split_around_link(text, link, offsets);
  const bool law_name = link.link_type == LinkType::HouNm || link.link_type == LinkType::HouNmHatsurei;
  const bool abbreviation = link.link_type == LinkType::HouNmRyaku;
  auto word_hits = [&](const std::optional<std::vector<std::string>>& words, bool before) {
    if (!words) return false;
    for (const std::string& w : *words) {
      if (before ? ends(s.before, w) : starts(s.after, w)) return true;
    }
    return false;
  };
  // Within each link type the first list that hits wins, so a triple rule outranks single-word
  // rules for the same link.
  if (law_name) {
    if (any_of(rules->daimei_prv_nxt, s, triple_hits)) return FutekikakuKind::OtherWord;
    if (word_hits(rules->daimei_prv, true)) return FutekikakuKind::LinkDel;
    if (word_hits(rules->daimei_nxt, false)) return FutekikakuKind::OtherWord;
    if (word_hits(rules->daimei_nxt_link_del, false)) return FutekikakuKind::LinkDel;
  }
  if (abbreviation) {
    if (any_of(rules->ryaku_prv_nxt, s, triple_hits)) return FutekikakuKind::OtherWord;
    if (any_of(rules->ryaku_prv, s, before_pair_hits)) return FutekikakuKind::OtherWord;
    if (any_of(rules->ryaku_nxt, s, after_pair_hits)) return FutekikakuKind::OtherWord;
    if (any_of(rules->ryaku_prv_link_del, s, before_pair_hits)) return FutekikakuKind::LinkDel;
    if (any_of(rules->ryaku_nxt_link_del, s, after_pair_hits)) return FutekikakuKind::LinkDel;
  }
  if (law_name && rules->daimei_direct) {
    for (const std::string& w : *rules->daimei_direct) {
      if (direct_hits(w, s)) return FutekikakuKind::LinkDel;
    }
  }
  // A non-blank fourth word is a law code: a link to that law is deleted whatever surrounds it;
  // otherwise the entry acts as a triple.
  if (link.link_type == LinkType::HouNmOther && rules->etc_prv_nxt) {
    for (const std::vector<std::string>& e : *rules->etc_prv_nxt) {
      if (e.size() >= 4 && !halvren::trim_ascii_whitespace(e[3]).empty() && link.hou_cd == e[3]) {
        return FutekikakuKind::LinkDel;
      }
      if (triple_hits(e, s)) return FutekikakuKind::LinkDel;
    }
  }
  return FutekikakuKind::None;
}

}  // namespace tovil_core
