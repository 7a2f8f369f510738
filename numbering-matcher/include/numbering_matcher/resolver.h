// The reference resolver: for each reference anchor of a document, the
// paragraph it points to, the end of a range and the span of paragraphs to
// show. One read-only index is built per request; anchors are resolved
// independently.
//
// Ownership: ResolverIndex borrows the paragraph list, which must outlive it.
// Results own copies of their ids and numberings.
// Thread safety: a built index is read-only; resolve_* may run on many
// threads at once over the same paragraphs and index.
//
// Use:
//   auto index = numbering_matcher::build_resolver_index(paragraphs);
//   auto results = numbering_matcher::resolve_all(paragraphs, index, anchors, &cancel);
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "numbering_matcher/records.h"
#include "numbering_matcher/unit_key.h"

namespace numbering_matcher {

struct ResolverParagraph {
  std::string id;
  int32_t start = 0;
  int32_t end = 0;
  std::optional<Numbering> numbering;
};

struct ReferenceAnchorRequest {
  std::string id;
  Numbering numbering;
  int32_t paragraph_start = 0;
  std::optional<Numbering> end_numbering;
  std::optional<std::string> target_paragraph_id;
  std::optional<std::string> target_end_paragraph_id;
  std::optional<std::string> relative_jou_prefix;
  std::optional<uint64_t> relative_jou_count;
};

struct ReferenceResolution {
  std::string id;
  std::optional<std::string> target_paragraph_id;
  std::optional<Numbering> target_numbering;
  std::optional<std::size_t> target_index;
  std::optional<std::string> target_end_paragraph_id;
  std::optional<Numbering> target_end_numbering;
  std::optional<std::size_t> target_end_index;
  std::optional<std::size_t> popover_start_index;
  std::optional<std::size_t> popover_end_index;
  bool operator==(const ReferenceResolution&) const = default;
};

struct ArticleEntry {
  UnitKey key;
  const NumberingBranch* jou = nullptr;
  std::size_t position = 0;
  int32_t start = 0;
};

struct ResolverIndex {
  std::vector<ArticleEntry> entries;
  std::vector<std::size_t> boundaries;
  std::vector<int32_t> boundary_starts;
  bool boundaries_sorted = true;
  std::unordered_map<std::string, std::size_t> positions_by_id;
  std::unordered_map<int32_t, std::vector<std::size_t>> entries_by_number;
  std::unordered_map<int32_t, std::vector<std::size_t>> positions_by_number;

  // Index into `entries` of the entry at paragraph position p.
  std::optional<std::size_t> entry_at(std::size_t p) const;
  // Boundary index of the current article of an anchor.
  std::optional<std::size_t> current_article(int32_t paragraph_start) const;
};

ResolverIndex build_resolver_index(const std::vector<ResolverParagraph>& paragraphs);
ReferenceResolution resolve_target(const std::vector<ResolverParagraph>& paragraphs, const ResolverIndex& index,
                                   const ReferenceAnchorRequest& anchor);
ReferenceResolution resolve_reference(const std::vector<ResolverParagraph>& paragraphs, const ResolverIndex& index,
                                      const ReferenceAnchorRequest& anchor);
ReferenceResolution resolve_references(const std::vector<ResolverParagraph>& paragraphs, const ResolverIndex& index,
                                       const ReferenceAnchorRequest& anchor);

// Resolves every anchor on the data-parallel pool, results in anchor order.
// `cancel` (optional) is polled between anchors; when it is set the function
// stops early and returns std::nullopt.
std::optional<std::vector<ReferenceResolution>> resolve_all(const std::vector<ResolverParagraph>& paragraphs,
                                                            const std::vector<ReferenceAnchorRequest>& anchors,
                                                            const std::atomic<bool>* cancel = nullptr);

}  // namespace numbering_matcher
