// Slide and speaker-notes text of presentations (.pptx).
//
// One block per slide with text ("Slide N") and one per slide with notes
// ("Slide N", "Notes"), slides ordered by the number in their part name.
// Blocking; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_parsers/parsed.h"

namespace orvane {

Result<std::vector<ParsedBlock>> parse_pptx(const std::string& path);
std::optional<std::uint32_t> pptx_slide_number(std::string_view entry_name);
std::string pptx_slide_text(std::string_view xml);
std::string pptx_notes_text(std::string_view xml);

}  // namespace orvane
