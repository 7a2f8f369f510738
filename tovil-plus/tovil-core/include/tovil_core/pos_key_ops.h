// Operations on statute position keys that the relative-reference
// resolution uses: ordering and equality, level tests, filling a key's
// missing upper parts from a reference, cutting a key below a level, the
// free-text keys of appendix, table and form references, and finding the
// document key an appendix reference names.
//
//   halvren::TibboPosKey item = ...;        // 第一号 alone
//   tovil_core::inherit_pos_key_upper_parts(item, current);   // 第三条第二項第一号
//
// Pure; returned keys are copies.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "halvren/poskey.h"

namespace tovil_core {

// The level of the deepest part/chapter number that is set: 4 目 … 1 章,
// 0 for a part number alone or none.
uint8_t hss_detail_depth(const halvren::TibboPosKeyDetailHss& d);

int32_t compare_pos_keys(const halvren::TibboPosKey& a, const halvren::TibboPosKey& b);
// Numbers compared pairwise in key order down to the level (article group,
// then paragraph, item and each item subdivision; part group, then chapter,
// section, subsection and division; a none level reaches all): the first
// difference, 0 when they agree. None when the two details are not both
// article-level (both part-level) keys.
std::optional<int32_t> compare_jkg_at_level(const halvren::TibboPosKey& a, const halvren::TibboPosKey& b,
                                            uint8_t jkg_level);
std::optional<int32_t> compare_hss_at_level(const halvren::TibboPosKey& a, const halvren::TibboPosKey& b,
                                            uint8_t hss_level);
bool pos_keys_equal(const halvren::TibboPosKey& a, const halvren::TibboPosKey& b);
bool pos_key_has_level_of(const halvren::TibboPosKey& a, const halvren::TibboPosKey& b);
void inherit_pos_key_upper_parts(halvren::TibboPosKey& a, const halvren::TibboPosKey& reference);
void inherit_jkg_upper_parts(halvren::TibboPosKeyDetailJkgEx& a, const halvren::TibboPosKeyDetailJkgEx& reference);
void inherit_hss_upper_parts(halvren::TibboPosKeyDetailHss& a, const halvren::TibboPosKeyDetailHss& reference);
halvren::TibboPosKey pos_key_cut_at_jkg_level(const halvren::TibboPosKey& key, uint8_t level);
halvren::TibboPosKey pos_key_cut_at_hss_level(const halvren::TibboPosKey& key, uint8_t level);
halvren::TibboPosKey appendix_sento_key(std::string_view text);
halvren::TibboPosKey table_sento_key(std::string_view text);
halvren::TibboPosKey form_sento_key(std::string_view text);
// Whether `target` (a key text) names the position of the current key C
// itself: the same key, or, cut to the target's depth, the article or the
// heading (the current paragraph's part/chapter key, `heading`) it lies in.
bool is_self_position(const halvren::TibboPosKey& current, std::string_view target,
                      const std::optional<halvren::TibboPosKey>& heading);
std::optional<halvren::TibboPosKey> parse_appendix_pos_key(const std::vector<halvren::TibboPosKey>& keys,
                                                           std::string_view text);

}  // namespace tovil_core
