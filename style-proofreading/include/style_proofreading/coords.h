// Coordinates of style findings: the add-in's paragraph lists, the indexes
// that pair document paragraphs with them, and the mapping of a range of the
// checked text to the offsets the add-in selects.
//
// Everything counts UTF-16 code units in unsigned 32 bits. The indexes
// belong to one request and are used from one thread; their cursors only
// move forward. Pointers returned by the lookups stay valid while the index
// lives.
//
//   auto virtual_index = style_proofreading::build_virtual_paragraph_index(virtual_paragraphs);
//   if (auto found = style_proofreading::find_virtual_paragraph(virtual_index, para_id, text))
//     use(found->index, *found->paragraph);
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ooxml_parser/document.h"

namespace style_proofreading {

struct VirtualParagraph {
  std::string revision_applied_text;
  std::optional<uint32_t> para_id;
  uint32_t start = 0;
  uint32_t end = 0;
};

struct RuntimeTextRange {
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const RuntimeTextRange&) const = default;
};

struct RuntimeParagraph {
  std::string target;
  std::string text;
  std::vector<RuntimeTextRange> text_ranges;  // element i: UTF-16 unit i of text
  uint32_t start = 0;
  uint32_t end = 0;
  bool use_runtime_text_ranges = false;
};

struct ParagraphOverride {
  uint32_t para_id = 0;
  uint32_t start = 0;
  uint32_t end = 0;
};

enum class CoordinateMode { Absolute, VirtualParagraph };

// "absolute" or "virtual_paragraph".
std::string_view coordinate_mode_name(CoordinateMode mode);

struct IssueRange {
  std::optional<uint32_t> virtual_paragraph_index;
  uint32_t start = 0;
  uint32_t end = 0;
  CoordinateMode mode = CoordinateMode::Absolute;
  bool operator==(const IssueRange&) const = default;
};

struct VirtualParagraphIndex {
  std::vector<uint32_t> entries;  // positions, stably sorted by start
  std::unordered_map<uint32_t, std::deque<uint32_t>> queues;  // non-zero para_id -> positions
  std::vector<VirtualParagraph> by_position;  // request order
  size_t text_cursor = 0;  // into entries
};

struct RuntimeParagraphIndex {
  std::map<std::string, std::vector<RuntimeParagraph>, std::less<>> groups;
  std::map<std::string, size_t, std::less<>> cursors;
};

struct VirtualMatch {
  uint32_t index = 0;  // position in the request's list
  const VirtualParagraph* paragraph = nullptr;
};

// CRs removed anywhere, then trailing U+0007 removed.
std::string normalize_for_matching(std::string_view text);
bool texts_match(std::string_view a, std::string_view b);

VirtualParagraphIndex build_virtual_paragraph_index(std::vector<VirtualParagraph> paragraphs);

// By a non-zero para_id's queue first, else by equal normalized text from the
// text cursor on.
std::optional<VirtualMatch> find_virtual_paragraph(VirtualParagraphIndex& index, std::optional<uint32_t> para_id,
                                                   std::string_view text);

// Leaves out entries with a blank target or end <= start.
RuntimeParagraphIndex build_runtime_paragraph_index(std::vector<RuntimeParagraph> paragraphs);

// The next entry of exactly `target`, from its cursor on, whose normalized
// text contains the normalized text.
const RuntimeParagraph* find_runtime_paragraph(RuntimeParagraphIndex& index, std::string_view target,
                                               std::string_view text);

// Later overrides of one para_id replace earlier ones.
void apply_paragraph_overrides(std::vector<ooxml_parser::Paragraph>& paragraphs,
                               std::span<const ParagraphOverride> overrides);

// Offsets in the text without hidden runs -> offsets in the paragraph with them.
std::pair<uint32_t, uint32_t> skip_hidden_ranges(std::span<const ooxml_parser::TextRange> hidden_ranges,
                                                 uint32_t start, uint32_t end);

// The part of `ranges` that belongs to `working` when it lies inside
// `reference` at a positive offset; otherwise `ranges` itself.
std::span<const RuntimeTextRange> slice_runtime_ranges(std::string_view reference, std::string_view working,
                                                       std::span<const RuntimeTextRange> ranges);

// What map_issue_range needs of one paragraph check.
struct RangeMapping {
  bool use_runtime_text_ranges = false;
  std::span<const RuntimeTextRange> runtime_ranges;  // already sliced
  bool virtual_mode = false;
  uint32_t virtual_paragraph_index = 0;
  const ooxml_parser::Paragraph* paragraph = nullptr;  // the checked paragraph
  uint32_t working_length = 0;
};

// Largest signed 32-bit value: "to the end of the virtual paragraph".
inline constexpr uint32_t kVirtualTextEnd = 2147483647u;

// REQUIRES: start < end <= mapping.working_length; mapping.paragraph set.
// Nothing when the range is dropped (empty, reversed, outside).
std::optional<IssueRange> map_issue_range(uint32_t start, uint32_t end, const RangeMapping& mapping,
                                          bool to_text_end);

}  // namespace style_proofreading
