/*
 * Derives expected settings from a document's own formatting. Each run adds its font size and its
 * per-script font names to its area's tallies, weighted by visible UTF-16 units.
 * finish_style_import takes each tally's heaviest value. Font names are pooled case-insensitively
 * but reported in the spelling seen first.
 */
#include <bit>
#include <cstring>

#include "kovo_unicode/utf.h"
#include "style_proofreading/script.h"
#include "style_proofreading/style_settings.h"
#include "utf16_text.h"

namespace style_proofreading {

StyleImportCollector new_style_import_collector() { return {}; }

namespace {

uint64_t visible_weight(std::string_view text) {
  uint64_t weight = 0;
  for (char16_t u : to_utf16(text)) {
    if (!is_script_separator(u)) ++weight;
  }
  return weight;
}

// Keys sizes by exact bit pattern, so only identical floats pool together; -0 is folded into +0
// first.
uint32_t size_key(float size) {
  if (size == 0.0f) size = 0.0f;  // -0 and +0 are one size
  return std::bit_cast<uint32_t>(size);
}

// Trimmed, one leading '@' (a vertical-writing font alias) removed; white
// space after that '@' stays part of the name.
std::optional<std::string> import_font_name(const std::optional<std::string>& font) {
  if (!font) return std::nullopt;
  std::string_view name = kovo::unicode::trim_white_space(*font);
  if (!name.empty() && name.front() == '@') name.remove_prefix(1);
  if (kovo::unicode::is_blank(name)) return std::nullopt;
  return std::string(name);
}

template <typename Value, typename Key>
std::optional<Value> heaviest(const Tally<Value, Key>& tally) {
  const std::pair<Value, uint64_t>* best = nullptr;
  // The strict comparison keeps the earlier entry on a tie, and an empty tally gives no value.
  for (const auto& entry : tally.entries) {
    if (best == nullptr || entry.second > best->second) best = &entry;
  }
  if (best == nullptr) return std::nullopt;
  return best->first;
}

}  // namespace

// Size is weighted by the run's visible units, and font names by segment length per script. A run
// ab 日本 at 10.5 pt adds 4 to 10.5, 2 to its alphanumeric font and 2 to its Japanese font. A script
// whose font is absent or blank adds nothing.
void collect_run_style(const ooxml_parser::Run& run, uint32_t area, StyleImportCollector& collector) {
  if (area >= collector.areas.size()) return;
  if (run.revision_kind == "削除" || run.revision_kind == "移動元") return;
  if (kovo::unicode::is_blank(run.text)) return;
  AreaTally& tally = collector.areas[area];
  const uint64_t weight = visible_weight(run.text);
  if (weight > 0 && run.style.font_size) {
    tally.font_sizes.add(size_key(*run.style.font_size), *run.style.font_size, weight);
  }
  for (const ScriptSegment& segment : split_script_segments(run.text)) {
    const uint32_t length = segment.end - segment.start;
    if (length == 0) continue;
    const bool japanese = segment.script == FontScript::Japanese;
    const auto name = import_font_name(japanese ? run.style.japanese_font_name : run.style.alpha_numeric_font_name);
    if (!name) continue;
    (japanese ? tally.japanese_fonts : tally.alpha_numeric_fonts).add(unicode_lower(*name), *name, length);
  }
}

TargetSettings pick_area_settings(const AreaTally& tally) {
  return {heaviest(tally.japanese_fonts), heaviest(tally.alpha_numeric_fonts), heaviest(tally.font_sizes)};
}

StyleProofreadingSettings finish_style_import(const StyleImportCollector& collector) {
  return {pick_area_settings(collector.areas[kAreaBody]), pick_area_settings(collector.areas[kAreaTable]),
          pick_area_settings(collector.areas[kAreaFootnote]), pick_area_settings(collector.areas[kAreaEndnote])};
}

}  // namespace style_proofreading
