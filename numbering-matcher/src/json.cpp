#include "numbering_matcher/json.h"


namespace {

constexpr std::pair<std::string_view, numbering_matcher::NumType> kNumTypes[] = {
    {"HankakuNum", numbering_matcher::NumType::HankakuNum},
    {"ZenkakuNum", numbering_matcher::NumType::ZenkakuNum},
    {"Kanji", numbering_matcher::NumType::Kanji}};

}  // namespace

bool kovo::json::Codec<numbering_matcher::NumType>::decode(Reader& r, numbering_matcher::NumType& out) {
  static const std::vector<std::string_view> names = {"HankakuNum", "ZenkakuNum", "Kanji"};
  auto lookup = [&](std::string_view name) {
    for (const auto& [text, value] : kNumTypes) {
      if (text == name) {
        out = value;
        return true;
      }
    }
    return r.fail_unknown_variant(name, names);
  };
  std::string scratch;
  int c = r.peek();
  if (c == '"') {
    std::string_view name;
    return r.read_string_view(name, scratch) && lookup(name);
  }
  if (c != '{') return r.fail_invalid_type_here("string or map");
  if (!r.enter_object()) return false;
  std::string_view key;
  bool more = false;
  if (!r.object_next_key(true, key, more)) return false;
  if (!more) return r.fail_invalid_value_text("map", "map with a single key");
  if (!lookup(key) || !r.object_colon()) return false;
  if (r.peek() == '{') {
    if (!r.enter_object()) return false;
    std::string_view inner;
    bool inner_more = false;
    if (!r.object_next_key(true, inner, inner_more)) return false;
    if (inner_more) return r.fail_invalid_type_here("unit");
    if (!r.leave_object()) return false;
  } else if (!r.read_null("unit")) {
    return false;
  }
  if (!r.object_next_key(false, key, more)) return false;
  if (more) return r.fail_invalid_value_text("map", "map with a single key");
  return r.leave_object();
}

void kovo::json::Codec<numbering_matcher::NumType>::encode(Writer& w, numbering_matcher::NumType v) {
  w.string(numbering_matcher::num_type_name(v));
}

