// Tokens, keys and paragraphs for the link-builder tests.
#pragma once

#include <string>
#include <vector>

#include "halvren/poskey.h"
#include "tovil_core/link.h"
#include "tovil_core/paragraph_keys.h"
#include "tovil_core/token_util.h"

namespace tovil_core::testing {

// Only the parent article, paragraph and item numbers are set; every branch number stays 0.
inline halvren::TibboPosKeyDetail jkg(uint64_t jou, uint64_t kou = 0, uint64_t gou = 0) {
  halvren::TibboPosKeyDetailJkgEx d;
  d.jkg.jou_oya = jou;
  d.jkg.kou_oya = kou;
  d.jkg.gou_oya = gou;
  return d;
}

// Wraps the detail with fixed soz_syubetsu and key_use_kbn codes, so keys built here differ only
// in their numbers.
inline halvren::TibboPosKey article_key(uint64_t jou, uint64_t kou = 0, uint64_t gou = 0) {
  halvren::TibboPosKey k;
  k.soz_syubetsu = "L30";
  k.key_use_kbn = "2";
  k.key_info = jkg(jou, kou, gou);
  return k;
}
// The text comes from halvren's own pos_key_to_string, so it has the same form as key texts
// produced there.
inline std::string article_text(uint64_t jou, uint64_t kou = 0, uint64_t gou = 0) {
  return halvren::pos_key_to_string(article_key(jou, kou, gou));
}

// Article, paragraph and item numbers of a key text (0 for another detail).
struct Jkg3 {
  uint64_t jou = 0, kou = 0, gou = 0;
  bool operator==(const Jkg3&) const = default;
};
inline Jkg3 jkg_of(std::string_view key_text) {
  halvren::TibboPosKey k = halvren::TibboPosKey::from_key(key_text);
  // get_if yields null when the key holds any other detail alternative.
  const auto* j = std::get_if<halvren::TibboPosKeyDetailJkgEx>(&k.key_info);
  if (j == nullptr) return {};
  return {j->jkg.jou_oya, j->jkg.kou_oya, j->jkg.gou_oya};
}

inline Link link_of(LinkType type, uint64_t offset, uint64_t length, std::string hou_cd = {}) {
  Link l;
  l.link_type = type;
  l.offset = offset;
  l.length = length;
  l.hou_cd = std::move(hou_cd);
  return l;
}

// A token of its own (keisyou_token_index −1: it continues no earlier token).
inline JbnTextToken token(uint64_t index, uint64_t offset, uint64_t length, TokenType type, ProcessType process) {
  JbnTextToken t = make_token(offset, length, type, process);
  t.index = index;
  t.keisyou_token_index = -1;
  return t;
}

// A position-key token carrying the given detail, with use kind Jkg and the All paragraph class.
inline JbnTextToken article_token(uint64_t index, uint64_t offset, uint64_t length, halvren::TibboPosKeyDetail detail) {
  JbnTextToken t = token(index, offset, length, TokenType::POS_KEY, ProcessType::POS_KEY);
  t.poskey_detail = std::move(detail);
  t.poskey_use_kbn = PosKeyUseKbn::Jkg;
  t.poskey_soz_bunrui = halvren::DanrakuInfo::All;
  return t;
}

// A ParagraphInfo whose paragraph is a TextParagraph with the given key and text and no links.
inline ParagraphInfo text_paragraph(uint64_t index, std::string key, std::string text = {}) {
  ParagraphInfo p;
  p.index = index;
  TextParagraph tp;
  tp.poskey = std::move(key);
  tp.text = std::move(text);
  p.paragraph = std::move(tp);
  return p;
}

}  // namespace tovil_core::testing
