// Reader of a Word styles part (styles.xml) and the style-chain resolvers.
//
// The reader is the lenient pull reader: names are matched as written with
// the prefix w:, values are taken raw. All functions are pure and
// thread-safe; results are owned by the caller.
//
//   auto parsed = ooxml_parser::parse_styles_part(xml);
//   if (!parsed.ok()) return parsed.error;   // "styles.xml の解析に失敗しました: ..."
//   auto indent = ooxml_parser::resolve_style_indent(*parsed.sheet, "Heading1");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ooxml_parser/paragraph_indent.h"

namespace ooxml_parser {

inline constexpr std::string_view kStylesPartErrorPrefix = "styles.xml の解析に失敗しました: ";

struct ParagraphStyle {
  std::optional<std::string> based_on;
  std::optional<std::string> num_id;
  std::optional<uint32_t> ilvl;
  std::optional<ParagraphIndent> indent;
  bool operator==(const ParagraphStyle&) const = default;
};

// Paragraph styles by their raw w:styleId.
using StyleSheet = std::unordered_map<std::string, ParagraphStyle>;

struct StyleNumbering {
  std::string num_id;  // never "0"
  uint32_t ilvl = 0;
  bool operator==(const StyleNumbering&) const = default;
};

struct StylesPartResult {
  std::optional<StyleSheet> sheet;
  std::string error;  // set when sheet is absent
  bool ok() const { return sheet.has_value(); }
};

StylesPartResult parse_styles_part(std::string_view xml);

// Indentation merged along w:basedOn from the most basic style to the style
// itself; absent when no style of the chain has one. Cycles end the chain.
std::optional<ParagraphIndent> resolve_style_indent(const StyleSheet& sheet, std::string_view style_id);

// numId and ilvl, each from the nearest style of the chain that has it; the
// nearest numId "0" switches numbering off.
std::optional<StyleNumbering> resolve_style_numbering(const StyleSheet& sheet, std::string_view style_id);

}  // namespace ooxml_parser
