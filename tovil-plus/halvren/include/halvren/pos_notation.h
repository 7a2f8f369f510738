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

#include <cstdint>
#include <optional>
#include <string_view>

#include "halvren/order_matcher.h"

namespace halvren::pos_jkg_hss_parser {

// True when the text holds a notation; the result is left in `levels`.
// False leaves match_detail None, match_start and match_length 0.
bool parse(OrderLevels& levels, std::string_view text);

}  // namespace halvren::pos_jkg_hss_parser

namespace halvren {

// The same reading under configured depths: `jkg_level` 0 (条) … 6 (fourth
// item subdivision), 7 none; `hss_level` 0 (編) … 4 (目), 5 none. Every part
// is read (match_length covers it), but only parts within the depth are
// recorded in the detail and linked (match_linked_length). The first level
// character of the text anchors the notation; no number before it is false.
//
//   halvren::parse_pos_notation(levels, "第三条第二項第一号", 0, 5);   // length 9, linked 3, jou_oya 3
bool parse_pos_notation(OrderLevels& levels, std::string_view text, uint8_t jkg_level, uint8_t hss_level);

struct PrefixReading {
  bool found = false;
  // The reading depended on nothing past the prefix, so `found` and the
  // levels' result are those of any longer text that starts with it.
  bool settled = false;
};

// parse_pos_notation over the first characters of a text that may go on:
// `whole` says it does not (then the reading is always settled). With
// `at_start`, only a notation that starts at the first character is found;
// any other reading is false, with the levels' result fields unspecified. A
// notation spans a few characters while the text after it may be long: read
// a window and widen it until the reading is settled.
//
//   auto r = halvren::parse_pos_notation_prefix(levels, "第三条第二項、…", false, true, 6, 5);
//   // r.found, r.settled: length 6 read from the window alone
PrefixReading parse_pos_notation_prefix(OrderLevels& levels, std::string_view prefix, bool whole, bool at_start,
                                        uint8_t jkg_level, uint8_t hss_level);

struct ItemMarkers {
  uint64_t length = 0;
  uint64_t linked_length = 0;
  TibboPosKeyDetailJkgEx detail;  // only gou_saibun1..4 set
};

// Item-subdivision markers that continue an item reference (the ロ of
// 第一号イ及びロ), read at character `pos` with no spaces skipped: each of
// the four levels is tried in turn whatever the one before gave. None when
// no level matched.
std::optional<ItemMarkers> match_item_markers(std::string_view text, uint64_t pos, OrderLevels& levels,
                                              uint8_t jkg_level);

// The key-use code of a part/chapter key of a level: "K10" (編) … "K50" (目),
// empty for 5 (none).
std::string_view key_use_kbn_code(uint8_t hss_level);

}  // namespace halvren
