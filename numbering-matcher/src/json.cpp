/*
 * Defines the JSON form of the numbering types and the request bodies of the three operations.
 * Enum tables and record tables bind each variant or member to its JSON name, and each table is a
 * function-local static built on first use and shared by later calls. NumType has its own decoder,
 * which accepts a plain string or a map with a single key. Find, resolve and plan requests are
 * checked, run and wrapped in a "success" or "error" envelope. Two anchor types are split into a
 * base group and a range group over one struct: range fields are decoded as they are met, and base
 * values are decoded from their byte spans once the whole object has been read.
 */
#include "numbering_matcher/json.h"


namespace {

// Name and value pairs that the NumType decoder searches in order. The separate names list inside
// decode repeats the same three names for the unknown-variant error.
constexpr std::pair<std::string_view, numbering_matcher::NumType> kNumTypes[] = {
    {"HankakuNum", numbering_matcher::NumType::HankakuNum},
    {"ZenkakuNum", numbering_matcher::NumType::ZenkakuNum},
    {"Kanji", numbering_matcher::NumType::Kanji}};

}  // namespace

// Accepts "Kanji", {"Kanji":null} or {"Kanji":{}}, and all three yield NumType::Kanji. It refuses
// a non-empty inner object such as {"Kanji":{"a":1}} with "unit", and refuses any value that is
// neither a string nor an object.
bool kovo::json::Codec<numbering_matcher::NumType>::decode(Reader& r, numbering_matcher::NumType& out) {
  static const std::vector<std::string_view> names = {"HankakuNum", "ZenkakuNum", "Kanji"};
  // A matching name sets out. Any other name is handed to fail_unknown_variant along with the
  // three valid names, and that call's result becomes the decoder's result.
  auto lookup = [&](std::string_view name) {
    for (const auto& [text, value] : kNumTypes) {
      if (text == name) {
        out = value;
        return true;
      }
    }
    return r.fail_unknown_variant(name, names);
  };
  // Storage handed to read_string_view. It outlives the view, because name is only used inside
  // this branch.
  std::string scratch;
  int c = r.peek();
  if (c == '"') {
    std::string_view name;
    return r.read_string_view(name, scratch) && lookup(name);
  }
  // Numbers, arrays, booleans and null all stop here with "string or map" as the expected type.
  if (c != '{') return r.fail_invalid_type_here("string or map");
  // The size of the object decides before its key is looked at: {} and
  // {"Kanji":null,"Kanji":null} both fail as maps without a single key.
  const Reader::Mark start = r.mark();
  // The count includes repeated keys, because every key is counted and its value skipped unread.
  size_t keys = 0;
  auto count_key = [&](std::string_view) {
    ++keys;
    return r.object_colon() && r.skip_value();
  };
  // The first pass only counts keys and checks syntax, since the end callback does nothing. No
  // variant name is looked up yet.
  if (!r.read_object(count_key, [] { return true; })) return false;
  if (keys != 1) return r.fail_invalid_value_text("map", "map with a single key");
  // The reader rewinds to the opening brace, so the second pass reads the single key again, this
  // time resolving it to a variant.
  r.reset_to(start);
  std::string_view key;
  bool more = false;
  if (!r.enter_object() || !r.object_next_key(true, key, more)) return false;
  // The name is looked up before the colon and the value are read. An unknown name therefore fails
  // with the variant list whatever its value is.
  if (!lookup(key) || !r.object_colon()) return false;
  // The variant's value must be null or an object with no keys. If the object has a key, the
  // reader rewinds to its opening brace so the "unit" error points at the object.
  if (r.peek() == '{') {
    const Reader::Mark inner_start = r.mark();
    std::string_view inner;
    bool inner_more = false;
    if (!r.enter_object() || !r.object_next_key(true, inner, inner_more)) return false;
    if (inner_more) {
      r.reset_to(inner_start);
      return r.fail_invalid_type_here("unit");
    }
    if (!r.leave_object()) return false;
  } else if (!r.read_null("unit")) {
    return false;
  }
  // The first pass proved the object holds one key, so this call only reaches the closing brace,
  // which leave_object then consumes.
  if (!r.object_next_key(false, key, more)) return false;
  return r.leave_object();
}

// Always writes the string form from num_type_name. The map forms are only ever read, never
// written.
void kovo::json::Codec<numbering_matcher::NumType>::encode(Writer& w, numbering_matcher::NumType v) {
  w.string(numbering_matcher::num_type_name(v));
}

