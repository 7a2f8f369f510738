// The per-paragraph working record of a document parse and the position-key
// searches across paragraphs: the key of the current paragraph, of its
// governing heading, of the n-th different key before or after it, and
// whether the current paragraph lies at a key or inside a key range.
//
//   tovil_core::ParagraphCursor cur{&paragraphs, 3};
//   auto next = tovil_core::find_pos_key_in_next_paragraphs(cur, tovil_core::PosKeyUseKbn::Jkg,
//                                                          tovil_core::JkgLevel::Jou, std::nullopt, 1);
//
// REQUIRES: the cursor's index (and every hss_index) lies inside the list.
// Pure over borrowed data; returned keys are copies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvren/poskey.h"
#include "tovil_core/link.h"

namespace tovil_core {

struct ParagraphInfo {
  uint64_t index = 0;
  ParagraphContent paragraph;
  bool ryaku_define1 = false;
  bool ryaku_define2 = false;
  bool ryaku_define3 = false;
  bool exclude = false;
  std::optional<uint64_t> hss_index;
  std::optional<uint64_t> prev_hss_index;
  std::optional<uint64_t> next_hss_index;
  // Boxed, as most paragraphs have neither: a document holds one record per
  // paragraph, and these two would be most of its size.
  Box<Link> hyo_keisyo_link;
  bool deleted_shell = false;
  Box<halvren::TibboPosKey> poskey_cache;
};

// Debug forms, for the parser's debug log.
std::string debug_string(const ParagraphContent& p);
std::string debug_string(const ParagraphInfo& p);

// The key text of the paragraph's content (text paragraph or table).
std::string_view paragraph_key_text(const ParagraphInfo& p);
// The cached key, else the key text parsed when it is not empty, else none.
std::optional<halvren::TibboPosKey> paragraph_own_key(const ParagraphInfo& p);

struct ParagraphCursor {
  const std::vector<ParagraphInfo>* paragraphs = nullptr;
  size_t index = 0;
  const ParagraphInfo& current() const { return (*paragraphs)[index]; }
};

std::optional<halvren::TibboPosKey> paragraph_pos_key(const ParagraphCursor& cursor, PosKeyUseKbn kind);
std::optional<halvren::TibboPosKey> heading_pos_key(const ParagraphCursor& cursor);
// The count-th key of the kind after (before) the nearest paragraph of that
// kind at or before the cursor that differs from the previous one at the
// given level; paragraphs marked `exclude` are passed over.
std::optional<halvren::TibboPosKey> find_pos_key_in_next_paragraphs(const ParagraphCursor& cursor, PosKeyUseKbn kind,
                                                                    std::optional<JkgLevel> jkg_level,
                                                                    std::optional<HssLevel> hss_level, uint64_t count);
std::optional<halvren::TibboPosKey> find_pos_key_in_prev_paragraphs(const ParagraphCursor& cursor, PosKeyUseKbn kind,
                                                                    std::optional<JkgLevel> jkg_level,
                                                                    std::optional<HssLevel> hss_level, uint64_t count);
bool paragraph_matches_pos_key(const ParagraphCursor& cursor, const halvren::TibboPosKey& key, JkgLevel jkg_level,
                               HssLevel hss_level);
bool paragraph_in_pos_key_range(const ParagraphCursor& cursor, const halvren::TibboPosKey& from,
                                const halvren::TibboPosKey& to, JkgLevel jkg_level_from, HssLevel hss_level_from,
                                JkgLevel jkg_level_to, HssLevel hss_level_to);

}  // namespace tovil_core
