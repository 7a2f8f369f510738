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
//   std::string reply = kovo::json::write_api_response(numbering_matcher::find_numberings_body(*request));
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/body.h"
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

struct FindNumberingsResponse {
  std::vector<ParagraphNumberingResult> paragraphs;
};
struct ResolveNumberingReferencesResponse {
  std::vector<ReferenceResolution> anchors;
};
struct PlanReferenceRenumberingResponse {
  std::vector<ReferenceRenumberPlan> plans;
};
using FindNumberingsReply = kovo::json::ApiResponseOf<FindNumberingsResponse>;
using ResolveNumberingReferencesReply = kovo::json::ApiResponseOf<ResolveNumberingReferencesResponse>;
using PlanReferenceRenumberingReply = kovo::json::ApiResponseOf<PlanReferenceRenumberingResponse>;

}  // namespace numbering_matcher

// NumType is read in more forms than a plain unit enumeration: a string, or
// an object with one variant key whose value is null or {}.
template <>
struct kovo::json::Codec<numbering_matcher::NumType> {
  static bool decode(Reader& r, numbering_matcher::NumType& out);
  static void encode(Writer& w, numbering_matcher::NumType v);
};

// The anchors of the resolve and renumbering requests are objects only, with
// keys in two groups: the range keys are read as they come; every other key
// is kept as it stands until the closing brace, and then the base keys are
// read from what was kept, in the order they came (a repeat is a duplicate,
// keys of neither group are dropped) and the required ones are checked. An
// error of that second step names the anchor itself, without a key, at the
// end of its closing brace.
template <>
struct kovo::json::Codec<numbering_matcher::ReferenceAnchorRequest> {
  static bool decode(Reader& r, numbering_matcher::ReferenceAnchorRequest& out);
  static void encode(Writer& w, const numbering_matcher::ReferenceAnchorRequest& v);
};
template <>
struct kovo::json::Codec<numbering_matcher::ReferenceRenumberRangeAnchor> {
  static bool decode(Reader& r, numbering_matcher::ReferenceRenumberRangeAnchor& out);
  static void encode(Writer& w, const numbering_matcher::ReferenceRenumberRangeAnchor& v);
};

namespace numbering_matcher {

using kovo::json::EnumTable;
using kovo::json::Record;
using kovo::json::Tag;

const EnumTable<NumberingLocale>& json_enum(Tag<NumberingLocale>);
const EnumTable<ResolutionPolicy>& json_enum(Tag<ResolutionPolicy>);
const EnumTable<ReferenceKind>& json_enum(Tag<ReferenceKind>);
const EnumTable<ClassificationConfidence>& json_enum(Tag<ClassificationConfidence>);
const EnumTable<RenumberReason>& json_enum(Tag<RenumberReason>);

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
const Record<ReferenceResolution>& json_record(Tag<ReferenceResolution>);
const Record<ResolveNumberingReferencesRequest>& json_record(Tag<ResolveNumberingReferencesRequest>);
const Record<ReferenceRenumberParagraph>& json_record(Tag<ReferenceRenumberParagraph>);
const Record<PlanReferenceRenumberingRequest>& json_record(Tag<PlanReferenceRenumberingRequest>);
const Record<ReferenceRenumberPlan>& json_record(Tag<ReferenceRenumberPlan>);
const Record<FindNumberingsResponse>& json_record(Tag<FindNumberingsResponse>);
const Record<ResolveNumberingReferencesResponse>& json_record(Tag<ResolveNumberingReferencesResponse>);
const Record<PlanReferenceRenumberingResponse>& json_record(Tag<PlanReferenceRenumberingResponse>);

// The reply of a route whose work failed: "task panicked: " and the
// runtime's description of the failure.
template <class R>
kovo::json::ApiResponseOf<R> task_panicked_reply(std::string_view description) {
  return kovo::json::ApiResponseOf<R>{"error", std::nullopt, "task panicked: " + std::string(description)};
}

// Route bodies: run the operation and give the whole reply. An exception
// from inside the work propagates to the caller, which reports it with
// task_panicked_reply. `cancel` is polled between paragraphs or anchors; when
// it stops the work the reply is an error naming the cancellation.
FindNumberingsReply find_numberings_body(const FindNumberingsRequest& request, const std::atomic<bool>* cancel = nullptr);
ResolveNumberingReferencesReply resolve_numbering_references_body(const ResolveNumberingReferencesRequest& request,
                                                                  const std::atomic<bool>* cancel = nullptr);
PlanReferenceRenumberingReply plan_reference_renumbering_body(const PlanReferenceRenumberingRequest& request);

}  // namespace numbering_matcher