namespace numbering_matcher {

using kovo::json::field;

const EnumTable<NumberingLocale>& json_enum(Tag<NumberingLocale>) {
  static const EnumTable<NumberingLocale> t{
      "NumberingLocale",
      {{"ja", NumberingLocale::ja}, {"en", NumberingLocale::en}, {"auto", NumberingLocale::automatic}}};
  return t;
}

const EnumTable<ResolutionPolicy>& json_enum(Tag<ResolutionPolicy>) {
  static const EnumTable<ResolutionPolicy> t{
      "ResolutionPolicy", {{"legacy", ResolutionPolicy::legacy}, {"strict", ResolutionPolicy::strict}}};
  return t;
}

const EnumTable<ReferenceKind>& json_enum(Tag<ReferenceKind>) {
  static const EnumTable<ReferenceKind> t{"ReferenceKind",
                                          {{"internal_reference", ReferenceKind::internal_reference},
                                           {"external_law", ReferenceKind::external_law},
                                           {"external_ordinance", ReferenceKind::external_ordinance},
                                           {"external_document", ReferenceKind::external_document},
                                           {"address", ReferenceKind::address},
                                           {"form_or_attachment", ReferenceKind::form_or_attachment},
                                           {"schedule_scoped", ReferenceKind::schedule_scoped},
                                           {"ambiguous", ReferenceKind::ambiguous}}};
  return t;
}

const EnumTable<ClassificationConfidence>& json_enum(Tag<ClassificationConfidence>) {
  static const EnumTable<ClassificationConfidence> t{"ReferenceConfidence",
                                                     {{"high", ClassificationConfidence::high},
                                                      {"medium", ClassificationConfidence::medium},
                                                      {"low", ClassificationConfidence::low}}};
  return t;
}

const Record<NumberingElement>& json_record(Tag<NumberingElement>) {
  static const Record<NumberingElement> r("NumberingElement", {
                                                                  field<&NumberingElement::text>("text"),
                                                                  field<&NumberingElement::num>("num"),
                                                              });
  return r;
}

const Record<NumberingBranch>& json_record(Tag<NumberingBranch>) {
  static const Record<NumberingBranch> r("NumberingBranch", {
                                                                field<&NumberingBranch::number>("number"),
                                                                field<&NumberingBranch::branch>("branch").defaulted(),
                                                                field<&NumberingBranch::is_jou>("is_jou").defaulted(),
                                                            });
  return r;
}

const Record<Numbering>& json_record(Tag<Numbering>) {
  static const Record<Numbering> r("Numbering", {
                                                    field<&Numbering::jou>("jou").defaulted(),
                                                    field<&Numbering::kou>("kou").defaulted(),
                                                    field<&Numbering::gou>("gou").defaulted(),
                                                });
  return r;
}

const Record<AnchorTextInformationElement>& json_record(Tag<AnchorTextInformationElement>) {
  static const Record<AnchorTextInformationElement> r(
      "AnchorTextInformationElement", {
                                          field<&AnchorTextInformationElement::prefix>("prefix"),
                                          field<&AnchorTextInformationElement::num_type>("num_type"),
                                          field<&AnchorTextInformationElement::branch_num_type>("branch_num_type"),
                                      });
  return r;
}

const Record<AnchorTextInformation>& json_record(Tag<AnchorTextInformation>) {
  static const Record<AnchorTextInformation> r("AnchorTextInformation",
                                               {
                                                   field<&AnchorTextInformation::jou>("jou").defaulted(),
                                                   field<&AnchorTextInformation::kou>("kou").defaulted(),
                                                   field<&AnchorTextInformation::gou>("gou").defaulted(),
                                               });
  return r;
}

const Record<OffsetRange>& json_record(Tag<OffsetRange>) {
  static const Record<OffsetRange> r("NumberingRange", {
                                                           field<&OffsetRange::start>("start"),
                                                           field<&OffsetRange::end>("end"),
                                                       });
  return r;
}

const Record<NumberingHit>& json_record(Tag<NumberingHit>) {
  static const Record<NumberingHit> r("NumberingHit", {
                                                          field<&NumberingHit::numbering>("numbering"),
                                                          field<&NumberingHit::end_numbering>("end_numbering").defaulted(),
                                                          field<&NumberingHit::info>("info"),
                                                          field<&NumberingHit::range>("range"),
                                                      });
  return r;
}

const Record<ReferenceClassification>& json_record(Tag<ReferenceClassification>) {
  static const Record<ReferenceClassification> r(
      "ReferenceClassification", {
                                     field<&ReferenceClassification::kind>("kind"),
                                     field<&ReferenceClassification::confidence>("confidence"),
                                     field<&ReferenceClassification::reason>("reason"),
                                     field<&ReferenceClassification::evidence_range>("evidence_range"),
                                 });
  return r;
}

const Record<ClassifiedHit>& json_record(Tag<ClassifiedHit>) {
  static const Record<ClassifiedHit> r("ClassifiedNumberingHit",
                                       {
                                           field<&ClassifiedHit::hit>("hit"),
                                           field<&ClassifiedHit::classification>("classification"),
                                       });
  return r;
}

const Record<DocumentContext>& json_record(Tag<DocumentContext>) {
  static const Record<DocumentContext> r(
      "DocumentContext", {
                             field<&DocumentContext::self_reference_terms>("self_reference_terms").defaulted(),
                             field<&DocumentContext::numbered_appendix_prefixes>("numbered_appendix_prefixes").defaulted(),
                             field<&DocumentContext::bare_appendix_prefixes>("bare_appendix_prefixes").defaulted(),
                         });
  return r;
}

const Record<ParagraphRequest>& json_record(Tag<ParagraphRequest>) {
  static const Record<ParagraphRequest> r("ParagraphRequest",
                                          {
                                              field<&ParagraphRequest::id>("id"),
                                              field<&ParagraphRequest::text>("text"),
                                              field<&ParagraphRequest::context>("context").defaulted(),
                                              field<&ParagraphRequest::list_label>("list_label").defaulted(),
                                              field<&ParagraphRequest::list_level>("list_level").defaulted(),
                                              field<&ParagraphRequest::list_value>("list_value").defaulted(),
                                              field<&ParagraphRequest::parse_branch>("parse_branch").defaulted(),
                                          });
  return r;
}

const Record<ParagraphNumberingResult>& json_record(Tag<ParagraphNumberingResult>) {
  static const Record<ParagraphNumberingResult> r(
      "ParagraphResponse", {
                               field<&ParagraphNumberingResult::id>("id"),
                               field<&ParagraphNumberingResult::hits>("hits"),
                               field<&ParagraphNumberingResult::classified_hits>("classified_hits").defaulted(),
                               field<&ParagraphNumberingResult::branch>("branch").defaulted(),
                           });
  return r;
}

const Record<FindNumberingsRequest>& json_record(Tag<FindNumberingsRequest>) {
  static const Record<FindNumberingsRequest> r(
      "FindNumberingsRequest", {
                                   field<&FindNumberingsRequest::locale>("locale").defaulted(),
                                   field<&FindNumberingsRequest::resolution_policy>("resolution_policy").defaulted(),
                                   field<&FindNumberingsRequest::document_context>("document_context").defaulted(),
                                   field<&FindNumberingsRequest::include_classifications>("include_classifications")
                                       .defaulted(),
                                   field<&FindNumberingsRequest::paragraphs>("paragraphs"),
                               });
  return r;
}

const Record<ResolverParagraph>& json_record(Tag<ResolverParagraph>) {
  static const Record<ResolverParagraph> r("ResolverParagraph",
                                           {
                                               field<&ResolverParagraph::id>("id"),
                                               field<&ResolverParagraph::start>("start"),
                                               field<&ResolverParagraph::end>("end"),
                                               field<&ResolverParagraph::numbering>("numbering").defaulted(),
                                           });
  return r;
}

const Record<ReferenceAnchorRequest>& json_record(Tag<ReferenceAnchorRequest>) {
  static const Record<ReferenceAnchorRequest> r(
      "ReferenceAnchorRequest",
      {
          field<&ReferenceAnchorRequest::id>("id"),
          field<&ReferenceAnchorRequest::paragraph_start>("paragraph_start"),
          field<&ReferenceAnchorRequest::numbering>("numbering"),
          field<&ReferenceAnchorRequest::target_paragraph_id>("target_paragraph_id").defaulted(),
          field<&ReferenceAnchorRequest::end_numbering>("end_numbering").defaulted(),
          field<&ReferenceAnchorRequest::relative_jou_count>("relative_jou_count").defaulted(),
          field<&ReferenceAnchorRequest::relative_jou_prefix>("relative_jou_prefix").defaulted(),
          field<&ReferenceAnchorRequest::target_end_paragraph_id>("target_end_paragraph_id").defaulted(),
      });
  return r;
}

const Record<ReferenceResolution>& json_record(Tag<ReferenceResolution>) {
  static const Record<ReferenceResolution> r(
      "ResolvedReferenceAnchor",
      {
          field<&ReferenceResolution::id>("id"),
          field<&ReferenceResolution::target_paragraph_id>("target_paragraph_id").defaulted(),
          field<&ReferenceResolution::target_numbering>("target_numbering").defaulted(),
          field<&ReferenceResolution::target_index>("target_index").defaulted(),
          field<&ReferenceResolution::target_end_paragraph_id>("target_end_paragraph_id").defaulted(),
          field<&ReferenceResolution::target_end_numbering>("target_end_numbering").defaulted(),
          field<&ReferenceResolution::target_end_index>("target_end_index").defaulted(),
          field<&ReferenceResolution::popover_start_index>("popover_start_index").defaulted(),
          field<&ReferenceResolution::popover_end_index>("popover_end_index").defaulted(),
      });
  return r;
}

const Record<ResolveNumberingReferencesRequest>& json_record(Tag<ResolveNumberingReferencesRequest>) {
  static const Record<ResolveNumberingReferencesRequest> r(
      "ResolveNumberingReferencesRequest", {
                                               field<&ResolveNumberingReferencesRequest::paragraphs>("paragraphs"),
                                               field<&ResolveNumberingReferencesRequest::anchors>("anchors"),
                                           });
  return r;
}

const Record<ReferenceRenumberParagraph>& json_record(Tag<ReferenceRenumberParagraph>) {
  static const Record<ReferenceRenumberParagraph> r(
      "ReferenceRenumberParagraph",
      {
          field<&ReferenceRenumberParagraph::id>("id"),
          field<&ReferenceRenumberParagraph::para_id>("para_id").defaulted(),
          field<&ReferenceRenumberParagraph::start>("start"),
          field<&ReferenceRenumberParagraph::end>("end"),
          field<&ReferenceRenumberParagraph::text_fingerprint>("text_fingerprint").defaulted(),
          field<&ReferenceRenumberParagraph::numbering>("numbering").defaulted(),
      });
  return r;
}

const Record<ReferenceRenumberRangeAnchor>& json_record(Tag<ReferenceRenumberRangeAnchor>) {
  using A = ReferenceRenumberRangeAnchor;
  static const Record<A> r("ReferenceRenumberRangeAnchor",
                           {
                               field<&A::id>("id"),
                               field<&A::current_text>("current_text"),
                               field<&A::previous_detected_text>("previous_detected_text"),
                               field<&A::numbering>("numbering"),
                               field<&A::info>("info"),
                               field<&A::target_paragraph_id>("target_paragraph_id").defaulted(),
                               field<&A::target_para_id>("target_para_id").defaulted(),
                               field<&A::target_text_fingerprint>("target_text_fingerprint").defaulted(),
                               field<&A::end_numbering>("end_numbering").defaulted(),
                               field<&A::target_end_para_id>("target_end_para_id").defaulted(),
                               field<&A::target_end_paragraph_id>("target_end_paragraph_id").defaulted(),
                               field<&A::target_end_text_fingerprint>("target_end_text_fingerprint").defaulted(),
                           });
  return r;
}

const Record<PlanReferenceRenumberingRequest>& json_record(Tag<PlanReferenceRenumberingRequest>) {
  static const Record<PlanReferenceRenumberingRequest> r(
      "PlanReferenceRenumberingRequest", {
                                             field<&PlanReferenceRenumberingRequest::paragraphs>("paragraphs"),
                                             field<&PlanReferenceRenumberingRequest::anchors>("anchors"),
                                         });
  return r;
}

const EnumTable<RenumberReason>& json_enum(Tag<RenumberReason>) {
  static const EnumTable<RenumberReason> t{"RenumberPlanReason",
                                           {{"target_numbering_changed", RenumberReason::target_numbering_changed}}};
  return t;
}

const Record<ReferenceRenumberPlan>& json_record(Tag<ReferenceRenumberPlan>) {
  using P = ReferenceRenumberPlan;
  static const Record<P> r("ReferenceRenumberPlan",
                           {
                               field<&P::id>("id"),
                               field<&P::replacement_text>("replacement_text"),
                               field<&P::target_paragraph_id>("target_paragraph_id"),
                               field<&P::target_numbering>("target_numbering"),
                               field<&P::target_end_paragraph_id>("target_end_paragraph_id").defaulted(),
                               field<&P::target_end_numbering>("target_end_numbering").defaulted(),
                               field<&P::reason>("reason"),
                           });
  return r;
}

const Record<FindNumberingsResponse>& json_record(Tag<FindNumberingsResponse>) {
  static const Record<FindNumberingsResponse> r("FindNumberingsResponse",
                                                {field<&FindNumberingsResponse::paragraphs>("paragraphs")});
  return r;
}

const Record<ResolveNumberingReferencesResponse>& json_record(Tag<ResolveNumberingReferencesResponse>) {
  static const Record<ResolveNumberingReferencesResponse> r(
      "ResolveNumberingReferencesResponse", {field<&ResolveNumberingReferencesResponse::anchors>("anchors")});
  return r;
}

const Record<PlanReferenceRenumberingResponse>& json_record(Tag<PlanReferenceRenumberingResponse>) {
  static const Record<PlanReferenceRenumberingResponse> r(
      "PlanReferenceRenumberingResponse", {field<&PlanReferenceRenumberingResponse::plans>("plans")});
  return r;
}

namespace {

constexpr std::string_view kCancelled = "the request was cancelled";

template <class R>
kovo::json::ApiResponseOf<R> success(R result) {
  return kovo::json::ApiResponseOf<R>{"success", std::move(result), std::nullopt};
}

template <class R>
kovo::json::ApiResponseOf<R> cancelled() {
  return kovo::json::ApiResponseOf<R>{"error", std::nullopt, std::string(kCancelled)};
}

}  // namespace

FindNumberingsReply find_numberings_body(const FindNumberingsRequest& request, const std::atomic<bool>* cancel) {
  const DocumentContext* document = request.document_context ? &*request.document_context : nullptr;
  auto results = find_numberings(request.paragraphs, request.locale, request.resolution_policy, document,
                                 request.include_classifications, cancel);
  if (!results) return cancelled<FindNumberingsResponse>();
  return success(FindNumberingsResponse{std::move(*results)});
}

ResolveNumberingReferencesReply resolve_numbering_references_body(const ResolveNumberingReferencesRequest& request,
                                                                  const std::atomic<bool>* cancel) {
  auto results = resolve_all(request.paragraphs, request.anchors, cancel);
  if (!results) return cancelled<ResolveNumberingReferencesResponse>();
  return success(ResolveNumberingReferencesResponse{std::move(*results)});
}

PlanReferenceRenumberingReply plan_reference_renumbering_body(const PlanReferenceRenumberingRequest& request) {
  return success(PlanReferenceRenumberingResponse{plan_reference_renumbering(request.paragraphs, request.anchors)});
}

}  // namespace numbering_matcher
