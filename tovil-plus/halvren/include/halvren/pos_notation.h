// Article/paragraph/item (第三条の二第一項第三号イ) and part/chapter/section
// (第一編第二章第三節) notation read into a position-key detail.
//
//   halvren::OrderLevels levels;           // levels filled by the caller
//   if (halvren::pos_jkg_hss_parser::parse(levels, "第三条の二")) {
//     levels.match_detail;                 // Jkg: jou_oya 3, jou_eda1 2
//     levels.match_start;                  // 0
//     levels.match_length;                 // 5
//   }
//
// The parse changes the levels' matchers (their last hits) and result
// fields: one thread at a time per OrderLevels.
#pragma once

#include <string_view>

#include "halvren/order_matcher.h"

namespace halvren::pos_jkg_hss_parser {

// True when the text holds a notation; the result is left in `levels`.
// False leaves match_detail None, match_start and match_length 0.
bool parse(OrderLevels& levels, std::string_view text);

}  // namespace halvren::pos_jkg_hss_parser
