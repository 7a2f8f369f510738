// Expected fonts per document area, and their import from a document.
//
// The records are plain values. A StyleImportCollector belongs to one caller
// at a time (no internal locking); the functions are otherwise pure.
//
//   auto collector = style_proofreading::new_style_import_collector();
//   for (const auto& run : *paragraph.runs)
//     style_proofreading::collect_run_style(run, kAreaBody, collector);
//   StyleProofreadingSettings settings = style_proofreading::finish_style_import(collector);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ooxml_parser/document.h"

namespace style_proofreading {

// What one area's text should carry; an absent value is not checked.
struct TargetSettings {
  std::optional<std::string> japanese_font_name;
  std::optional<std::string> alpha_numeric_font_name;
  std::optional<float> font_size;  // points
  bool operator==(const TargetSettings&) const = default;
};

struct StyleProofreadingSettings {
  TargetSettings body;
  TargetSettings table;
  TargetSettings footnote;
  TargetSettings endnote;
  bool operator==(const StyleProofreadingSettings&) const = default;
};

// Area numbers of the import.
inline constexpr uint32_t kAreaBody = 0;
inline constexpr uint32_t kAreaTable = 1;
inline constexpr uint32_t kAreaFootnote = 2;
inline constexpr uint32_t kAreaEndnote = 3;

// Values weighted by visible UTF-16 units, in first-seen order.
template <typename Value, typename Key>
struct Tally {
  std::vector<std::pair<Value, uint64_t>> entries;
  std::unordered_map<Key, size_t> positions;

  void add(const Key& key, const Value& value, uint64_t weight) {
    auto [it, inserted] = positions.try_emplace(key, entries.size());
    if (inserted) {
      entries.emplace_back(value, weight);
    } else {
      entries[it->second].second += weight;
    }
  }
};

struct AreaTally {
  Tally<std::string, std::string> japanese_fonts;       // key: lower-cased name
  Tally<std::string, std::string> alpha_numeric_fonts;  // key: lower-cased name
  Tally<float, uint32_t> font_sizes;                    // key: bit pattern, -0 as 0
};

struct StyleImportCollector {
  std::array<AreaTally, 4> areas;
};

StyleImportCollector new_style_import_collector();

// Adds one run's visible text to the tallies of `area`. Deleted and
// moved-from runs and blank runs add nothing.
// REQUIRES: area <= kAreaEndnote (a larger number is ignored).
void collect_run_style(const ooxml_parser::Run& run, uint32_t area, StyleImportCollector& collector);

// The heaviest entry of each tally; ties go to the first seen.
TargetSettings pick_area_settings(const AreaTally& tally);

StyleProofreadingSettings finish_style_import(const StyleImportCollector& collector);

}  // namespace style_proofreading
