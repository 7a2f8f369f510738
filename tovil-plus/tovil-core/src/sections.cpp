/*
 * Small helpers for dictionary sections and preparation data. They detect overlapping section
 * ranges, give a section kind its name, form the mmap error text, and take a run of cached
 * preparation entries in paragraph order.
 */
#include "tovil_core/sections.h"

#include <algorithm>

namespace tovil_core {

// Expects ranges sorted by start; returns the kind of the first range that starts before the
// previous one ends.
std::optional<uint32_t> find_section_overlap(const std::vector<SectionRange>& sorted) {
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i].start < sorted[i - 1].end) return sorted[i].kind;
  }
  return std::nullopt;
}

std::optional<std::string_view> section_kind_name(uint32_t kind) {
  static constexpr std::array<std::string_view, 12> kNames = {
      "Metadata",     "ConfigJson",   "StringOffsets", "StringData",         "Jurisdictions", "LawRecords",
      "NameRecords",  "MatchNameIds", "LawCodeIndex",  "NameAutomaton", "NamePostingOffsets", "NamePostings"};
  // Kinds are numbered from 1, so kind 1 is the first name, and 0 or anything past 12 has none.
  if (kind < 1 || kind > kNames.size()) return std::nullopt;
  return kNames[kind - 1];
}

std::string mmap_failure_text(std::string_view os_error) {
  return "failed to mmap dictionary: " + std::string(os_error);
}

std::variant<std::vector<PreparationEntry>, std::string> collect_preparation_entries(uint64_t count,
                                                                                    PreparationSource& source,
                                                                                    uint64_t& counter) {
  std::vector<PreparationEntry> out;
  // The reservation is capped at what the source holds, so a huge count does not allocate ahead.
  out.reserve(static_cast<size_t>(std::min<uint64_t>(count, source.size())));
  for (uint64_t i = 0; i < count; ++i) {
    // Entries taken before a failure are already popped from source, and counter has already moved
    // past them.
    if (source.empty() || !source.front().second.has_value()) return std::string(kMissingPreparationEntries);
    if (source.front().first != counter) {
      return "preparation cache entry for paragraph " + std::to_string(source.front().first) +
             " arrived at paragraph " + std::to_string(counter);
    }
    out.push_back(std::move(*source.front().second));
    source.pop_front();
    ++counter;
  }
  return out;
}

}  // namespace tovil_core
