// A plain text as text paragraphs, one per line: lines end at LF, a carriage
// return stays part of its line, empty lines are dropped.
//
//   auto paragraphs = tovil_core::split_text_paragraphs("第一条\n\n第二条");   // 2 paragraphs
//
// Pure.
#pragma once

#include <string_view>
#include <vector>

#include "tovil_core/link.h"

namespace tovil_core {

std::vector<ParagraphContent> split_text_paragraphs(std::string_view text);

}  // namespace tovil_core
