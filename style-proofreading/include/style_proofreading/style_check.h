// The paragraph style check: fonts, sizes and character formatting of each
// run against the expected settings of the paragraph's area.
//
// Synchronous and infallible: the functions only append StyleIssue values.
// The issue list and the two indexes belong to one request on one thread.
// Call the check functions in document order, then finalize_issues once.
//
//   std::vector<StyleIssue> issues;
//   for (const auto& p : document.paragraphs)
//     style_proofreading::check_document_paragraph(p, settings, virtual_index, runtime_index, issues);
//   issues = style_proofreading::finalize_issues(std::move(issues));
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml_parser/document.h"
#include "style_proofreading/coords.h"
#include "style_proofreading/style_settings.h"

namespace style_proofreading {

struct StyleIssue {
  std::string id;  // target:kind:font_script:start:end
  std::string kind;
  std::string font_script;  // "japanese", "alphaNumeric" or ""
  std::string target;
  std::string target_label;
  std::string text;
  std::string actual;
  std::string expected;
  std::optional<std::string> expected_font_name;
  std::optional<float> expected_font_size;
  uint32_t start = 0;
  uint32_t end = 0;
  std::optional<uint32_t> fix_start;
  std::optional<uint32_t> fix_end;
  uint32_t paragraph_start = 0;
  uint32_t paragraph_end = 0;
  CoordinateMode coordinate_mode = CoordinateMode::Absolute;
  std::optional<uint32_t> virtual_paragraph_index;
  bool operator==(const StyleIssue&) const = default;
};

// Borrowed views; everything must outlive the call.
struct ParagraphCheckInput {
  std::optional<VirtualMatch> virtual_paragraph;
  std::optional<std::string_view> target;  // absent: "table" or "body" by with_in_table
  std::span<const ooxml_parser::Run> runs;
  std::span<const RuntimeTextRange> runtime_text_ranges;
  std::string_view run_text;  // the runs' texts joined
  const ooxml_parser::Paragraph* paragraph = nullptr;  // REQUIRES: set
  const StyleProofreadingSettings* settings = nullptr;  // REQUIRES: set
  bool paragraph_shading = false;
  bool use_runtime_text_ranges = false;
};

void check_paragraph_style(const ParagraphCheckInput& input, std::vector<StyleIssue>& issues);

// A body or table paragraph of the document (not a note paragraph).
void check_document_paragraph(const ooxml_parser::Paragraph& paragraph, const StyleProofreadingSettings& settings,
                              VirtualParagraphIndex& virtual_index, RuntimeParagraphIndex& runtime_index,
                              std::vector<StyleIssue>& issues);

void check_consumed_paragraph(const ooxml_parser::ConsumedParagraph& paragraph,
                              const StyleProofreadingSettings& settings, VirtualParagraphIndex& virtual_index,
                              RuntimeParagraphIndex& runtime_index, std::vector<StyleIssue>& issues);

// The stand-in paragraph for a note paragraph that the add-in sent.
ooxml_parser::Paragraph paragraph_from_runtime(const RuntimeParagraph& runtime);

void push_format_issue(std::string_view kind, const IssueRange& range, uint32_t paragraph_start,
                       uint32_t paragraph_end, std::string_view target, std::string_view text, std::string_view actual,
                       std::string_view expected, std::vector<StyleIssue>& issues);

// CRs dropped, TAB and LF as spaces, at most 40 UTF-16 units.
std::string snippet_text(std::string_view text);
// NFKC, trimmed, one leading '@' removed; empty for a blank name.
std::string normalize_font_name(std::string_view name);
// Two decimals at most, trailing zeros and point removed: 10.5, 12, 10.25.
std::string format_font_size(float size);

// Orders the issues, merges adjacent equal findings and orders the result.
std::vector<StyleIssue> finalize_issues(std::vector<StyleIssue> issues);

}  // namespace style_proofreading
