/*
 * Reads a paragraph's position-key text and turns it into a parsed key, with a cache and a
 * fallback default.
 */
#include "tovil_core/paragraph_info.h"

namespace tovil_core {

using halvren::TibboPosKey;

const std::string& paragraph_key_text(const ParagraphContent& p) {
  if (const auto* t = std::get_if<TextParagraph>(&p)) return t->poskey;
  return std::get<CellGroup>(p).poskey;
}

// The cache wins when set. Otherwise the paragraph's key text is parsed, and empty or unparseable
// text falls back to kDefaultParagraphPosKey, whose parse status is not checked.
TibboPosKey current_paragraph_key(const ParagraphInfo& p) {
  if (p.poskey_cache) return *p.poskey_cache;
  const std::string& text = paragraph_key_text(p);
  if (!text.empty()) {
    TibboPosKey k;
    if (halvren::parse_pos_key_into(k, text) == halvren::PosKeyStatus::Ok) return k;
  }
  TibboPosKey k;
  halvren::parse_pos_key_into(k, kDefaultParagraphPosKey);
  return k;
}

}  // namespace tovil_core