namespace numbering_matcher {

using kovo::json::field;

// The key strings in the enum and record tables below are the JSON names in both directions, so
// changing one changes the wire format. Here "auto" stands for NumberingLocale::automatic.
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
  // The JSON-side table name "ReferenceConfidence" differs from the C++ type
  // ClassificationConfidence. The same is true for NumberingRange, ClassifiedNumberingHit,
  // ParagraphResponse, ResolvedReferenceAnchor and RenumberPlanReason further down.
  static const EnumTable<ClassificationConfidence> t{"ReferenceConfidence",
                                                     {{"high", ClassificationConfidence::high},
                                                      {"medium", ClassificationConfidence::medium},
                                                      {"low", ClassificationConfidence::low}}};
  return t;
}

// field<&T::member>("key") binds one struct member to one JSON key. The same record serves for
// reading and writing that type.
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
  // The range holds byte offsets into the paragraph text, start inclusive and end exclusive, as
  // the scanner fills them.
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
  // These lists drive the Japanese scanner. self_reference_terms feeds its external tests. A bare
  // appendix word is dropped when its prefix appears in numbered_appendix_prefixes but not in
  // bare_appendix_prefixes.
  static const Record<DocumentContext> r(
      "DocumentContext", {
                             field<&DocumentContext::self_reference_terms>("self_reference_terms").defaulted(),
                             field<&DocumentContext::numbered_appendix_prefixes>("numbered_appendix_prefixes").defaulted(),
                             field<&DocumentContext::bare_appendix_prefixes>("bare_appendix_prefixes").defaulted(),
                         });
  return r;
}

const Record<ParagraphRequest>& json_record(Tag<ParagraphRequest>) {
  // id and text are the only keys here not marked defaulted. text is the paragraph that
  // find_numberings_body measures against kMaxParagraphTextBytes.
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
  // document_context is an optional value. find_numberings_body turns it into a pointer that is
  // null when the key was absent.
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
  // P shortens the member pointers. target_paragraph_id and target_numbering are not marked
  // defaulted here, unlike in the resolution record.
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

// The one message used for every cancelled reply, whichever operation was cancelled.
constexpr std::string_view kCancelled = "the request was cancelled";

// Builds the envelope with status "success", the result, and no message.
template <class R>
kovo::json::ApiResponseOf<R> success(R result) {
  return kovo::json::ApiResponseOf<R>{"success", std::move(result), std::nullopt};
}

template <class R>
kovo::json::ApiResponseOf<R> refused(std::string message) {
  return kovo::json::ApiResponseOf<R>{"error", std::nullopt, std::move(message)};
}

template <class R>
kovo::json::ApiResponseOf<R> cancelled() {
  return refused<R>(std::string(kCancelled));
}

}  // namespace

// Every paragraph's size is checked before any scanning starts. The first paragraph over
// kMaxParagraphTextBytes refuses the whole request, and the message names that paragraph's id and
// byte count.
FindNumberingsReply find_numberings_body(const FindNumberingsRequest& request, const std::atomic<bool>* cancel) {
  for (const ParagraphRequest& p : request.paragraphs) {
    if (p.text.size() > kMaxParagraphTextBytes) {
      return refused<FindNumberingsResponse>("paragraph " + p.id + " holds " + std::to_string(p.text.size()) +
                                             " bytes of text; at most " + std::to_string(kMaxParagraphTextBytes) +
                                             " are read");
    }
  }
  // With no document context the scanner works with an empty term set and applies no appendix
  // prefix lists.
  const DocumentContext* document = request.document_context ? &*request.document_context : nullptr;
  FindNumberingsRun run = find_numberings_bounded(request.paragraphs, request.locale, request.resolution_policy,
                                                  document, request.include_classifications, cancel);
  // Each FindStatus has its own case. Only complete reaches the success envelope, and the other
  // two return refusals, so no partial paragraphs are ever sent back.
  switch (run.status) {
    case FindStatus::complete: break;
    case FindStatus::cancelled: return cancelled<FindNumberingsResponse>();
    case FindStatus::too_many_references:
      return refused<FindNumberingsResponse>("the paragraphs hold more than " +
                                             std::to_string(kMaxReferencesPerRequest) +
                                             " numbering references; the request is refused");
  }
  return success(FindNumberingsResponse{std::move(run.paragraphs)});
}

