// Whether a found law name or abbreviation is really a reference: the
// jurisdiction's `Futekikaku` rules look at the words before, at and after
// the link and answer OtherWord (another word), LinkDel (drop the link) or
// None.
//
//   tovil_core::FutekikakuKind k = tovil_core::check_futekikaku(config, paragraph_text, link);
//
// Pure; entries with fewer elements than their rule reads are passed over.
#pragma once

#include <string_view>
#include <vector>

#include "tovil_core/config.h"
#include "tovil_core/link.h"

namespace tovil_core {

struct LinkSplit {
  std::string_view before;
  std::string_view link_text;
  std::string_view after;
};

// With the text's character offsets (futekikaku_offsets) the link is found
// from them; without, by counting characters from the text's start, which
// costs the text's length for every link.
// char_byte_offsets of the text, or none when it is not valid UTF-8: there
// the two ways of counting characters part, and the count from the start
// is the one that decides.
std::vector<uint64_t> futekikaku_offsets(std::string_view text);
LinkSplit split_around_link(std::string_view text, const Link& link, const std::vector<uint64_t>* offsets = nullptr);
FutekikakuKind check_futekikaku(const Config& config, std::string_view text, const Link& link,
                                const std::vector<uint64_t>* offsets = nullptr);

}  // namespace tovil_core
