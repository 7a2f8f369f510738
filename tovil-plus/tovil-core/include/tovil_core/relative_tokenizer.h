// Recognisers of relative references at one character position of a text
// block: 同条 / 同項 (same unit), この章 / 本条 (this unit), 前条 / 前三条 / 次条
// (previous / next, with a count), 前各号 / 次の各号 (each of), 同法施行令
// (same law, with an ordinance suffix), から / 乃至 / まで (range words) and
// the configured connectives. Each returns one token or none and changes
// nothing.
//
//   tovil_core::RelativeWordContext ctx{tovil_core::JkgLevel::None, tovil_core::HssLevel::None, &j.inyou_keisyou, true, 0};
//   auto t = tovil_core::tokenize_prev_next(ctx, block, 0, offsets);   // 前三条: relative_pos_count 3
//
// REQUIRES: p is a character position of the offset table. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tovil_core/config.h"
#include "tovil_core/link.h"
#include "tovil_core/word_index.h"

namespace tovil_core {

struct RelativeWordContext {
  JkgLevel jkg_level = JkgLevel::None;  // the configured article/paragraph/item depth
  HssLevel hss_level = HssLevel::None;  // the configured part/chapter depth
  const InyouKeisyou* inyou_keisyou = nullptr;
  bool curr_parsed_flag = false;
  uint8_t jkg_style = 0;
  // The block's text is valid UTF-8, so a search from a position skips the
  // engine's check of the rest of the text, which would cost the text's
  // length at every position.
  bool text_is_utf8 = false;
};

using Offsets = std::vector<uint64_t>;

std::optional<JbnTextToken> tokenize_dou_level(const RelativeWordContext& ctx, const TextBlock& block, uint64_t p,
                                               const Offsets& offsets);
std::optional<JbnTextToken> tokenize_curr_level(const RelativeWordContext& ctx, const TextBlock& block, uint64_t p,
                                                const Offsets& offsets);
std::optional<JbnTextToken> tokenize_prev_next_each(const RelativeWordContext& ctx, const TextBlock& block,
                                                    uint64_t p, const Offsets& offsets);
std::optional<JbnTextToken> tokenize_prev_next(const RelativeWordContext& ctx, const TextBlock& block, uint64_t p,
                                               const Offsets& offsets);
std::optional<JbnTextToken> tokenize_dou_hou(const RelativeWordContext& ctx, const TextBlock& block, uint64_t p,
                                             const Offsets& offsets, const WordIndex& same_law_index,
                                             const std::vector<std::string>& same_law_words);
std::optional<JbnTextToken> tokenize_range_word(const TextBlock& block, uint64_t p, const Offsets& offsets);
std::optional<JbnTextToken> tokenize_conn_word(const TextBlock& block, uint64_t p, const Offsets& offsets,
                                               const WordIndex& connective_index,
                                               const std::vector<Setsuzokugo>& connective_words);

}  // namespace tovil_core
