/*
 * Builds the abbreviation mapping list from the abbreviation definitions. A definition is kept
 * only when its name is non-empty. Definitions with a scope error, or whose paragraph key has
 * soz_bunrui "s" or "k", get no entry in the lists that follow. The rest become indices for
 * whole-document use or pairs of definition index and starting paragraph. Scope texts are resolved
 * against the defining paragraph into position key strings and depth levels, and
 * scope_list_contains then tests paragraphs against them. The list holds pointers to the config,
 * paragraphs and position keys it was built from, and every scope resolution reuses its notation
 * parser state.
 */
#include "tovil_core/ryaku_mapping.h"

#include "halvren/pos_notation.h"
#include "halvren/str_util.h"
#include "tovil_core/pos_key_ops.h"

namespace tovil_core {

using halvren::TibboPosKey;
using halvren::TibboPosKeyDetailHss;
using halvren::TibboPosKeyDetailJkgEx;

namespace {

// Returns the deepest level that has a non-zero number, checked from the bottom up: sub-items 4 to
// 1, then item, then paragraph. A key that has only an article gives Jou, and a key with no
// article detail gives None.
JkgLevel deepest_jkg_level(const TibboPosKey& k) {
  const auto* j = std::get_if<TibboPosKeyDetailJkgEx>(&k.key_info);
  if (j == nullptr) return JkgLevel::None;
  if (j->gou_saibun4 != 0) return JkgLevel::GouSaibun4;
  if (j->gou_saibun3 != 0) return JkgLevel::GouSaibun3;
  if (j->gou_saibun2 != 0) return JkgLevel::GouSaibun2;
  if (j->gou_saibun1 != 0) return JkgLevel::GouSaibun1;
  if (j->jkg.gou_oya != 0) return JkgLevel::Gou;
  if (j->jkg.kou_oya != 0) return JkgLevel::Kou;
  return JkgLevel::Jou;
}

// Same search as deepest_jkg_level over the moku, kan, setsu and syou fields; a key with none of
// them set is Hen, and a key without hss detail is None.
HssLevel deepest_hss_level(const TibboPosKey& k) {
  const auto* h = std::get_if<TibboPosKeyDetailHss>(&k.key_info);
  if (h == nullptr) return HssLevel::None;
  if (h->moku_oya != 0) return HssLevel::Moku;
  if (h->kan_oya != 0) return HssLevel::Kan;
  if (h->setsu_oya != 0) return HssLevel::Setsu;
  if (h->syou_oya != 0) return HssLevel::Syou;
  return HssLevel::Hen;
}

// The result of parse_pos_key_into is not checked; the caller gets whatever it left in a
// default-constructed key.
TibboPosKey parsed(std::string_view text) {
  TibboPosKey k;
  halvren::parse_pos_key_into(k, text);
  return k;
}

// The level that a unit character (条項号, 編章節款目) names, if any.
std::optional<uint8_t> jkg_unit(std::string_view r) {
  // Returns the unit's index, 0 to 2, which callers use both as a cut level and cast to JkgLevel.
  static constexpr std::string_view kUnits[] = {"条", "項", "号"};
  for (uint8_t l = 0; l < 3; ++l) {
    if (r.starts_with(kUnits[l])) return l;
  }
  return std::nullopt;
}
// Index 0 to 4 in the listed order; callers cast it to HssLevel.
std::optional<uint8_t> hss_unit(std::string_view r) {
  static constexpr std::string_view kUnits[] = {"編", "章", "節", "款", "目"};
  for (uint8_t l = 0; l < 5; ++l) {
    if (r.starts_with(kUnits[l])) return l;
  }
  return std::nullopt;
}

// Cuts only keys that carry article detail; nullopt and keys of any other kind come back
// unchanged.
std::optional<TibboPosKey> cut_jkg_if_article(std::optional<TibboPosKey> k, uint8_t level) {
  if (k && std::holds_alternative<TibboPosKeyDetailJkgEx>(k->key_info)) return pos_key_cut_at_jkg_level(*k, level);
  return k;
}
std::optional<TibboPosKey> cut_hss_if_part(std::optional<TibboPosKey> k, uint8_t level) {
  if (k && std::holds_alternative<TibboPosKeyDetailHss>(k->key_info)) return pos_key_cut_at_hss_level(*k, level);
  return k;
}

}  // namespace

// Each end is set only when its text is non-empty and its key_use_kbn is "1" (hss) or "2" (jkg);
// otherwise the existing level is left as it was.
void set_scope_range_levels(Scope& scope) {
  auto levels = [](const std::string& text, JkgLevel& jkg, HssLevel& hss) {
    if (text.empty()) return;
    const TibboPosKey k = parsed(text);
    if (k.key_use_kbn == "1") hss = deepest_hss_level(k);
    if (k.key_use_kbn == "2") jkg = deepest_jkg_level(k);
  };
  levels(scope.pos_from, scope.jkg_level_from, scope.hss_level_from);
  levels(scope.pos_to, scope.jkg_level_to, scope.hss_level_to);
}

// A scope with a single pos is tested on that key alone, even if it also has a range. A range
// needs both ends, and a scope with neither never matches.
bool scope_list_contains(const std::vector<Scope>& scopes, const ParagraphCursor& cursor) {
  for (const Scope& s : scopes) {
    if (!s.pos.empty()) {
      if (paragraph_matches_pos_key(cursor, parsed(s.pos), s.jkg_level, s.hss_level)) return true;
    } else if (!s.pos_from.empty() && !s.pos_to.empty()) {
      if (paragraph_in_pos_key_range(cursor, parsed(s.pos_from), parsed(s.pos_to), s.jkg_level_from,
                                     s.hss_level_from, s.jkg_level_to, s.hss_level_to)) {
        return true;
      }
    }
  }
  return false;
}

// Returns nullopt when the defining paragraph has no key text, or when there are no paragraphs, or
// when its index lies past them.
std::optional<TibboPosKey> resolve_scope_text_key(RyakuNmMappingList& list, std::string_view text,
                                                  const ParagraphInfo& defining) {
  const std::string_view own_text = paragraph_key_text(defining);
  if (own_text.empty() || list.paragraphs == nullptr || defining.index >= list.paragraphs->size()) return std::nullopt;
  const ParagraphCursor cursor{list.paragraphs, static_cast<size_t>(defining.index)};
  std::optional<TibboPosKey> base;
  uint64_t consumed = 0;
  bool decided = false;
  // "この" or "本" followed by a unit character takes the defining paragraph's own key, cut to that
  // unit's level. consumed is the prefix length plus that one character, so "この条" followed by more
  // text leaves the text after 3 characters for the notation parser.
  for (std::string_view prefix : {std::string_view("この"), std::string_view("本")}) {
    if (decided || !text.starts_with(prefix)) continue;
    const std::string_view r = text.substr(prefix.size());
    const uint64_t p = halvren::char_count(prefix);
    if (auto l = jkg_unit(r)) {
      base = cut_jkg_if_article(paragraph_pos_key(cursor, PosKeyUseKbn::Jkg), *l);
      consumed = p + 1;
      decided = true;
    } else if (auto h = hss_unit(r)) {
      base = cut_hss_if_part(paragraph_pos_key(cursor, PosKeyUseKbn::Hss), *h);
      consumed = p + 1;
      decided = true;
    } else {
      // Without a unit character, the prefix counts only before "別表" or "様式", and only in a
      // paragraph whose own key has kbn "3" and soz_bunrui "b" or "y" to match; two characters are
      // consumed.
      TibboPosKey own = parsed(own_text);
      if (own.key_use_kbn == "3" && own.soz_bunrui.size() == 1 &&
          ((own.soz_bunrui == "b" && r.starts_with("別表")) || (own.soz_bunrui == "y" && r.starts_with("様式")))) {
        base = std::move(own);
        consumed = p + 2;
        decided = true;
      }
    }
  }
  // "次" plus a unit searches the paragraphs after the defining one for the next key at that level;
  // two characters are consumed.
  if (!decided && text.starts_with("次")) {
    const std::string_view r = text.substr(std::string_view("次").size());
    if (auto l = jkg_unit(r)) {
      base = cut_jkg_if_article(
          find_pos_key_in_next_paragraphs(cursor, PosKeyUseKbn::Jkg, static_cast<JkgLevel>(*l), std::nullopt, 1), *l);
      consumed = 2;
      decided = true;
    } else if (auto h = hss_unit(r)) {
      base = cut_hss_if_part(
          find_pos_key_in_next_paragraphs(cursor, PosKeyUseKbn::Hss, std::nullopt, static_cast<HssLevel>(*h), 1), *h);
      consumed = 2;
      decided = true;
    }
  }
  // Any other text is read relative to the defining paragraph's own key, with nothing consumed.
  if (!decided) base = parsed(own_text);
  if (!base) return std::nullopt;
  std::string_view u = halvren::skip_chars(text, consumed);
  // "附則" and "付則" are each two 3-byte UTF-8 characters, hence the 6-byte check before the two
  // characters are skipped.
  if (u.size() >= 6 && (u.starts_with("附則") || u.starts_with("付則"))) {
    base->soz_bunrui = "s";
    u = halvren::skip_chars(u, 2);
  }
  if (u.empty()) return base;
  // The parser writes its result into list.notation_state, so match_detail is read right after
  // this call and is overwritten by the next one.
  if (halvren::pos_jkg_hss_parser::parse(list.notation_state, u)) {
    TibboPosKey n;
    n.soz_bunrui = base->soz_bunrui;
    n.soz_syubetsu = "___";
    n.key_info = halvren::PosKeyDetailNone{};
    const halvren::TibboPosKeyDetail& d = list.notation_state.match_detail;
    if (const auto* j = std::get_if<TibboPosKeyDetailJkgEx>(&d)) {
      TibboPosKeyDetailJkgEx detail = *j;
      // An item given under an article with no paragraph is placed in paragraph 1: jou_oya 3,
      // kou_oya 0 and gou_oya 2 become jou_oya 3, kou_oya 1 and gou_oya 2.
      if (detail.jkg.jou_oya != 0 && detail.jkg.gou_oya != 0 && detail.jkg.kou_oya == 0) detail.jkg.kou_oya = 1;
      n.key_use_kbn = "2";
      n.key_info = detail;
    } else if (const auto* h = std::get_if<TibboPosKeyDetailHss>(&d)) {
      n.key_use_kbn = "1";
      n.key_info = *h;
    }
    // Parts the parsed notation did not give are taken from the base key.
    inherit_pos_key_upper_parts(n, *base);
    return n;
  }
  // An appendix named by the text, offered from the text less its last
  // character down to the empty text.
  static const std::vector<TibboPosKey> kNoKeys;
  const std::vector<TibboPosKey>& keys = list.pos_keys != nullptr ? *list.pos_keys : kNoKeys;
  // len starts one below the character count, so the whole of u is never tried here, and the first
  // prefix that gives a key wins.
  for (uint64_t len = halvren::char_count(u); len-- > 0;) {
    std::optional<TibboPosKey> k = parse_appendix_pos_key(keys, halvren::substring_chars(u, 0, len));
    if (k) return k;
  }
  return std::nullopt;
}

// Writes the resolved key strings and levels into scope. If a text does not resolve, the fields
// stay as they were.
void resolve_scope(RyakuNmMappingList& list, Scope& scope, const ParagraphInfo& defining) {
  if (!scope.scope_text.empty()) {
    std::optional<TibboPosKey> k = resolve_scope_text_key(list, scope.scope_text, defining);
    if (k) {
      scope.pos = halvren::pos_key_to_string(*k);
      if (k->key_use_kbn == "1") scope.hss_level = deepest_hss_level(*k);
      if (k->key_use_kbn == "2") {
        scope.jkg_level = deepest_jkg_level(*k);
        // Only jkg keys get this exclusion. It shares the scope's pos, and its level is set to
        // Gou.
        if (scope.scope_text.ends_with("各号")) {
          // Only the provision's items are in scope, not the provision itself.
          Scope items;
          items.pos = scope.pos;
          items.jkg_level = JkgLevel::Gou;
          scope.exclude_list.push_back(std::move(items));
        }
      }
    }
  } else if (scope.scope_text_from.empty() && !scope.scope_text_to.empty()) {
    std::optional<TibboPosKey> t = resolve_scope_text_key(list, scope.scope_text_to, defining);
    if (t) {
      const std::string_view own = paragraph_key_text(defining);
      if (!own.empty()) scope.pos_from = own;
      scope.pos_to = halvren::pos_key_to_string(*t);
      set_scope_range_levels(scope);
    }
  } else if (!scope.scope_text_from.empty()) {
    std::optional<TibboPosKey> f = resolve_scope_text_key(list, scope.scope_text_from, defining);
    // An empty end text resolves to the defining paragraph's own key, because no prefix matches
    // and the remaining text is empty.
    std::optional<TibboPosKey> t = resolve_scope_text_key(list, scope.scope_text_to, defining);
    if (f && t) {
      scope.pos_from = halvren::pos_key_to_string(*f);
      scope.pos_to = halvren::pos_key_to_string(*t);
      set_scope_range_levels(scope);
    }
  }
  // Exclusions, including any added above, are resolved against the same defining paragraph after
  // the scope itself.
  for (Scope& e : scope.exclude_list) resolve_scope(list, e, defining);
}

RyakuNmMappingList build_ryaku_nm_mapping_list(const Config& config, const std::vector<RyakuDefinition>& definitions,
                                               const std::vector<ParagraphInfo>& paragraphs,
                                               const std::vector<TibboPosKey>& pos_keys) {
  RyakuNmMappingList list;
  // The list stores these addresses, so config, paragraphs and pos_keys must outlive it.
  list.config = &config;
  list.paragraphs = &paragraphs;
  list.pos_keys = &pos_keys;
  for (const RyakuDefinition& d : definitions) {
    if (!d.ryaku_nm.empty()) list.defs.push_back({&d, std::nullopt});
  }
  // With no paragraphs or no named definitions, the list has entries in defs and nothing else.
  if (paragraphs.empty() || list.defs.empty()) return list;
  for (size_t i = 0; i < list.defs.size(); ++i) {
    const RyakuDefinition& d = list.defs[i].get();
    if (!d.scope_info.error_message.empty()) continue;
    const bool in_document = d.paragraph_idx < paragraphs.size();
    if (in_document) {
      const std::string_view key_text = paragraph_key_text(paragraphs[d.paragraph_idx]);
      if (!key_text.empty()) {
        const std::string soz = parsed(key_text).soz_bunrui;
        if (soz == "s" || soz == "k") continue;
      }
    }
    switch (d.scope_info.scope_type) {
      case ScopeType::All:
        list.all_idx.push_back(i);
        break;
      case ScopeType::From:
        // A From scope starts at the defining paragraph itself, whether or not that index lies
        // inside the document.
        list.pairs.emplace_back(i, d.paragraph_idx);
        break;
      default: {
        if (d.scope_info.scope_list.empty() || !in_document) break;
        // Scopes are resolved on a copy, so the caller's definitions stay untouched.
        RyakuDefinition owned = d;
        const ParagraphInfo& defining = paragraphs[d.paragraph_idx];
        for (Scope& s : owned.scope_info.scope_list) resolve_scope(list, s, defining);
        list.defs[i].owned = std::move(owned);
        // This is read through get() after owned is set, so the scan below uses the resolved
        // scopes.
        const std::vector<Scope>& scopes = list.defs[i].get().scope_info.scope_list;
        // Only the first paragraph in scope at or after the defining one is paired; the scan stops
        // there.
        for (size_t p = d.paragraph_idx; p < paragraphs.size(); ++p) {
          if (scope_list_contains(scopes, ParagraphCursor{&paragraphs, p})) {
            list.pairs.emplace_back(i, p);
            break;
          }
        }
        break;
      }
    }
  }
  // Every pair starts out pending, in the order the pairs were added.
  for (size_t p = 0; p < list.pairs.size(); ++p) list.pending.push_back(p);
  return list;
}

}  // namespace tovil_core
