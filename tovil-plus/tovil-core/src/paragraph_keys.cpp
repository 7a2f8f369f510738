/*
 * Answers position-key questions for the paragraph under a ParagraphCursor. Each paragraph's key
 * comes from its cached parsed key when present, otherwise from parsing its key text; a paragraph
 * with empty key text has no key. Lookups walk back to the nearest paragraph of the wanted kind,
 * and heading lookups go through the paragraph's hss_index. The next and previous searches step
 * away from that nearest paragraph and count distinct positions at a level. Match and range tests
 * compare the current paragraph's own key, or its heading's key, against given keys, choosing the
 * comparison by the one-character kind of the given key.
 */
#include "tovil_core/paragraph_keys.h"

#include <algorithm>

#include "tovil_core/pos_key_ops.h"
#include "tovil_core/poskey_builder.h"

namespace tovil_core {

using halvren::TibboPosKey;
using halvren::TibboPosKeyDetailSento;

std::string_view paragraph_key_text(const ParagraphInfo& p) {
  // Each alternative of the paragraph variant carries a poskey string, so one generic lambda reads
  // it whatever the content type is.
  return std::visit([](const auto& content) -> std::string_view { return content.poskey; }, p.paragraph);
}

std::optional<TibboPosKey> paragraph_own_key(const ParagraphInfo& p) {
  // A cached parsed key is used before any text is looked at, so a paragraph with a cache answers
  // from the cache alone.
  if (p.poskey_cache) return *p.poskey_cache;
  std::string_view text = paragraph_key_text(p);
  if (text.empty()) return std::nullopt;
  return TibboPosKey::from_key(text);
}

namespace {

// The key-use text of the paragraph's key; empty when its key text is empty.
std::string_view kind_text_of(const ParagraphInfo& p) {
  std::string_view text = paragraph_key_text(p);
  if (text.empty()) return {};
  // The cache's kind is used only once the key text is known to be non-empty, so a cache never
  // gives a kind to a keyless paragraph.
  if (p.poskey_cache) return p.poskey_cache->key_use_kbn;
  return halvren::key_use_kbn_of_key(text);
}

bool is_of_kind(const ParagraphInfo& p, PosKeyUseKbn kind) {
  return !paragraph_key_text(p).empty() && kind_text_of(p) == use_kbn_text(kind);
}

// The nearest paragraph of the kind at or before `from`.
std::optional<size_t> nearest_at_or_before(const std::vector<ParagraphInfo>& ps, size_t from, PosKeyUseKbn kind) {
  // Starting at min(from + 1, size) lets a `from` past the end scan the whole list. The
  // post-decrement in `i-- > 0` checks index 0 without letting the unsigned counter wrap.
  for (size_t i = std::min(from + 1, ps.size()); i-- > 0;) {
    if (is_of_kind(ps[i], kind)) return i;
  }
  return std::nullopt;
}

bool sento_equal(const TibboPosKey& a, const TibboPosKey& b) {
  const auto* as = std::get_if<TibboPosKeyDetailSento>(&a.key_info);
  const auto* bs = std::get_if<TibboPosKeyDetailSento>(&b.key_info);
  // Gives false whenever either key is not a free-text key, even when both are keys of the same
  // other kind.
  return as != nullptr && bs != nullptr && as->text == bs->text;
}

// Same position for the walk of the given kind: article groups (and the
// paragraph and item groups the level reaches; item subdivisions are not
// compared), part groups down to the level, or equal free texts.
bool same_at_level(const TibboPosKey& a, const TibboPosKey& b, PosKeyUseKbn kind, uint8_t jkg, uint8_t hss) {
  switch (kind) {
    case PosKeyUseKbn::Hss:
      return compare_hss_at_level(a, b, hss) == 0;
    case PosKeyUseKbn::Jkg:
      return compare_jkg_at_level(a, b, std::min<uint8_t>(jkg, 2)) == 0;
    default:
      return sento_equal(a, b);
  }
}

std::optional<TibboPosKey> find_in_paragraphs(const ParagraphCursor& cursor, PosKeyUseKbn kind,
                                              std::optional<JkgLevel> jkg_level, std::optional<HssLevel> hss_level,
                                              uint64_t count, bool forward) {
  // Article and heading searches cannot be done without their level, so a missing level ends the
  // search before any walk.
  if ((kind == PosKeyUseKbn::Jkg && !jkg_level) || (kind == PosKeyUseKbn::Hss && !hss_level)) return std::nullopt;
  const std::vector<ParagraphInfo>& ps = *cursor.paragraphs;
  // The walk starts from the nearest keyed paragraph of the kind, not from the cursor itself. A
  // cursor sitting on an unkeyed line still has a reference position.
  std::optional<size_t> r = nearest_at_or_before(ps, cursor.index, kind);
  if (!r) return std::nullopt;
  std::optional<TibboPosKey> reference = paragraph_own_key(ps[*r]);
  if (!reference) return std::nullopt;
  const uint8_t jkg = static_cast<uint8_t>(jkg_level.value_or(JkgLevel::None));
  const uint8_t hss = static_cast<uint8_t>(hss_level.value_or(HssLevel::None));
  // A count of 0 is handled the same as 1.
  const uint64_t wanted = std::max<uint64_t>(count, 1);
  uint64_t counted = 0;
  // The condition checks that a neighbour exists before stepping, so the walk stops at either end
  // without going out of range.
  for (size_t i = *r; forward ? i + 1 < ps.size() : i > 0;) {
    i = forward ? i + 1 : i - 1;
    const ParagraphInfo& p = ps[i];
    if (p.exclude || !is_of_kind(p, kind)) continue;
    std::optional<TibboPosKey> key = paragraph_own_key(p);
    // A key equal to the reference at the level is a further paragraph of the same position and is
    // not counted.
    if (!key || same_at_level(*key, *reference, kind, jkg, hss)) continue;
    if (++counted >= wanted) return key;
    // The reference moves to each counted key, so each distinct position counts once. Example:
    // forward at article level with count 2 over keys art3, art3-para2, art4, art4-para2, art5:
    // art3-para2 is skipped, art4 counts 1, art4-para2 is skipped, and art5 counts 2 and is
    // returned.
    reference = std::move(key);
  }
  return std::nullopt;
}

}  // namespace

std::optional<TibboPosKey> heading_pos_key(const ParagraphCursor& cursor) {
  const ParagraphInfo& cur = cursor.current();
  std::optional<TibboPosKey> own = paragraph_own_key(cur);
  if (!own) return std::nullopt;
  // A paragraph whose own key is a heading-kind key is its own heading.
  if (own->key_use_kbn == use_kbn_text(PosKeyUseKbn::Hss)) return own;
  // A current paragraph with no key of its own gets no heading either, even when it has an
  // hss_index. An out-of-range index also gives none.
  if (!cur.hss_index || *cur.hss_index >= cursor.paragraphs->size()) return std::nullopt;
  return paragraph_own_key((*cursor.paragraphs)[*cur.hss_index]);
}

std::optional<TibboPosKey> paragraph_pos_key(const ParagraphCursor& cursor, PosKeyUseKbn kind) {
  const ParagraphInfo& cur = cursor.current();
  // A free-text paragraph answers only free-text requests. Asking it for an article or heading key
  // gives none rather than a key found further back.
  if (!paragraph_key_text(cur).empty() && kind_text_of(cur) == use_kbn_text(PosKeyUseKbn::Sento) &&
      kind != PosKeyUseKbn::Sento) {
    return std::nullopt;
  }
  if (kind == PosKeyUseKbn::Hss) return heading_pos_key(cursor);
  std::optional<size_t> at = nearest_at_or_before(*cursor.paragraphs, cursor.index, kind);
  if (!at) return std::nullopt;
  return paragraph_own_key((*cursor.paragraphs)[*at]);
}

std::optional<TibboPosKey> find_pos_key_in_next_paragraphs(const ParagraphCursor& cursor, PosKeyUseKbn kind,
                                                           std::optional<JkgLevel> jkg_level,
                                                           std::optional<HssLevel> hss_level, uint64_t count) {
  return find_in_paragraphs(cursor, kind, jkg_level, hss_level, count, true);
}

std::optional<TibboPosKey> find_pos_key_in_prev_paragraphs(const ParagraphCursor& cursor, PosKeyUseKbn kind,
                                                           std::optional<JkgLevel> jkg_level,
                                                           std::optional<HssLevel> hss_level, uint64_t count) {
  return find_in_paragraphs(cursor, kind, jkg_level, hss_level, count, false);
}

bool paragraph_matches_pos_key(const ParagraphCursor& cursor, const TibboPosKey& key, JkgLevel jkg_level,
                               HssLevel hss_level) {
  const ParagraphInfo& cur = cursor.current();
  // Only a one-character kind can be matched; any other kind length is a non-match.
  if (paragraph_key_text(cur).empty() || key.key_use_kbn.size() != 1) return false;
  std::optional<TibboPosKey> own = paragraph_own_key(cur);
  switch (key.key_use_kbn[0]) {
    case '1': {
      std::optional<TibboPosKey> h = heading_pos_key(cursor);
      // A heading-kind key is tested against the current paragraph's heading, found through
      // heading_pos_key, and not against its own key.
      return h && compare_hss_at_level(*h, key, static_cast<uint8_t>(hss_level)) == 0;
    }
    case '3':
      return own && own->key_use_kbn == "3" && sento_equal(*own, key);
    case '2':
      return own && own->key_use_kbn == "2" &&
             compare_jkg_at_level(*own, key, std::min<uint8_t>(static_cast<uint8_t>(jkg_level), 2)) == 0;
    default:
      return false;
  }
}

bool paragraph_in_pos_key_range(const ParagraphCursor& cursor, const TibboPosKey& from, const TibboPosKey& to,
                                JkgLevel jkg_level_from, HssLevel hss_level_from, JkgLevel jkg_level_to,
                                HssLevel hss_level_to) {
  const ParagraphInfo& cur = cursor.current();
  if (paragraph_key_text(cur).empty() || from.key_use_kbn.size() != 1) return false;
  const char kind = from.key_use_kbn[0];
  // For heading ranges, the position tested is the heading of the current paragraph.
  std::optional<TibboPosKey> c = kind == '1' ? heading_pos_key(cursor) : paragraph_own_key(cur);
  if (!c) return false;
  switch (kind) {
    case '1': {
      auto lo = compare_hss_at_level(from, *c, static_cast<uint8_t>(hss_level_from));
      auto hi = compare_hss_at_level(*c, to, static_cast<uint8_t>(hss_level_to));
      // Both bounds are inclusive, and each bound is compared at its own level. A comparison gives
      // nullopt when the kinds differ, and that is read as outside the range.
      return lo && hi && *lo <= 0 && *hi <= 0;
    }
    case '2': {
      auto lo = compare_jkg_at_level(from, *c, static_cast<uint8_t>(jkg_level_from));
      auto hi = compare_jkg_at_level(*c, to, static_cast<uint8_t>(jkg_level_to));
      return lo && hi && *lo <= 0 && *hi <= 0;
    }
    case '3': {
      const auto* f = std::get_if<TibboPosKeyDetailSento>(&from.key_info);
      const auto* m = std::get_if<TibboPosKeyDetailSento>(&c->key_info);
      const auto* t = std::get_if<TibboPosKeyDetailSento>(&to.key_info);
      // Free-text ranges use plain byte-wise string order on the texts.
      return f != nullptr && m != nullptr && t != nullptr && f->text <= m->text && m->text <= t->text;
    }
    default:
      return false;
  }
}

}  // namespace tovil_core
