// List labels ("1.", "(a)", "第三", "①", "Twenty-First", bullets) from the
// numbering definitions and the current list counters. Pure and thread-safe.
//
//   std::string label = format_list_label(definitions, "3", 0, counters);  // "2.\t"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ooxml_parser/numbering_part.h"

namespace ooxml_parser {

std::string format_list_label(const NumberingDefinitions& numbering, std::string_view num_id, uint32_t ilvl,
                              const ListCounters& counters);

// The rendering of one value in one number format (bullet renders nothing
// here; format_list_label uses the level text for bullets).
std::string render_number(uint32_t value, NumberFormat format);

std::string cardinal_text(uint32_t value);
std::string ordinal_word(std::string_view word);
std::string ordinal_text(uint32_t value);
std::string roman_text(uint32_t value, bool upper);
std::string letter_text(uint32_t value, bool upper);

}  // namespace ooxml_parser
