/*
 * Parses a numbering XML part into abstract numbering definitions and numbered instances, then
 * answers lookups on the result. parse_numbering_part drives a pull reader with one callback. The
 * callback keeps open records for the current w:abstractNum, w:lvl and w:num, fills them from
 * child elements, and moves each into NumberingDefinitions when its element closes. After parsing,
 * definitions with no levels copy the levels of the definition whose w:styleLink matches their
 * w:numStyleLink. The lookups resolve a num id to its abstract definition and level; an instance's
 * start override wins over the level's own start. ListCounters is a separate store of counter
 * values per key and level.
 */
#include <map>

#include "indent_attributes.h"
#include "pull_reader.h"
#include "ooxml_parser/numbering_part.h"

namespace ooxml_parser {

// Maps a w:numFmt value to NumberFormat by a linear scan of a fixed table. Matching is exact and
// case-sensitive, both decimalFullWidth spellings map to one value, and any unlisted name yields
// NumberFormat::Other.
NumberFormat parse_number_format(std::string_view v) {
  static const std::pair<std::string_view, NumberFormat> kTable[] = {
      {"none", NumberFormat::None},
      {"decimal", NumberFormat::Decimal},
      {"decimalZero", NumberFormat::DecimalZero},
      {"decimalFullWidth", NumberFormat::DecimalFullWidth},
      {"decimalFullWidth2", NumberFormat::DecimalFullWidth},
      {"decimalHalfWidth", NumberFormat::DecimalHalfWidth},
      {"decimalEnclosedCircle", NumberFormat::DecimalEnclosedCircle},
      {"upperRoman", NumberFormat::UpperRoman},
      {"lowerRoman", NumberFormat::LowerRoman},
      {"upperLetter", NumberFormat::UpperLetter},
      {"lowerLetter", NumberFormat::LowerLetter},
      {"ordinal", NumberFormat::Ordinal},
      {"cardText", NumberFormat::CardText},
      {"ordinalText", NumberFormat::OrdinalText},
      {"hex", NumberFormat::Hex},
      {"chicago", NumberFormat::Chicago},
      {"ideographDigital", NumberFormat::IdeographDigital},
      {"ideographTraditional", NumberFormat::IdeographTraditional},
      {"japaneseCounting", NumberFormat::JapaneseCounting},
      {"japaneseDigitalTenThousand", NumberFormat::JapaneseDigitalTenThousand},
      {"japaneseLegal", NumberFormat::JapaneseLegal},
      {"aiueo", NumberFormat::Aiueo},
      {"aiueoFullWidth", NumberFormat::AiueoFullWidth},
      {"iroha", NumberFormat::Iroha},
      {"irohaFullWidth", NumberFormat::IrohaFullWidth},
      {"bullet", NumberFormat::Bullet},
  };
  for (const auto& [name, format] : kTable) {
    if (name == v) return format;
  }
  return NumberFormat::Other;
}

// Resolves num_id through nums to its abstract_num_id, then to that definition's level ilvl; a
// missing link at any of the three steps gives nullptr. The result points into abstract_nums, so
// it is only usable while that entry exists.
const NumberingLevel* NumberingDefinitions::level(std::string_view num_id, uint32_t ilvl) const {
  auto num = nums.find(std::string(num_id));
  if (num == nums.end()) return nullptr;
  auto abs = abstract_nums.find(num->second.abstract_num_id);
  if (abs == abstract_nums.end()) return nullptr;
  auto lvl = abs->second.levels.find(ilvl);
  return lvl == abs->second.levels.end() ? nullptr : &lvl->second;
}

// An instance's start override for the level wins over the level's own start. An override entry
// whose start_override is empty falls through to the abstract level. Example: num "3" overriding
// level 0 with 5 yields 5 even when the abstract level says 1. An unknown num_id or level gives
// nullopt.
std::optional<uint32_t> NumberingDefinitions::level_start(std::string_view num_id, uint32_t ilvl) const {
  auto num = nums.find(std::string(num_id));
  if (num == nums.end()) return std::nullopt;
  auto ov = num->second.overrides.find(ilvl);
  if (ov != num->second.overrides.end() && ov->second.start_override) return ov->second.start_override;
  const NumberingLevel* lvl = level(num_id, ilvl);
  return lvl == nullptr ? std::nullopt : lvl->start;
}

// parse_numbering_part stores only instances whose abstract id is non-empty, so a found id is
// never empty.
std::optional<std::string> NumberingDefinitions::abstract_num_id(std::string_view num_id) const {
  auto num = nums.find(std::string(num_id));
  if (num == nums.end()) return std::nullopt;
  return num->second.abstract_num_id;
}

// True only when an override for this level carried a parsable start value; unlike level_start,
// the abstract level is not consulted.
bool NumberingDefinitions::has_start_override(std::string_view num_id, uint32_t ilvl) const {
  auto num = nums.find(std::string(num_id));
  if (num == nums.end()) return false;
  auto ov = num->second.overrides.find(ilvl);
  return ov != num->second.overrides.end() && ov->second.start_override.has_value();
}

// Creates the key and level entries on first use and overwrites any earlier value.
void ListCounters::set(std::string_view key, uint32_t level, uint32_t value) {
  values_[std::string(key)][level] = value;
}

// Unset keys and levels read as 0, so an unset counter cannot be told apart from one set to 0.
uint32_t ListCounters::value(std::string_view key, uint32_t level) const {
  auto k = values_.find(std::string(key));
  if (k == values_.end()) return 0;
  auto l = k->second.find(level);
  return l == k->second.end() ? 0 : l->second;
}

namespace {

// A null attribute and a value read_unsigned rejects both give nullopt, so callers treat missing
// and malformed values alike.
std::optional<uint32_t> optional_unsigned(const PullAttribute* a) {
  uint32_t v = 0;
  if (a != nullptr && read_unsigned(a->raw_value, v)) return v;
  return std::nullopt;
}
}  // namespace

// The callback relies on element nesting. abs, lvl and num hold the innermost open element of
// their kind, override_level holds the ilvl of the open w:lvlOverride, and in_ppr marks a w:pPr
// inside an open level. A child element met while its parent record is not open is ignored.
NumberingPartResult parse_numbering_part(std::string_view xml) {
  NumberingPartResult result;
  NumberingDefinitions defs;
  struct OpenAbstract {
    std::string id;
    AbstractNumbering def;
  };
  struct OpenLevel {
    uint32_t number;
    NumberingLevel level;
  };
  struct OpenInstance {
    std::string id;
    NumberingInstance inst;
  };
  std::optional<OpenAbstract> abs;
  std::optional<OpenLevel> lvl;
  std::optional<OpenInstance> num;
  std::optional<uint32_t> override_level;
  bool in_ppr = false;

  const auto on_event = [&](const PullEvent& ev) {
    const std::string_view name = ev.name;
    const bool start = ev.kind == PullEventKind::StartTag;
    const bool empty = ev.kind == PullEventKind::EmptyTag;
    // Attributes arrive on start and self-closing tags. A self-closing tag is handled here and
    // then again by the closing branch below in the same call.
    if (start || empty) {
      const PullAttribute* val = find_attribute(ev, "w:val");
      if (name == "w:abstractNum") {
        if (start) {
          // Only a start tag opens a definition. Without w:abstractNumId, abs stays unset and all
          // children of this element are dropped.
          if (const PullAttribute* id = find_attribute(ev, "w:abstractNumId")) abs = OpenAbstract{attribute_text(*id), {}};
        }
      } else if (name == "w:numStyleLink") {
        // Read only at definition level, with no w:lvl open. A missing w:val stores nullopt and
        // clears an earlier value.
        if (abs && !lvl) abs->def.num_style_link = optional_text(ev, "w:val");
      } else if (name == "w:styleLink") {
        if (abs && !lvl) abs->def.style_link = optional_text(ev, "w:val");
      } else if (name == "w:lvl") {
        if (start) {
          // A w:lvl without a parsable w:ilvl opens no level, so its w:start, w:numFmt and other
          // children are skipped.
          if (auto number = optional_unsigned(find_attribute(ev, "w:ilvl"))) lvl = OpenLevel{*number, {}};
        }
      } else if (name == "w:start") {
        // An unparsable w:val sets start to nullopt rather than keeping an earlier value.
        if (lvl && val != nullptr) lvl->level.start = optional_unsigned(val);
      } else if (name == "w:numFmt") {
        if (lvl && val != nullptr) lvl->level.format = parse_number_format(val->raw_value);
      } else if (name == "w:lvlText") {
        if (lvl) lvl->level.lvl_text = optional_text(ev, "w:val");
      } else if (name == "w:suff") {
        if (lvl) lvl->level.suffix = optional_text(ev, "w:val");
      } else if (name == "w:pPr") {
        if (start) {
          // in_ppr is set only inside an open level, so a w:ind in a w:pPr outside any level is
          // ignored. A closing or self-closing w:pPr clears the flag.
          if (lvl) in_ppr = true;
        } else {
          in_ppr = false;
        }
      } else if (name == "w:ind") {
        if (in_ppr && lvl) {
          // If read_indent_attributes returns nothing, any earlier indent of the level is kept.
          if (auto indent = read_indent_attributes(ev)) lvl->level.indent = *indent;
        }
      } else if (name == "w:rFonts") {
        // Only a self-closing w:rFonts outside the level's w:pPr is read. w:ascii is preferred and
        // w:hAnsi is the fallback; if both are absent, the font is cleared.
        if (empty && lvl && !in_ppr) {
          auto font = optional_text(ev, "w:ascii");
          if (!font) font = optional_text(ev, "w:hAnsi");
          lvl->level.font = font;
        }
      } else if (name == "w:num") {
        if (start) {
          if (const PullAttribute* id = find_attribute(ev, "w:numId")) num = OpenInstance{attribute_text(*id), {}};
        }
      } else if (name == "w:abstractNumId") {
        // Taken only while a w:num is open; a later w:abstractNumId replaces an earlier one.
        if (num && val != nullptr) num->inst.abstract_num_id = attribute_text(*val);
      } else if (name == "w:lvlOverride") {
        if (start) {
          // override_level is cleared whenever an override closes. So an override without a
          // parsable w:ilvl leaves it unset, and its w:startOverride is dropped.
          if (auto number = optional_unsigned(find_attribute(ev, "w:ilvl"))) override_level = number;
        } else {
          override_level.reset();
        }
      } else if (name == "w:startOverride") {
        if (num && override_level && val != nullptr) {
          // Creates the override entry on demand. A non-numeric value stores nullopt, which
          // level_start and has_start_override treat as no override.
          num->inst.overrides[*override_level].start_override = optional_unsigned(val);
        }
      }
    }
    // A self-closing tag reaches this branch in the same call that may have opened its record, so
    // the record is opened and committed at once.
    if (ev.kind == PullEventKind::EndTag || empty) {
      if (name == "w:lvlOverride") {
        override_level.reset();
      } else if (name == "w:abstractNum") {
        if (abs) {
          // Keyed by id, so a later w:abstractNum with the same id replaces the earlier one.
          defs.abstract_nums[abs->id] = std::move(abs->def);
          abs.reset();
        }
      } else if (name == "w:num") {
        if (num) {
          // An instance without an abstract id is dropped, which lets the lookups assume the id is
          // non-empty.
          if (!num->inst.abstract_num_id.empty()) defs.nums[num->id] = std::move(num->inst);
          num.reset();
        }
      } else if (name == "w:lvl") {
        if (lvl) {
          // A level is kept only inside an open definition, and a repeated ilvl overwrites.
          // Clearing in_ppr here keeps an unclosed w:pPr from leaking into the next level.
          if (abs) abs->def.levels[lvl->number] = std::move(lvl->level);
          lvl.reset();
        }
        in_ppr = false;
      } else if (name == "w:pPr") {
        in_ppr = false;
      }
    }
  };
  // A reader fault discards everything parsed so far; the result carries only the error, prefixed
  // with kNumberingPartErrorPrefix.
  if (auto fault = for_each_pull_event(xml, on_event)) {
    result.error = std::string(kNumberingPartErrorPrefix) + *fault;
    return result;
  }

  // Style links: a definition without levels borrows those of the definition
  // whose w:styleLink matches its w:numStyleLink. Ordered by id so that the
  // choice among duplicate links does not depend on hashing.
  std::map<std::string, std::string> link_to_id;
  // Holds pointers into defs.abstract_nums. It is read only before the copy loop below, and that
  // loop only assigns to ids that already exist.
  std::map<std::string, const AbstractNumbering*> ordered;
  for (const auto& [id, def] : defs.abstract_nums) ordered.emplace(id, &def);
  for (const auto& [id, def] : ordered) {
    // emplace keeps the first id in string order for a repeated style link. Example: ids "10" and
    // "2" share a link; "10" wins because "1" sorts before "2".
    if (def->style_link) link_to_id.emplace(*def->style_link, id);
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!link_to_id.empty()) {
    for (const auto& [id, def] : ordered) {
      // Only definitions with a numStyleLink and no levels of their own borrow; a definition
      // linking to itself is skipped.
      if (!def->num_style_link || !def->levels.empty()) continue;
      auto target = link_to_id.find(*def->num_style_link);
      if (target != link_to_id.end() && target->second != id) pairs.emplace_back(id, target->second);
    }
  }
  // The levels are copied, not shared, so later edits to one definition do not reach the other.
  for (const auto& [id, target] : pairs) {
    auto levels = defs.abstract_nums[target].levels;
    defs.abstract_nums[id].levels = std::move(levels);
  }
  result.definitions = std::move(defs);
  return result;
}

}  // namespace ooxml_parser
