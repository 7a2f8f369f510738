/*
 * Operates on position keys. The numbers of article-level (JkgEx) and part-level (Hss) details are
 * flattened into one 13-number array in top-to-bottom order. That array is then compared from a
 * level's top, cut off below a level, or filled from a reference key, and store writes the array
 * back into the detail. Free-text keys are compared by their text and looked up by normalized text
 * in a list of keys. Keys are rebuilt through their string form before they are changed or
 * returned.
 */
#include "tovil_core/pos_key_ops.h"

#include <array>

#include "halvren/number_format.h"

namespace tovil_core {

namespace {

using halvren::TibboPosKey;
using halvren::TibboPosKeyDetailHss;
using halvren::TibboPosKeyDetailJkgEx;
using Numbers = std::array<uint64_t, 13>;

// Numbers in article/paragraph/item order; the top parts of its levels.
Numbers numbers_of(const TibboPosKeyDetailJkgEx& d) {
  const auto& j = d.jkg;
  return {j.jou_oya, j.jou_eda1, j.jou_eda2, j.jou_eda3, j.kou_oya, j.kou_eda, j.gou_oya,
          j.gou_eda1, j.gou_eda2, d.gou_saibun1, d.gou_saibun2, d.gou_saibun3, d.gou_saibun4};
}
void store(TibboPosKeyDetailJkgEx& d, const Numbers& n) {
  auto& j = d.jkg;
  j.jou_oya = n[0], j.jou_eda1 = n[1], j.jou_eda2 = n[2], j.jou_eda3 = n[3], j.kou_oya = n[4], j.kou_eda = n[5];
  j.gou_oya = n[6], j.gou_eda1 = n[7], j.gou_eda2 = n[8];
  d.gou_saibun1 = n[9], d.gou_saibun2 = n[10], d.gou_saibun3 = n[11], d.gou_saibun4 = n[12];
}
// Array index of the top number of each article-side level: the article at 0, the paragraph at 4,
// the item at 6, and the four subdivisions at 9 to 12.
constexpr std::array<size_t, 7> kJkgTops = {0, 4, 6, 9, 10, 11, 12};

Numbers numbers_of(const TibboPosKeyDetailHss& d) {
  return {d.hen_oya,   d.hen_eda1,   d.hen_eda2, d.syou_oya, d.syou_eda1, d.syou_eda2, d.setsu_oya,
          d.setsu_eda1, d.setsu_eda2, d.kan_oya,  d.kan_eda,  d.moku_oya,  d.moku_eda};
}
void store(TibboPosKeyDetailHss& d, const Numbers& n) {
  d.hen_oya = n[0], d.hen_eda1 = n[1], d.hen_eda2 = n[2], d.syou_oya = n[3], d.syou_eda1 = n[4], d.syou_eda2 = n[5];
  d.setsu_oya = n[6], d.setsu_eda1 = n[7], d.setsu_eda2 = n[8], d.kan_oya = n[9], d.kan_eda = n[10];
  d.moku_oya = n[11], d.moku_eda = n[12];
}
// Array index of hen_oya, syou_oya, setsu_oya, kan_oya and moku_oya, the top number of each
// part-side level.
constexpr std::array<size_t, 5> kHssTops = {0, 3, 6, 9, 11};

int32_t difference(uint64_t a, uint64_t b) {
  // The signed difference of the low 32 bits. Example: a=3 and b=5 give -2.
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

template <size_t N>
std::optional<size_t> top_set(const Numbers& n, const std::array<size_t, N>& tops) {
  for (size_t t : tops) {
    if (n[t] != 0) return t;
  }
  return std::nullopt;
}

// Both details' numbers, when both are article-level or both part-level keys.
struct Pair {
  Numbers a;
  Numbers b;
  bool jkg;
};
std::optional<Pair> pair_of(const TibboPosKey& a, const TibboPosKey& b) {
  const auto* aj = std::get_if<TibboPosKeyDetailJkgEx>(&a.key_info);
  const auto* bj = std::get_if<TibboPosKeyDetailJkgEx>(&b.key_info);
  if (aj != nullptr && bj != nullptr) return Pair{numbers_of(*aj), numbers_of(*bj), true};
  const auto* ah = std::get_if<TibboPosKeyDetailHss>(&a.key_info);
  const auto* bh = std::get_if<TibboPosKeyDetailHss>(&b.key_info);
  if (ah != nullptr && bh != nullptr) return Pair{numbers_of(*ah), numbers_of(*bh), false};
  return std::nullopt;
}

std::optional<size_t> top_of(const Pair& p) {
  // The comparison starts at b's highest set level, so numbers of a above that level are ignored.
  // Example: if b holds only paragraph 2 (index 4), then a = article 3 paragraph 2 compares equal
  // to it.
  return p.jkg ? top_set(p.b, kJkgTops) : top_set(p.b, kHssTops);
}

void copy_upper(Numbers& a, const Numbers& ref, size_t count) {
  for (size_t i = 0; i < count; ++i) a[i] = ref[i];
}

// Builds a fresh key from the string form, so changes made to the result do not touch the
// argument.
TibboPosKey reread(const TibboPosKey& key) { return TibboPosKey::from_key(halvren::pos_key_to_string(key)); }

TibboPosKey sento_key(std::string_view text, const char* bunrui, const char* syubetsu) {
  TibboPosKey k;
  k.key_type = "h";
  k.key_use_kbn = "3";
  k.key_info = halvren::TibboPosKeyDetailSento{std::string(text)};
  k.soz_bunrui = bunrui;
  k.soz_syubetsu = syubetsu;
  return k;
}

std::string normalized(std::string_view text) {
  std::string n = halvren::normalize_number_text(text);
  const std::string_view bar = "\u2015";
  const std::string_view hyphen = "\uFF0D";
  // The search resumes after the inserted hyphen, so each horizontal bar is replaced exactly once.
  for (size_t at = n.find(bar); at != std::string::npos; at = n.find(bar, at + hyphen.size())) {
    n.replace(at, bar.size(), hyphen);
  }
  return n;
}

std::optional<TibboPosKey> match_sento_key_text(const std::vector<TibboPosKey>& keys, std::string_view wanted,
                                                bool prefix) {
  for (const TibboPosKey& k : keys) {
    const auto* s = std::get_if<halvren::TibboPosKeyDetailSento>(&k.key_info);
    // Keys of the supplementary sections (soz_bunrui "s" or "k") are skipped. The first remaining
    // free-text key whose normalized text equals, or with `prefix` starts with, `wanted` is the
    // one returned.
    if (s == nullptr || k.soz_bunrui == "k" || k.soz_bunrui == "s") continue;
    const std::string n = normalized(s->text);
    if (prefix ? n.rfind(wanted, 0) == 0 : n == wanted) {
      TibboPosKey out = reread(k);
      out.danraku_info = 0;
      out.cell_group_id = 0;
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace

int32_t compare_pos_keys(const TibboPosKey& a, const TibboPosKey& b) {
  std::optional<Pair> p = pair_of(a, b);
  // Keys of different or non-numbered kinds compare as 0, as does a b with no number set.
  if (!p) return 0;
  std::optional<size_t> top = top_of(*p);
  if (!top) return 0;
  for (size_t i = *top; i < p->a.size(); ++i) {
    if (p->a[i] != p->b[i]) return difference(p->a[i], p->b[i]);
  }
  return 0;
}

bool pos_keys_equal(const TibboPosKey& a, const TibboPosKey& b) {
  if (a.key_use_kbn != b.key_use_kbn) return false;
  if (const auto* s = std::get_if<halvren::TibboPosKeyDetailSento>(&a.key_info)) {
    const auto* t = std::get_if<halvren::TibboPosKeyDetailSento>(&b.key_info);
    // Two free-text keys are equal only when their texts are non-empty and identical. Numbered
    // keys must agree on all 13 numbers.
    return t != nullptr && !s->text.empty() && s->text == t->text;
  }
  std::optional<Pair> p = pair_of(a, b);
  return p && p->a == p->b;
}

bool pos_key_has_level_of(const TibboPosKey& a, const TibboPosKey& b) {
  std::optional<Pair> p = pair_of(a, b);
  // Keys that cannot be paired count as having the level. Otherwise a must have a number at b's
  // top slot. Example: b is an item (top 6) and a is article 3 only, which gives false.
  if (!p) return true;
  std::optional<size_t> top = top_of(*p);
  return top && p->a[*top] != 0;
}

void inherit_jkg_upper_parts(TibboPosKeyDetailJkgEx& a, const TibboPosKeyDetailJkgEx& reference) {
  // A key that already has an article number keeps its own numbers.
  if (a.jkg.jou_oya != 0) return;
  Numbers n = numbers_of(a);
  const Numbers r = numbers_of(reference);
  size_t count = 12;  // none set: up to gou_saibun3
  if (n[4] != 0) {
    count = 4;
  } else if (n[6] != 0) {
    count = 6;
  } else if (n[9] != 0) {
    count = 9;
  } else if (n[10] != 0) {
    count = 10;
  } else if (n[11] != 0) {
    count = 11;
  }
  // Copies from the reference every slot above a's highest set level. Example: a with only
  // paragraph 2 (n[4]) takes the reference's article numbers, slots 0 to 3.
  copy_upper(n, r, count);
  store(a, n);
}

void inherit_hss_upper_parts(TibboPosKeyDetailHss& a, const TibboPosKeyDetailHss& reference) {
  // As with articles, a key that already has its hen_oya set is left alone. Otherwise the slots
  // above its highest set level, from syou_oya down, are copied.
  if (a.hen_oya != 0) return;
  Numbers n = numbers_of(a);
  const Numbers r = numbers_of(reference);
  size_t count = 11;  // none set: up to the subsection group
  if (n[3] != 0) {
    count = 3;
  } else if (n[6] != 0) {
    count = 6;
  } else if (n[9] != 0) {
    count = 9;
  }
  copy_upper(n, r, count);
  store(a, n);
}

// Upper parts are filled only when both keys are of the same numbered kind; any other pair is left
// unchanged.
void inherit_pos_key_upper_parts(TibboPosKey& a, const TibboPosKey& reference) {
  if (auto* aj = std::get_if<TibboPosKeyDetailJkgEx>(&a.key_info)) {
    if (const auto* rj = std::get_if<TibboPosKeyDetailJkgEx>(&reference.key_info)) inherit_jkg_upper_parts(*aj, *rj);
  } else if (auto* ah = std::get_if<TibboPosKeyDetailHss>(&a.key_info)) {
    if (const auto* rh = std::get_if<TibboPosKeyDetailHss>(&reference.key_info)) inherit_hss_upper_parts(*ah, *rh);
  }
}

TibboPosKey pos_key_cut_at_jkg_level(const TibboPosKey& key, uint8_t level) {
  static constexpr size_t kFrom[] = {4, 6, 9, 10, 11, 12, 13, 13};
  TibboPosKey out = reread(key);
  if (auto* d = std::get_if<TibboPosKeyDetailJkgEx>(&out.key_info)) {
    Numbers n = numbers_of(*d);
    // Everything from kFrom[level] onward is zeroed. Level 0 keeps only the article numbers, level
    // 1 keeps the article and the paragraph (slots 0 to 5), and levels 6 and above keep all 13.
    for (size_t i = kFrom[level < 8 ? level : 7]; i < n.size(); ++i) n[i] = 0;
    store(*d, n);
  }
  return out;
}

TibboPosKey pos_key_cut_at_hss_level(const TibboPosKey& key, uint8_t level) {
  static constexpr size_t kFrom[] = {3, 6, 9, 11, 13, 13};
  TibboPosKey out = reread(key);
  if (auto* d = std::get_if<TibboPosKeyDetailHss>(&out.key_info)) {
    Numbers n = numbers_of(*d);
    // Level 0 keeps only the hen numbers (slots 0 to 2); levels 4 and above keep all 13.
    for (size_t i = kFrom[level < 6 ? level : 5]; i < n.size(); ++i) n[i] = 0;
    store(*d, n);
  }
  return out;
}

bool is_self_position(const TibboPosKey& current, std::string_view target, const std::optional<TibboPosKey>& heading) {
  if (target.empty()) return false;
  TibboPosKey t;
  halvren::parse_pos_key_into(t, target);
  // Exact equality is tried first. After that, a free-text current position never matches.
  if (pos_keys_equal(current, t)) return true;
  TibboPosKey c2 = reread(current);
  if (c2.key_use_kbn == "3") return false;
  if (t.key_use_kbn == "2") {
    if (c2.key_use_kbn != "2") return false;
    uint8_t depth = 7;
    if (const auto* d = std::get_if<TibboPosKeyDetailJkgEx>(&t.key_info)) {
      const bool item = d->jkg.gou_oya != 0 || d->gou_saibun1 != 0 || d->gou_saibun2 != 0 || d->gou_saibun3 != 0 ||
                        d->gou_saibun4 != 0;
      depth = item ? 2 : d->jkg.kou_oya != 0 ? 1 : 0;
    }
    // The current key is cut to the target's depth (item 2, paragraph 1, article 0) before
    // comparing. Example: current article 3 paragraph 2 item 1 against target article 3 is cut at
    // level 0 and matches.
    c2 = pos_key_cut_at_jkg_level(c2, depth);
  } else if (t.key_use_kbn == "1") {
    uint8_t depth = 5;
    if (const auto* d = std::get_if<TibboPosKeyDetailHss>(&t.key_info)) {
      depth = hss_detail_depth(*d);
    }
    if (!heading) return false;
    // A heading target is compared with the current heading cut to the target's depth, so without
    // a heading it cannot match.
    c2 = pos_key_cut_at_hss_level(*heading, depth);
  }
  return c2.key_use_kbn == t.key_use_kbn && pos_keys_equal(c2, t);
}

// The deepest part level that has a top number, from moku_oya (4) up to syou_oya (1). A key with
// only hen numbers gives 0.
uint8_t hss_detail_depth(const TibboPosKeyDetailHss& d) {
  if (d.moku_oya != 0) return 4;
  if (d.kan_oya != 0) return 3;
  if (d.setsu_oya != 0) return 2;
  if (d.syou_oya != 0) return 1;
  return 0;
}

// Free-text keys for appendices, tables and forms; each differs only in its soz_bunrui and
// soz_syubetsu.
TibboPosKey appendix_sento_key(std::string_view text) { return sento_key(text, "f", "U10"); }
TibboPosKey table_sento_key(std::string_view text) { return sento_key(text, "b", "S10"); }
TibboPosKey form_sento_key(std::string_view text) { return sento_key(text, "y", "T10"); }

std::optional<TibboPosKey> parse_appendix_pos_key(const std::vector<TibboPosKey>& keys, std::string_view text) {
  if (keys.empty() || text.empty()) return std::nullopt;
  // Matches are tried in order. First comes a prefix match on the normalized text, then an exact
  // match without a leading head word. Next is an exact match with "別記" prepended, and last an
  // exact match of the text before the first "（".
  if (auto k = match_sento_key_text(keys, normalized(text), true)) return k;
  const std::string n = normalized(text);
  // Sizes here are in bytes, and each head is six bytes in UTF-8. Only the first head that the
  // text begins with is tried.
  if (n.size() >= 6) {
    for (std::string_view head : {"別記", "別紙", "付属", "附属", "付録", "附録", "別表"}) {
      if (n.rfind(head, 0) == 0) {
        if (auto k = match_sento_key_text(keys, n.substr(head.size()), false)) return k;
        break;
      }
    }
  }
  if (auto k = match_sento_key_text(keys, "別記" + n, false)) return k;
  // When there is no "（", find gives npos and the whole text is used.
  return match_sento_key_text(keys, n.substr(0, n.find("（")), false);
}

namespace {

int32_t first_difference(const Numbers& a, const Numbers& b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return difference(a[i], b[i]);
  }
  return 0;
}

}  // namespace

std::optional<int32_t> compare_jkg_at_level(const TibboPosKey& a, const TibboPosKey& b, uint8_t jkg_level) {
  const auto* aj = std::get_if<TibboPosKeyDetailJkgEx>(&a.key_info);
  const auto* bj = std::get_if<TibboPosKeyDetailJkgEx>(&b.key_info);
  if (aj == nullptr || bj == nullptr) return std::nullopt;
  static constexpr std::array<size_t, 8> kCount = {4, 6, 9, 10, 11, 12, 13, 13};
  // The level picks how many leading numbers are compared: 4 (article) at level 0, 6 at level 1
  // and 9 at level 2, up to all 13. Example: at level 1, article 3 paragraph 2 item 5 and article
  // 3 paragraph 2 item 7 give 0.
  return first_difference(numbers_of(*aj), numbers_of(*bj), kCount[jkg_level < 7 ? jkg_level : 7]);
}

std::optional<int32_t> compare_hss_at_level(const TibboPosKey& a, const TibboPosKey& b, uint8_t hss_level) {
  const auto* ah = std::get_if<TibboPosKeyDetailHss>(&a.key_info);
  const auto* bh = std::get_if<TibboPosKeyDetailHss>(&b.key_info);
  if (ah == nullptr || bh == nullptr) return std::nullopt;
  static constexpr std::array<size_t, 6> kCount = {3, 6, 9, 11, 13, 13};
  // The level picks the count here too: 3 at level 0, then 6, 9 and 11, and all 13 from level 4
  // on. The result is nullopt unless both keys are part-level keys.
  return first_difference(numbers_of(*ah), numbers_of(*bh), kCount[hss_level < 5 ? hss_level : 5]);
}

}  // namespace tovil_core
