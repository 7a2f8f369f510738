// Reader of a Word numbering part (numbering.xml) and the list counters.
//
// Pure functions; NumberingDefinitions is read-only after parsing and may be
// shared between threads. ListCounters belongs to one counting pass.
//
//   auto parsed = ooxml_parser::parse_numbering_part(xml);
//   if (!parsed.ok()) return parsed.error;   // "numbering.xml の解析に失敗しました: ..."
//   ooxml_parser::ListCounters counters;
//   counters.set("1", 0, 3);
//   std::string label = ooxml_parser::format_list_label(*parsed.definitions, "1", 0, counters);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ooxml_parser/paragraph_indent.h"

namespace ooxml_parser {

inline constexpr std::string_view kNumberingPartErrorPrefix = "numbering.xml の解析に失敗しました: ";

// Deepest list level that takes part in numbering. Word uses 0 to 8; a
// paragraph whose w:ilvl is above this bound is treated as not numbered, so
// that a hostile level cannot make the counters grow without limit.
inline constexpr uint32_t kMaxListLevel = 63;

enum class NumberFormat {
  None, Decimal, DecimalZero, DecimalFullWidth, DecimalHalfWidth, DecimalEnclosedCircle,
  UpperRoman, LowerRoman, UpperLetter, LowerLetter, Ordinal, CardText, OrdinalText, Hex,
  Chicago, IdeographDigital, IdeographTraditional, JapaneseCounting, JapaneseDigitalTenThousand,
  JapaneseLegal, Aiueo, AiueoFullWidth, Iroha, IrohaFullWidth, Bullet, Other,
};

// Exact, case-sensitive; "decimalFullWidth2" is DecimalFullWidth.
NumberFormat parse_number_format(std::string_view value);

struct NumberingLevel {
  std::optional<std::string> lvl_text;
  std::optional<std::string> suffix;
  std::optional<std::string> font;
  std::optional<uint32_t> start;
  std::optional<ParagraphIndent> indent;
  NumberFormat format = NumberFormat::Decimal;
};

struct AbstractNumbering {
  std::optional<std::string> num_style_link;
  std::optional<std::string> style_link;
  std::unordered_map<uint32_t, NumberingLevel> levels;
};

struct LevelOverride {
  std::optional<uint32_t> start_override;
};

struct NumberingInstance {
  std::string abstract_num_id;  // never empty
  std::unordered_map<uint32_t, LevelOverride> overrides;
};

struct NumberingDefinitions {
  std::unordered_map<std::string, AbstractNumbering> abstract_nums;
  std::unordered_map<std::string, NumberingInstance> nums;

  const NumberingLevel* level(std::string_view num_id, uint32_t ilvl) const;
  std::optional<uint32_t> level_start(std::string_view num_id, uint32_t ilvl) const;
  std::optional<std::string> abstract_num_id(std::string_view num_id) const;
  bool has_start_override(std::string_view num_id, uint32_t ilvl) const;
};

struct NumberingPartResult {
  std::optional<NumberingDefinitions> definitions;
  std::string error;
  bool ok() const { return definitions.has_value(); }
};

NumberingPartResult parse_numbering_part(std::string_view xml);

// Counter values by key (the numbering instance id) and level; missing
// entries read as 0.
class ListCounters {
 public:
  void set(std::string_view key, uint32_t level, uint32_t value);
  uint32_t value(std::string_view key, uint32_t level) const;

 private:
  std::unordered_map<std::string, std::unordered_map<uint32_t, uint32_t>> values_;
};

}  // namespace ooxml_parser
