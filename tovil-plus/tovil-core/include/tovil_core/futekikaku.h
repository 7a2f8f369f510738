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

#include "tovil_core/config.h"
#include "tovil_core/link.h"

namespace tovil_core {

struct LinkSplit {
  std::string_view before;
  std::string_view link_text;
  std::string_view after;
};

LinkSplit split_around_link(std::string_view text, const Link& link);
FutekikakuKind check_futekikaku(const Config& config, std::string_view text, const Link& link);

}  // namespace tovil_core
