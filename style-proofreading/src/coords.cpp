/*
 * Matches paragraphs from the checker to two other paragraph lists and turns UTF-16 offsets within
 * a paragraph's working text into reported ranges. Both indexes are built once and then queried
 * paragraph by paragraph. Each query uses up its match, either by popping a per-id queue or by
 * moving a forward cursor, so queries must come in document order. map_issue_range produces
 * runtime, virtual-paragraph or absolute coordinates, depending on the RangeMapping the caller
 * fills in.
 */
#include "style_proofreading/coords.h"

#include <algorithm>
#include <unordered_map>

#include "kovo_unicode/utf.h"
#include "utf16_text.h"

namespace style_proofreading {

std::string_view coordinate_mode_name(CoordinateMode mode) {
  return mode == CoordinateMode::Absolute ? "absolute" : "virtual_paragraph";
}

// Drops every carriage return, then strips any trailing 0x07 characters, so a text ending in CR
// and 0x07 matches the same text without them.
std::string normalize_for_matching(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r') out.push_back(c);
  }
  while (!out.empty() && out.back() == '\x07') out.pop_back();
  return out;
}

bool texts_match(std::string_view a, std::string_view b) {
  return normalize_for_matching(a) == normalize_for_matching(b);
}

// Takes ownership of the paragraphs. entries holds their positions ordered by start, with equal
// starts kept in input order. Each nonzero para_id gets a queue of its positions in that same
// order. Matches point into by_position, so it must not be resized afterwards.
VirtualParagraphIndex build_virtual_paragraph_index(std::vector<VirtualParagraph> paragraphs) {
  VirtualParagraphIndex index;
  index.by_position = std::move(paragraphs);
  const uint32_t count = capped_u32(index.by_position.size());
  index.entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) index.entries.push_back(i);
  std::stable_sort(index.entries.begin(), index.entries.end(), [&](uint32_t a, uint32_t b) {
    return index.by_position[a].start < index.by_position[b].start;
  });
  for (uint32_t position : index.entries) {
    const auto& para_id = index.by_position[position].para_id;
    if (para_id && *para_id != 0) index.queues[*para_id].push_back(position);
  }
  return index;
}

std::optional<VirtualMatch> find_virtual_paragraph(VirtualParagraphIndex& index, std::optional<uint32_t> para_id,
                                                   std::string_view text) {
  // An id hit wins and is used up, so a second paragraph with the same id takes the next queued
  // position. An id of zero, or an empty queue, falls through to text matching.
  if (para_id && *para_id != 0) {
    auto queue = index.queues.find(*para_id);
    if (queue != index.queues.end() && !queue->second.empty()) {
      const uint32_t position = queue->second.front();
      queue->second.pop_front();
      return VirtualMatch{position, &index.by_position[position]};
    }
  }
  const std::string wanted = normalize_for_matching(text);
  if (wanted.empty()) return std::nullopt;
  // Scans only from text_cursor onward. A hit moves the cursor just past it, so text matching
  // never returns an earlier entry again.
  for (size_t k = index.text_cursor; k < index.entries.size(); ++k) {
    const uint32_t position = index.entries[k];
    if (normalize_for_matching(index.by_position[position].revision_applied_text) == wanted) {
      index.text_cursor = k + 1;
      return VirtualMatch{position, &index.by_position[position]};
    }
  }
  return std::nullopt;
}

RuntimeParagraphIndex build_runtime_paragraph_index(std::vector<RuntimeParagraph> paragraphs) {
  RuntimeParagraphIndex index;
  for (RuntimeParagraph& p : paragraphs) {
    // Blank targets and empty or inverted ranges are dropped. The key is copied because p is moved
    // into its group.
    if (kovo::unicode::is_blank(p.target) || p.end <= p.start) continue;
    std::string target = p.target;
    index.groups[target].push_back(std::move(p));
  }
  return index;
}

