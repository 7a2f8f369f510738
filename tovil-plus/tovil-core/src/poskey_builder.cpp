/*
 * Builds position keys from tokens and maps the token's enums to key text codes. Each builder
 * starts with start_key, which needs the token's use kind and section class. It then fills
 * key_info from the token's detail or, in build_pos_key_from_levels, from the token's level alone.
 * For Jkg and Hss kinds, upper parts come from a base or reference key through
 * inherit_pos_key_upper_parts, and soz_syubetsu is set afterwards from the merged detail.
 * pos_key_for_token picks that base from the paragraph cursor, and resolve_sento_pos_key rewrites
 * appendix link texts to keys found in a list.
 */
#include "tovil_core/poskey_builder.h"

#include <array>

#include "kovo_unicode/utf.h"
#include "tovil_core/pos_key_ops.h"

namespace tovil_core {

using halvren::DanrakuInfo;
using halvren::TibboPosKey;
using halvren::TibboPosKeyDetailHss;
using halvren::TibboPosKeyDetailJkgEx;
using halvren::TibboPosKeyDetailSento;

TibboPosKey default_pos_key() { return TibboPosKey::from_key(kDefaultPosKey); }

// The enumerator's numeric value indexes the table; any value outside its five entries gives "?".
std::string_view use_kbn_text(PosKeyUseKbn kind) {
  static constexpr std::array<std::string_view, 5> kTexts = {"0", "1", "2", "3", "?"};
  const auto i = static_cast<size_t>(kind);
  return i < kTexts.size() ? kTexts[i] : std::string_view("?");
}

// Uses the same scheme with eleven entries; a value out of range gives "A", the first entry.
std::string_view soz_bunrui_text(DanrakuInfo d) {
  static constexpr std::array<std::string_view, 11> kTexts = {"A", "z", "p", "d", "m", "h", "s", "k", "b", "y", "f"};
  const auto i = static_cast<size_t>(d);
  return i < kTexts.size() ? kTexts[i] : std::string_view("A");
}

namespace {

// The code of the deepest part/chapter level set; empty for other details.
std::string hss_syubetsu(const TibboPosKey& key) {
  const auto* h = std::get_if<TibboPosKeyDetailHss>(&key.key_info);
  if (h == nullptr) return {};
  // Levels are tested from deepest to shallowest, so a detail with both moku_oya and syou_oya set
  // yields the moku code.
  if (h->moku_oya != 0) return "K50";
  if (h->kan_oya != 0) return "K40";
  if (h->setsu_oya != 0) return "K30";
  if (h->syou_oya != 0) return "K20";
  return "K10";
}

std::string_view appendix_syubetsu(const JbnTextToken& token) {
  // Dereferences poskey_soz_bunrui unchecked, so it must only run after start_key has succeeded.
  // Section classes other than these three give an empty code.
  switch (*token.poskey_soz_bunrui) {
    case DanrakuInfo::Beppyou:
      return "S10";
    case DanrakuInfo::Youshiki:
      return "T10";
    case DanrakuInfo::Furoku:
      return "U10";
    default:
      return {};
  }
}

// An article and an item without a paragraph name the first paragraph.
void article_fix(TibboPosKey& key) {
  auto* j = std::get_if<TibboPosKeyDetailJkgEx>(&key.key_info);
  if (j != nullptr && j->jkg.jou_oya != 0 && j->jkg.gou_oya != 0 && j->jkg.kou_oya == 0) j->jkg.kou_oya = 1;
}

// key_type "h" with the token's use kind and section class; none when the
// token lacks either.
std::optional<TibboPosKey> start_key(const JbnTextToken& token) {
  if (!token.poskey_use_kbn || !token.poskey_soz_bunrui) return std::nullopt;
  TibboPosKey key;
  key.key_use_kbn = use_kbn_text(*token.poskey_use_kbn);
  key.soz_bunrui = soz_bunrui_text(*token.poskey_soz_bunrui);
  key.key_info = halvren::PosKeyDetailNone{};
  return key;
}

}  // namespace

// Returns none when start_key fails or the token has no detail. Inheritance runs before
// soz_syubetsu and article_fix so that both see the levels merged in from base; other kinds skip
// inheritance and take the appendix code.
std::optional<TibboPosKey> build_pos_key(const JbnTextToken& token, const TibboPosKey& base) {
  std::optional<TibboPosKey> key = start_key(token);
  if (!key || !token.poskey_detail) return std::nullopt;
  key->key_info = *token.poskey_detail;
  switch (*token.poskey_use_kbn) {
    case PosKeyUseKbn::Jkg:
      inherit_pos_key_upper_parts(*key, base);
      key->soz_syubetsu = "L30";
      article_fix(*key);
      break;
    case PosKeyUseKbn::Hss:
      inherit_pos_key_upper_parts(*key, base);
      key->soz_syubetsu = hss_syubetsu(*key);
      break;
    default:
      key->soz_syubetsu = appendix_syubetsu(token);
      break;
  }
  return key;
}

// Works like build_pos_key without a base: there is no inheritance and no article_fix. Kinds other
// than Jkg, Hss and Sento leave soz_syubetsu at its default.
std::optional<TibboPosKey> build_pos_key_from_token(const JbnTextToken& token) {
  std::optional<TibboPosKey> key = start_key(token);
  if (!key || !token.poskey_detail) return std::nullopt;
  key->key_info = *token.poskey_detail;
  switch (*token.poskey_use_kbn) {
    case PosKeyUseKbn::Jkg:
      key->soz_syubetsu = "L30";
      break;
    case PosKeyUseKbn::Hss:
      key->soz_syubetsu = hss_syubetsu(*key);
      break;
    case PosKeyUseKbn::Sento:
      key->soz_syubetsu = appendix_syubetsu(token);
      break;
    default:
      break;
  }
  return key;
}

// Marks only the token's level with 1, and poskey_detail is never read. A Jkg or Hss token without
// its level gives none; other kinds keep PosKeyDetailNone.
std::optional<TibboPosKey> build_pos_key_from_levels(const JbnTextToken& token,
                                                     const std::optional<TibboPosKey>& reference) {
  std::optional<TibboPosKey> key = start_key(token);
  if (!key) return std::nullopt;
  const PosKeyUseKbn kind = *token.poskey_use_kbn;
  if (kind == PosKeyUseKbn::Jkg) {
    if (!token.jkg_level) return std::nullopt;
    TibboPosKeyDetailJkgEx d;
    switch (*token.jkg_level) {
      case JkgLevel::Jou:
        d.jkg.jou_oya = 1;
        break;
      case JkgLevel::Kou:
        d.jkg.kou_oya = 1;
        break;
      case JkgLevel::Gou:
        d.jkg.gou_oya = 1;
        break;
      default:
        break;
    }
    key->key_info = d;
  } else if (kind == PosKeyUseKbn::Hss) {
    if (!token.hss_level) return std::nullopt;
    TibboPosKeyDetailHss d;
    switch (*token.hss_level) {
      case HssLevel::Hen:
        d.hen_oya = 1;
        break;
      case HssLevel::Syou:
        d.syou_oya = 1;
        break;
      case HssLevel::Setsu:
        d.setsu_oya = 1;
        break;
      case HssLevel::Kan:
        d.kan_oya = 1;
        break;
      case HssLevel::Moku:
        d.moku_oya = 1;
        break;
      case HssLevel::None:
        break;
    }
    key->key_info = d;
  }
  // Without a reference, the key keeps only the single level set above.
  if (reference) inherit_pos_key_upper_parts(*key, *reference);
  if (kind == PosKeyUseKbn::Jkg) {
    key->soz_syubetsu = "L30";
    // article_fix acts only when the merged detail has jou_oya and gou_oya set but no kou_oya, as
    // when a Gou level meets a reference that supplies jou_oya.
    article_fix(*key);
  } else if (kind == PosKeyUseKbn::Hss) {
    key->soz_syubetsu = hss_syubetsu(*key);
  }
  return key;
}

// An Hss token falls back to default_pos_key when the cursor yields no Hss key. A Jkg token gives
// none without the current paragraph's own key. Other kinds are built with no base.
std::optional<TibboPosKey> pos_key_for_token(const JbnTextToken& token, const ParagraphCursor& cursor) {
  if (!token.poskey_use_kbn) return std::nullopt;
  switch (*token.poskey_use_kbn) {
    case PosKeyUseKbn::Hss: {
      std::optional<TibboPosKey> base = paragraph_pos_key(cursor, PosKeyUseKbn::Hss);
      return build_pos_key(token, base ? *base : default_pos_key());
    }
    case PosKeyUseKbn::Jkg: {
      std::optional<TibboPosKey> base = paragraph_own_key(cursor.current());
      if (!base) return std::nullopt;
      return build_pos_key(token, *base);
    }
    default:
      return build_pos_key_from_token(token);
  }
}

// Parses each nonempty endpoint; only use kind "3" with a Sento detail is looked up by its text,
// and a failed lookup leaves the text as it was.
void resolve_sento_pos_key(Link& link, const std::vector<TibboPosKey>& keys) {
  for (std::string* text : {&link.poskey_from, &link.poskey_to}) {
    if (text->empty()) continue;
    TibboPosKey key = TibboPosKey::from_key(*text);
    const auto* sento = std::get_if<TibboPosKeyDetailSento>(&key.key_info);
    if (key.key_use_kbn != "3" || sento == nullptr) continue;
    std::optional<TibboPosKey> found = parse_appendix_pos_key(keys, sento->text);
    if (found) *text = halvren::pos_key_to_string(*found);
  }
}

// Decodes the code point starting at byte offsets[i]; offsets[i+1] serves only the bounds check.
char32_t char_at(std::string_view text, const std::vector<uint64_t>& offsets, size_t i) {
  // Callers pass tables built from this text: character offsets always
  // delimit one character. A table that breaks this reads as U+0000 rather
  // than reading outside the text.
  if (i + 1 >= offsets.size() || offsets[i] >= offsets[i + 1] || offsets[i + 1] > text.size()) return 0;
  size_t pos = offsets[i];
  return kovo::unicode::decode_utf8(text, pos);
}

}  // namespace tovil_core
