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

#include "kovo_fs/regular_file.h"
#include "kovo_zip/archive.h"
#include "orvane_parsers/parsed.h"

namespace orvane {

Result<std::vector<ParsedBlock>> parse_pptx(const std::string& path);
// The same over a file already open, read from its first byte.
Result<std::vector<ParsedBlock>> parse_pptx(const kovo::fs::File& file);
// The same over an opened package; the text-budget error beyond
// kMaxExtractedTextBytes, Parse "pptx slide read: " + the part-cap text for
// a slide beyond kMaxTextPartBytes.
Result<std::vector<ParsedBlock>> parse_pptx_package(kovo::zip::Archive& package);
std::optional<std::uint32_t> pptx_slide_number(std::string_view entry_name);
// With a budget, the walk stops once the text would not fit in it.
std::string pptx_slide_text(std::string_view xml, TextBudget* budget = nullptr);
std::string pptx_notes_text(std::string_view xml, TextBudget* budget = nullptr);

}  // namespace orvane
