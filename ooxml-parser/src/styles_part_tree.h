// The paragraph style sheet of a styles part that was already parsed into a
// tree for its character formatting.
#pragma once

#include <string_view>

#include "ooxml_parser/styles_part.h"
#include "xml_names.h"

namespace ooxml_parser {

// What parse_styles_part(xml) gives, for the `doc` parsed from `xml`.
StylesPartResult styles_part_from_tree(const XmlDoc& doc, std::string_view xml);

}  // namespace ooxml_parser
