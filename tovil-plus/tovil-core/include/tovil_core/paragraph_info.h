// The per-paragraph working record of one document parse, and the small
// questions the passes ask of it: its key text, its parsed key.
//
//   tovil_core::ParagraphInfo p;
//   p.paragraph = tovil_core::TextParagraph{"h::::2:1.0.0.0-1.0-1.0.0-0-0-0-0", "本文", {}, 0};
//   tovil_core::paragraph_key_text(p);   // the key text above
//
// Plain values; one owner at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "halvren/poskey.h"
#include "tovil_core/link.h"

namespace tovil_core {

// Article 1, paragraph 1 of the main provisions: the position of a paragraph
// that has neither a cached key nor a key text.
inline constexpr std::string_view kDefaultParagraphPosKey = "h::::2:1.0.0.0-1.0-1.0.0-0-0-0-0";

struct ParagraphInfo {
  uint64_t index = 0;
  ParagraphContent paragraph;
  bool ryaku_define1 = false;
  bool ryaku_define2 = false;
  bool ryaku_define3 = false;
  bool exclude = false;
  bool deleted_shell = false;
  std::optional<uint64_t> hss_index;
  std::optional<uint64_t> prev_hss_index;
  std::optional<uint64_t> next_hss_index;
  std::optional<Link> hyo_keisyo_link;
  std::optional<halvren::TibboPosKey> poskey_cache;
};

// The `poskey` of a text paragraph or of a table.
const std::string& paragraph_key_text(const ParagraphContent& p);
inline const std::string& paragraph_key_text(const ParagraphInfo& p) { return paragraph_key_text(p.paragraph); }

// The paragraph's key: its cached key, else its key text when that parses,
// else the default key (article 1, paragraph 1).
halvren::TibboPosKey current_paragraph_key(const ParagraphInfo& p);

}  // namespace tovil_core
