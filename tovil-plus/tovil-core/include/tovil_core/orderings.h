// The orders the law-link engine puts its lists in. Each is a key, a
// direction and whether equal keys keep their order.
//
//   tovil_core::stable_sort_links(links);              // by offset, stable
//   tovil_core::sort_by_name_char_len(definitions);    // longer names first
//
// Thread safety: each sort works on a list its caller holds alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "tovil_core/link.h"

namespace tovil_core {

// Three-way: negative when a comes first. More characters first; equal
// counts in code-point (byte-wise UTF-8) order.
int cmp_by_name_char_len(std::string_view a, std::string_view b);

// References to records with a `ryaku_nm` text, stable.
template <class T>
void sort_by_name_char_len(std::vector<const T*>& refs) {
  std::stable_sort(refs.begin(), refs.end(),
                   [](const T* a, const T* b) { return cmp_by_name_char_len(a->ryaku_nm, b->ryaku_nm) < 0; });
}

// By offset, smallest first; equal offsets keep their order.
void stable_sort_links(std::vector<Link>& links);

struct FirstCharPair {
  uint32_t code_point = 0;
  uint32_t index = 0;
  bool operator==(const FirstCharPair&) const = default;
};
// By code point, stable (indices of one character stay ascending).
void sort_first_char_pairs(std::vector<FirstCharPair>& pairs);

// Entries keyed by a unique character, smallest first.
template <class T>
void sort_u32_keyed_records(std::vector<std::pair<uint32_t, T>>& entries) {
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

struct SectionRange {
  uint64_t start = 0;
  uint64_t end = 0;
  uint32_t kind = 0;
  bool operator==(const SectionRange&) const = default;
};
// By start, smallest first.
void sort_section_ranges(std::vector<SectionRange>& ranges);

}  // namespace tovil_core