const RuntimeParagraph* find_runtime_paragraph(RuntimeParagraphIndex& index, std::string_view target,
                                               std::string_view text) {
  auto group = index.groups.find(target);
  if (group == index.groups.end() || group->second.empty()) return nullptr;
  const std::string wanted = normalize_for_matching(text);
  if (wanted.empty()) return nullptr;
  auto cursor = index.cursors.find(target);
  const size_t from = cursor == index.cursors.end() ? 0 : cursor->second;
  // A hit only needs the runtime text to contain the wanted text, and the search resumes after
  // this target's last hit.
  for (size_t k = from; k < group->second.size(); ++k) {
    if (normalize_for_matching(group->second[k].text).find(wanted) != std::string::npos) {
      index.cursors.insert_or_assign(std::string(target), k + 1);
      return &group->second[k];
    }
  }
  return nullptr;
}

void apply_paragraph_overrides(std::vector<ooxml_parser::Paragraph>& paragraphs,
                               std::span<const ParagraphOverride> overrides) {
  if (overrides.empty()) return;
  std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> by_id;
  for (const ParagraphOverride& o : overrides) by_id.insert_or_assign(o.para_id, std::pair{o.start, o.end});
  for (ooxml_parser::Paragraph& p : paragraphs) {
    if (!p.para_id) continue;
    auto found = by_id.find(static_cast<uint32_t>(*p.para_id));
    if (found == by_id.end()) continue;
    p.start = found->second.first;
    p.end = found->second.second;
  }
}

// Converts visible offsets into offsets in text that still contains the hidden ranges, which are
// applied in start order against the already shifted bounds. With hidden [0,2) and [5,6), visible
// [3,4) first becomes [5,6), then [6,7) because 5 <= 5.
std::pair<uint32_t, uint32_t> skip_hidden_ranges(std::span<const ooxml_parser::TextRange> hidden_ranges,
                                                 uint32_t start, uint32_t end) {
  std::vector<ooxml_parser::TextRange> kept;
  for (const auto& r : hidden_ranges) {
    if (r.end > r.start) kept.push_back(r);
  }
  if (kept.empty()) return {start, end};
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  for (const auto& r : kept) {
    const uint32_t length = r.end - r.start;
    if (r.start <= start) {
      start += length;
      end += length;
    } else if (r.start < end) {
      end += length;
    }
  }
  return {start, end};
}

std::span<const RuntimeTextRange> slice_runtime_ranges(std::string_view reference, std::string_view working,
                                                       std::span<const RuntimeTextRange> ranges) {
  // ranges holds one entry per UTF-16 unit of reference. With reference abcdef and working cde,
  // the result is ranges[2..5). No match, a match at 0, or too few ranges leave the span whole.
  if (working.empty() || working == reference) return ranges;
  const std::u16string ref16 = to_utf16(reference);
  const std::u16string work16 = to_utf16(working);
  const size_t k = std::u16string_view(ref16).find(work16);
  if (k == std::u16string_view::npos || k == 0) return ranges;
  if (k + work16.size() > ranges.size()) return ranges;
  return ranges.subspan(k, work16.size());
}

std::optional<IssueRange> map_issue_range(uint32_t start, uint32_t end, const RangeMapping& mapping,
                                          bool to_text_end) {
  const bool reaches_end = to_text_end && end == mapping.working_length;
  if (mapping.use_runtime_text_ranges) {
    // Requires start < end. reaches_end is not used in this branch.
    if (mapping.runtime_ranges.size() < end) return std::nullopt;
    IssueRange range{std::nullopt, mapping.runtime_ranges[start].start, mapping.runtime_ranges[end - 1].end,
                     CoordinateMode::Absolute};
    if (range.end <= range.start) return std::nullopt;
    return range;
  }
  if (mapping.virtual_mode) {
    return IssueRange{mapping.virtual_paragraph_index, start, reaches_end ? kVirtualTextEnd : end,
                      CoordinateMode::VirtualParagraph};
  }
  // The absolute branch needs mapping.paragraph. reaches_end lets the text's last run extend to
  // the paragraph end.
  const ooxml_parser::Paragraph& p = *mapping.paragraph;
  const auto [hs, he] = skip_hidden_ranges(p.hidden_ranges, start, end);
  IssueRange range{std::nullopt, p.start + hs, reaches_end ? p.end : p.start + he, CoordinateMode::Absolute};
  if (range.end <= range.start || range.end > p.end) return std::nullopt;
  return range;
}

}  // namespace style_proofreading
