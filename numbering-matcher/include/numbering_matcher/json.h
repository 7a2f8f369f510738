// The JSON forms of the numbering records and of the requests and replies of
// POST "/find-numberings", "/resolve-numbering-references" and
// "/plan-reference-renumbering", with the route bodies that turn a decoded
// request into the reply body.
//
// Thread safety: the tables are immutable after first use; the functions
// keep no shared state.
//
// Use:
//   auto request = kovo::json::decode<numbering_matcher::FindNumberingsRequest>(body);
//   if (!request) return reject(request.error());
//   std::string reply = numbering_matcher::find_numberings_reply(*request);
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/record.h"
#include "numbering_matcher/find.h"
#include "numbering_matcher/records.h"
#include "numbering_matcher/renumber.h"
#include "numbering_matcher/resolver.h"

namespace numbering_matcher {

struct FindNumberingsRequest {
  NumberingLocale locale = NumberingLocale::automatic;
  ResolutionPolicy resolution_policy = ResolutionPolicy::legacy;
  std::optional<DocumentContext> document_context;
  bool include_classifications = false;
  std::vector<ParagraphRequest> paragraphs;
};

struct ResolveNumberingReferencesRequest {
  std::vector<ResolverParagraph> paragraphs;
  std::vector<ReferenceAnchorRequest> anchors;
};

struct PlanReferenceRenumberingRequest {
  std::vector<ReferenceRenumberParagraph> paragraphs;
  std::vector<ReferenceRenumberRangeAnchor> anchors;
};

using kovo::json::EnumTable;
using kovo::json::Record;
using kovo::json::Tag;

const EnumTable<NumType>& json_enum(Tag<NumType>);
const EnumTable<NumberingLocale>& json_enum(Tag<NumberingLocale>);
const EnumTable<ResolutionPolicy>& json_enum(Tag<ResolutionPolicy>);
const EnumTable<ReferenceKind>& json_enum(Tag<ReferenceKind>);
const EnumTable<ClassificationConfidence>& json_enum(Tag<ClassificationConfidence>);

const Record<NumberingElement>& json_record(Tag<NumberingElement>);
const Record<NumberingBranch>& json_record(Tag<NumberingBranch>);
const Record<Numbering>& json_record(Tag<Numbering>);
const Record<AnchorTextInformationElement>& json_record(Tag<AnchorTextInformationElement>);
const Record<AnchorTextInformation>& json_record(Tag<AnchorTextInformation>);
const Record<OffsetRange>& json_record(Tag<OffsetRange>);
const Record<NumberingHit>& json_record(Tag<NumberingHit>);
const Record<ReferenceClassification>& json_record(Tag<ReferenceClassification>);
const Record<ClassifiedHit>& json_record(Tag<ClassifiedHit>);
const Record<DocumentContext>& json_record(Tag<DocumentContext>);
const Record<ParagraphRequest>& json_record(Tag<ParagraphRequest>);
const Record<ParagraphNumberingResult>& json_record(Tag<ParagraphNumberingResult>);
const Record<FindNumberingsRequest>& json_record(Tag<FindNumberingsRequest>);
const Record<ResolverParagraph>& json_record(Tag<ResolverParagraph>);
const Record<ReferenceAnchorRequest>& json_record(Tag<ReferenceAnchorRequest>);
const Record<ReferenceResolution>& json_record(Tag<ReferenceResolution>);
const Record<ResolveNumberingReferencesRequest>& json_record(Tag<ResolveNumberingReferencesRequest>);
const Record<ReferenceRenumberParagraph>& json_record(Tag<ReferenceRenumberParagraph>);
const Record<ReferenceRenumberRangeAnchor>& json_record(Tag<ReferenceRenumberRangeAnchor>);
const Record<PlanReferenceRenumberingRequest>& json_record(Tag<PlanReferenceRenumberingRequest>);

// Reply envelopes: {"status":"success","result":…} and {"status":"error","message":…}.
std::string success_reply(std::string_view result_json);
std::string error_reply(std::string_view message);

// Route bodies: run the operation and write the whole reply. An exception
// from inside the work propagates to the caller, which reports it as the
// "task panicked: " error reply. `cancel` is polled between paragraphs or
// anchors; when it stops the work the reply is an error naming the
// cancellation.
std::string find_numberings_reply(const FindNumberingsRequest& request, const std::atomic<bool>* cancel = nullptr);
std::string resolve_numbering_references_reply(const ResolveNumberingReferencesRequest& request,
                                               const std::atomic<bool>* cancel = nullptr);
std::string plan_reference_renumbering_reply(const PlanReferenceRenumberingRequest& request);

}  // namespace numbering_matcher