ResolveNumberingReferencesReply resolve_numbering_references_body(const ResolveNumberingReferencesRequest& request,
                                                                  const std::atomic<bool>* cancel) {
  // resolve_all yields an empty optional when the cancel flag stops it, and that is reported as a
  // cancellation rather than an empty list.
  auto results = resolve_all(request.paragraphs, request.anchors, cancel);
  if (!results) return cancelled<ResolveNumberingReferencesResponse>();
  return success(ResolveNumberingReferencesResponse{std::move(*results)});
}

// Planning takes no cancel flag and has no refusal path, so it always answers with "success".
PlanReferenceRenumberingReply plan_reference_renumbering_body(const PlanReferenceRenumberingRequest& request) {
  return success(PlanReferenceRenumberingResponse{plan_reference_renumbering(request.paragraphs, request.anchors)});
}

}  // namespace numbering_matcher

// ------------------------------------------------------------------ anchors --

namespace numbering_matcher {
namespace {

using kovo::json::FieldInfo;
using kovo::json::Reader;
using kovo::json::RecordInfo;

// Each anchor has two tables over the same struct: the base group (named
// as the anchor, so that a value that is no object is reported under the
// anchor's name) and the range group.
const Record<ReferenceAnchorRequest>& resolve_anchor_base() {
  using A = ReferenceAnchorRequest;
  static const Record<A> r("ReferenceAnchorRequest",
                           {
                               field<&A::id>("id"),
                               field<&A::paragraph_start>("paragraph_start"),
                               field<&A::numbering>("numbering"),
                               field<&A::target_paragraph_id>("target_paragraph_id").defaulted(),
                           });
  return r;
}

const Record<ReferenceAnchorRequest>& resolve_anchor_range() {
  using A = ReferenceAnchorRequest;
  // The range group carries the same table name as the base group, so errors from either group
  // name the anchor. These fields are decoded as soon as their keys are met.
  static const Record<A> r("ReferenceAnchorRequest",
                           {
                               field<&A::end_numbering>("end_numbering").defaulted(),
                               field<&A::relative_jou_count>("relative_jou_count").defaulted(),
                               field<&A::relative_jou_prefix>("relative_jou_prefix").defaulted(),
                               field<&A::target_end_paragraph_id>("target_end_paragraph_id").defaulted(),
                           });
  return r;
}

const Record<ReferenceRenumberRangeAnchor>& renumber_anchor_base() {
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
                           });
  return r;
}

// Every range field of both anchor types is marked defaulted, and decode_grouped checks presence
// only for base fields.
const Record<ReferenceRenumberRangeAnchor>& renumber_anchor_range() {
  using A = ReferenceRenumberRangeAnchor;
  static const Record<A> r("ReferenceRenumberRangeAnchor",
                           {
                               field<&A::end_numbering>("end_numbering").defaulted(),
                               field<&A::target_end_para_id>("target_end_para_id").defaulted(),
                               field<&A::target_end_paragraph_id>("target_end_paragraph_id").defaulted(),
                               field<&A::target_end_text_fingerprint>("target_end_text_fingerprint").defaulted(),
                           });
  return r;
}

