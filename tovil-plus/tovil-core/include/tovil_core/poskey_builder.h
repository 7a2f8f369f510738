// Position keys of law links, built from one position token of the text
// (第二項, 第三条第一号, 第二章, 別表第一 …) and, where the token names only a
// lower level, from a base key that supplies the upper levels.
//
//   auto base = halvren::TibboPosKey::from_key("h:L30:::2:5.0.0.0-0.0-0.0.0-0-0-0-0");
//   auto key = tovil_core::build_pos_key(token_dai_ni_kou, base);   // article 5, paragraph 2
//
// A token that lacks what a builder needs (detail, use kind, section class,
// level) gives no key. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "halvren/poskey.h"
#include "tovil_core/link.h"
#include "tovil_core/paragraph_keys.h"

namespace tovil_core {

// Article 1, paragraph 1, item 1: the base key of a paragraph without a key.
inline constexpr std::string_view kDefaultPosKey = "h::::2:1.0.0.0-1.0-1.0.0-0-0-0-0";
halvren::TibboPosKey default_pos_key();

// "0", "1", "2", "3", "?".
std::string_view use_kbn_text(PosKeyUseKbn kind);
// "A", "z", "p", "d", "m", "h", "s", "k", "b", "y", "f".
std::string_view soz_bunrui_text(halvren::DanrakuInfo d);

std::optional<halvren::TibboPosKey> build_pos_key(const JbnTextToken& token, const halvren::TibboPosKey& base);
std::optional<halvren::TibboPosKey> build_pos_key_from_token(const JbnTextToken& token);
std::optional<halvren::TibboPosKey> build_pos_key_from_levels(const JbnTextToken& token,
                                                              const std::optional<halvren::TibboPosKey>& reference);
std::optional<halvren::TibboPosKey> pos_key_for_token(const JbnTextToken& token, const ParagraphCursor& cursor);
// Replaces free-text keys of the link that name an appendix, table or form
// of the document by that provision's key.
void resolve_sento_pos_key(Link& link, const std::vector<halvren::TibboPosKey>& keys);

// The character at index i, decoded from the bytes between offsets[i] and
// offsets[i + 1]. REQUIRES: i + 1 < offsets.size(), offsets from this text.
char32_t char_at(std::string_view text, const std::vector<uint64_t>& offsets, size_t i);

}  // namespace tovil_core
