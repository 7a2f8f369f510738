// Renumbering plans: for each reference whose target paragraph was
// renumbered, the text that should replace it. Pure functions; thread safe.
//
// Use:
//   auto plans = numbering_matcher::plan_reference_renumbering(paragraphs, anchors);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numbering_matcher/records.h"

namespace numbering_matcher {

// The planner's view of a paragraph: a string id, an optional numeric para_id and text
// fingerprint, start and end, and its numbering when it has one.
struct ReferenceRenumberParagraph {
  std::string id;
  std::optional<int32_t> para_id;
  int32_t start = 0;
  int32_t end = 0;
  std::optional<Numbering> numbering;
  std::optional<std::string> text_fingerprint;
};

// The target_* fields identify the paragraph a reference points to. The target_end_* fields, with
// end_numbering, do the same for the far end of a range. Both use the same three keys: string id,
// numeric para_id and text fingerprint.
struct ReferenceRenumberRangeAnchor {
  std::string id;
  std::string current_text;
  std::string previous_detected_text;
  Numbering numbering;
  AnchorTextInformation info;
  std::optional<std::string> target_paragraph_id;
  std::optional<int32_t> target_para_id;
  std::optional<std::string> target_text_fingerprint;
  std::optional<Numbering> end_numbering;
  std::optional<std::string> target_end_paragraph_id;
  std::optional<int32_t> target_end_para_id;
  std::optional<std::string> target_end_text_fingerprint;
};

// There is only one enumerator, so every plan carries target_numbering_changed.
enum class RenumberReason : uint8_t { target_numbering_changed };

// A plan names the reference by id and gives its replacement_text, the target's numbering and, for
// a range, the numbering of the range end.
struct ReferenceRenumberPlan {
  std::string id;
  std::string replacement_text;
  std::string target_paragraph_id;
  Numbering target_numbering;
  std::optional<std::string> target_end_paragraph_id;
  std::optional<Numbering> target_end_numbering;
  RenumberReason reason = RenumberReason::target_numbering_changed;
};

std::vector<ReferenceRenumberPlan> plan_reference_renumbering(
    const std::vector<ReferenceRenumberParagraph>& paragraphs, const std::vector<ReferenceRenumberRangeAnchor>& anchors);

// An empty result means these words yielded no rewritten text.
std::optional<std::string> rewrite_reference_text(std::string_view text, const AnchorTextInformation& info,
                                                  const Numbering& target);
std::optional<std::string> branch_suffix(const NumberingElement& branch, NumType kind);
// Either fingerprint may be absent.
bool fingerprints_match(const std::optional<std::string>& a, const std::optional<std::string>& b);

}  // namespace numbering_matcher