// Linear search returning the field's position, or -1 when the key isn't in the table. It runs
// once per key, which is cheap for tables of four to eight fields.
int field_index(const RecordInfo& info, std::string_view key) {
  for (size_t i = 0; i < info.fields.size(); ++i) {
    if (info.fields[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

// A key of the base group (or of neither) with where its value stands in
// the input.
struct KeptValue {
  // Byte offsets into the reader's input, start inclusive and end exclusive, spanning the value's
  // JSON text.
  std::string key;
  size_t begin;
  size_t end;
};

// Range keys are decoded into obj as they are met, and their duplicates are caught with a bitmask.
// Every other key's value is read whole. Base keys keep their spans, while unknown keys are
// dropped without error. At the closing brace, base values are decoded from their spans in input
// order, and then required base fields are checked. Each group must hold at most 64 fields,
// because field i uses bit i of a uint64_t.
bool decode_grouped(Reader& r, void* obj, const RecordInfo& base, const RecordInfo& range) {
  if (r.peek() != '{') return r.fail_invalid_type_here(base.expected);
  uint64_t range_seen = 0;
  std::vector<KeptValue> kept;
  kovo::json::Value scratch;
  auto on_key = [&](std::string_view key) {
    const int i = field_index(range, key);
    if (i >= 0) {
      const FieldInfo& f = range.fields[static_cast<size_t>(i)];
      // The second occurrence of a range key fails. The key is pushed onto the path so the error
      // points at it.
      if ((range_seen >> i) & 1) {
        r.fail_duplicate_field(f.key);
        r.path_push_key(f.key);
        return false;
      }
      range_seen |= uint64_t{1} << i;
      // On failure the key is pushed after the inner error, so the error path ends with this
      // field.
      if (r.object_colon() && f.decode(r, obj)) return true;
      r.path_push_key(f.key);
      return false;
    }
    // Read as a whole value, so that nesting is limited as anywhere else;
    // the tree itself is not kept, only where the value stands.
    std::string name(key);
    if (!r.object_colon()) {
      r.path_push_key(name);
      return false;
    }
    // peek comes before offset() so that the recorded span starts at the value itself rather than
    // at any space before it.
    r.peek();
    const size_t begin = r.offset();
    if (!r.read_value(scratch)) {
      r.path_push_key(name);
      return false;
    }
    // Only base keys are remembered. An unknown key has been read through and is forgotten here.
    if (field_index(base, name) >= 0) kept.push_back(KeptValue{std::move(name), begin, r.offset()});
    return true;
  };
  auto on_end = [&] {
    // Base duplicates are found only at this stage. If a key appears twice, its first value is
    // decoded first, and a failure there is reported instead of the duplicate.
    uint64_t base_seen = 0;
    for (const KeptValue& v : kept) {
      const int i = field_index(base, v.key);
      const FieldInfo& f = base.fields[static_cast<size_t>(i)];
      if ((base_seen >> i) & 1) {
        r.consume_close_if_next('}');
        return r.fail_duplicate_field(f.key);
      }
      base_seen |= uint64_t{1} << i;
      // A separate buffered reader parses just the saved span. Only its error message text reaches
      // the outer reader, through fail_custom.
      Reader again(r.input().substr(v.begin, v.end - v.begin));
      again.set_buffered(true);
      if (!f.decode(again, obj)) {
        r.consume_close_if_next('}');
        return r.fail_custom(again.error().message);
      }
    }
    // Example: an anchor that omits the required "id" fails here with a missing "id", and only
    // after every base value it does hold has decoded.
    for (size_t i = 0; i < base.fields.size(); ++i) {
      if (base.fields[i].required && ((base_seen >> i) & 1) == 0) {
        r.consume_close_if_next('}');
        return r.fail_missing_field(base.fields[i].key);
      }
    }
    return true;
  };
  return r.read_object(on_key, on_end);
}

// Writes one flat object, base fields first and range fields after. Reading it back through
// decode_grouped sees the same keys in one object.
template <class A>
void encode_grouped(kovo::json::Writer& w, const A& v, const RecordInfo& base, const RecordInfo& range) {
  w.begin_object();
  kovo::json::detail::encode_fields(w, &v, base);
  kovo::json::detail::encode_fields(w, &v, range);
  w.end_object();
}

}  // namespace
}  // namespace numbering_matcher

bool kovo::json::Codec<numbering_matcher::ReferenceAnchorRequest>::decode(
    Reader& r, numbering_matcher::ReferenceAnchorRequest& out) {
  // Reset first, so members whose keys are absent keep their default values and not the earlier
  // contents of out.
  out = {};
  return numbering_matcher::decode_grouped(r, &out, numbering_matcher::resolve_anchor_base().info(),
                                           numbering_matcher::resolve_anchor_range().info());
}

void kovo::json::Codec<numbering_matcher::ReferenceAnchorRequest>::encode(
    Writer& w, const numbering_matcher::ReferenceAnchorRequest& v) {
  numbering_matcher::encode_grouped(w, v, numbering_matcher::resolve_anchor_base().info(),
                                    numbering_matcher::resolve_anchor_range().info());
}

bool kovo::json::Codec<numbering_matcher::ReferenceRenumberRangeAnchor>::decode(
    Reader& r, numbering_matcher::ReferenceRenumberRangeAnchor& out) {
  // Same reset as the resolve anchor, then the renumber tables. target_para_id and the
  // fingerprints belong to the base group and are decoded at the end of the object.
  out = {};
  return numbering_matcher::decode_grouped(r, &out, numbering_matcher::renumber_anchor_base().info(),
                                           numbering_matcher::renumber_anchor_range().info());
}

void kovo::json::Codec<numbering_matcher::ReferenceRenumberRangeAnchor>::encode(
    Writer& w, const numbering_matcher::ReferenceRenumberRangeAnchor& v) {
  numbering_matcher::encode_grouped(w, v, numbering_matcher::renumber_anchor_base().info(),
                                    numbering_matcher::renumber_anchor_range().info());
}
