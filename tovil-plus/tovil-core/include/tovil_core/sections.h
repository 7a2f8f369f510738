// Section ranges of a law dictionary image, the names of its section kinds,
// and the preparation cache entries an incremental parse hands over.
//
//   auto ranges = tovil_core::collect_section_ranges(entries);
//   tovil_core::sort_section_ranges(ranges);
//   if (auto kind = tovil_core::find_section_overlap(ranges)) fail(*kind);
//
// Thread safety: pure functions; the shared slice is immutable.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tovil_core/orderings.h"

namespace tovil_core {

// One ranges per entry of non-zero length, in directory order. Entries have
// `offset`, `length` and `kind`; the caller validated offset + length.
template <class Entry>
std::vector<SectionRange> collect_section_ranges(const std::vector<Entry>& entries) {
  std::vector<SectionRange> out;
  for (const Entry& e : entries) {
    if (e.length == 0) continue;
    if (out.empty()) out.reserve(4);
    out.push_back(SectionRange{e.offset, e.offset + e.length, static_cast<uint32_t>(e.kind)});
  }
  return out;
}

// On ranges sorted by start: the kind of the first range that starts before
// the end of the one before it. Touching ranges pass.
std::optional<uint32_t> find_section_overlap(const std::vector<SectionRange>& sorted);

// The validated directory as a shared, immutable sequence.
template <class T>
std::shared_ptr<const std::vector<T>> vec_into_shared_slice(std::vector<T> entries) {
  entries.shrink_to_fit();
  return std::make_shared<const std::vector<T>>(std::move(entries));
}

// Metadata .. NamePostings for 1..12; none for any other number.
std::optional<std::string_view> section_kind_name(uint32_t kind);
// "failed to mmap dictionary: " + the operating system's text.
std::string mmap_failure_text(std::string_view os_error);

struct PreparationEntry {
  std::vector<uint8_t> bytes;
  std::array<uint8_t, 16> value{};
};

// Source of (paragraph position, entry) pairs in paragraph order; the front
// pair may have been looked at already. An absent entry is a pair that
// yields none.
using PreparationSource = std::deque<std::pair<uint64_t, std::optional<PreparationEntry>>>;

inline constexpr std::string_view kMissingPreparationEntries =
    "new paragraphs must provide preparation cache entries";

// Takes the next `count` entries, each at the position equal to `counter`
// (which grows by one per entry). An error text when the source runs dry,
// yields no entry, or is out of step with the counter.
std::variant<std::vector<PreparationEntry>, std::string> collect_preparation_entries(uint64_t count,
                                                                                    PreparationSource& source,
                                                                                    uint64_t& counter);

}  // namespace tovil_core
