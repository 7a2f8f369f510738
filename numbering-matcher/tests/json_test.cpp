/*
 * Tests the JSON layer of the numbering matcher through kovo::json. to_json writes records, and
 * decode reads them back into a result whose error carries a path, a message, a detail and an
 * is_data flag. The *_body functions turn decoded requests into replies, and write_api_response
 * wraps each reply in a status envelope. The anchor tables wrap one anchor in a request and
 * compare the whole error detail, line and column included, so the reading order of anchor keys is
 * pinned. The budget tests drive find_numberings_bounded and find_paragraph_numberings with a
 * reference limit, a paragraph size limit and a shared atomic cancel flag.
 */
#include "numbering_matcher/json.h"
#include "kovo_regex/regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

namespace numbering_matcher {
namespace {

using kovo::json::decode;
using kovo::json::to_json;

// Absent optional parts are left out, not written as null: a Numbering with only kou writes only
// "kou", a branch with no sub-branch drops "branch", and an empty Numbering writes "{}". A
// negative num is written as it is, and NumType values are written as their variant names.
TEST(NumberingJson, RecordsWriteOnlyPresentParts) {
  Numbering only_kou;
  only_kou.kou = NumberingBranch{NumberingElement{"第2項", 2}, std::nullopt, false};
  EXPECT_EQ(to_json(only_kou), R"({"kou":{"number":{"text":"第2項","num":2},"is_jou":false}})");
  EXPECT_EQ(to_json(Numbering{}), "{}");
  NumberingElement negative{"x", -1};
  EXPECT_EQ(to_json(negative), R"({"text":"x","num":-1})");
  NumberingHit hit;
  hit.range = OffsetRange{1, 3};
  // A default hit still writes numbering and info as empty objects, and it always writes its
  // range.
  EXPECT_EQ(to_json(hit), R"({"numbering":{},"info":{},"range":{"start":1,"end":3}})");
  AnchorTextInformationElement e{"第", NumType::Kanji, NumType::HankakuNum};
  EXPECT_EQ(to_json(e), R"({"prefix":"第","num_type":"Kanji","branch_num_type":"HankakuNum"})");
}

// Pins what decode accepts, which defaults it fills in, and which inputs it refuses as data
// errors.
TEST(NumberingJson, ReadingRules) {
  // When is_jou and branch are absent they default to false and empty, so only "number" is
  // required.
  auto branch = decode<NumberingBranch>(R"({"number":{"text":"3","num":3}})");
  ASSERT_TRUE(branch) << branch.error().detail();
  EXPECT_FALSE(branch->is_jou);
  EXPECT_FALSE(branch->branch);
  // num must fit an i32: 2147483647 is the largest accepted value, one more is refused, and a
  // non-integer such as 1.5 is refused.
  EXPECT_TRUE(decode<NumberingElement>(R"({"text":"a","num":2147483647})"));
  EXPECT_FALSE(decode<NumberingElement>(R"({"text":"a","num":2147483648})"));
  EXPECT_FALSE(decode<NumberingElement>(R"({"text":"a","num":1.5})"));
  // A NumberingElement can also be read as a positional array [text, num]; an array with only one
  // element is refused.
  auto pair = decode<NumberingElement>(R"(["a",4])");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->num, 4);
  EXPECT_FALSE(decode<NumberingElement>(R"(["a"])"));
  // An absent self_reference_terms becomes an empty list, but an explicit null is refused.
  auto context = decode<DocumentContext>("{}");
  ASSERT_TRUE(context);
  EXPECT_TRUE(context->self_reference_terms.empty());
  EXPECT_FALSE(decode<DocumentContext>(R"({"self_reference_terms":null})"));
  // Variant names are case-sensitive, so "kanji" is refused.
  EXPECT_FALSE(decode<AnchorTextInformationElement>(R"({"prefix":"第","num_type":"kanji","branch_num_type":"Kanji"})"));
  // A NumType may be written as a bare string or as a single-key map whose value is null or an
  // empty object.
  for (const char* form : {R"("Kanji")", R"({"Kanji":null})", R"({"Kanji":{}})"}) {
    auto e = decode<AnchorTextInformationElement>(std::string(R"({"prefix":"第","num_type":)") + form +
                                                 R"(,"branch_num_type":"Kanji"})");
    ASSERT_TRUE(e) << form << ": " << e.error().detail();
    EXPECT_EQ(e->num_type, NumType::Kanji);
  }
  // An empty map, a number, null, a map whose value is not a unit, and a map that repeats its key
  // are all refused. Each of them is reported as a data error, not a syntax error.
  for (const char* bad : {R"({})", R"(2)", R"(null)", R"({"Kanji":1})", R"({"Kanji":null,"Kanji":null})"}) {
    auto e = decode<AnchorTextInformationElement>(std::string(R"({"prefix":"第","num_type":)") + bad +
                                                 R"(,"branch_num_type":"Kanji"})");
    ASSERT_FALSE(e) << bad;
    EXPECT_TRUE(e.error().is_data()) << bad << ": " << e.error().detail();
  }
  // The message for a missing required field names that field.
  auto missing = decode<AnchorTextInformationElement>(R"({"prefix":"第","num_type":"Kanji"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("branch_num_type"), std::string::npos);
}

// Absent locale, resolution_policy, include_classifications and document_context become automatic,
// legacy, false and empty. An explicit null locale is refused, while a null document_context is
// accepted, as the next block shows. An unknown variant, a paragraph without text, and a repeated
// top-level key are each refused.
TEST(NumberingJson, FindRequestDefaultsAndErrors) {
  auto request = decode<FindNumberingsRequest>(R"({"paragraphs":[{"id":"p","text":"第三条"}]})");
  ASSERT_TRUE(request) << request.error().detail();
  EXPECT_EQ(request->locale, NumberingLocale::automatic);
  EXPECT_EQ(request->resolution_policy, ResolutionPolicy::legacy);
  EXPECT_FALSE(request->include_classifications);
  EXPECT_FALSE(request->document_context);
  EXPECT_FALSE(decode<FindNumberingsRequest>(R"({"locale":null,"paragraphs":[]})"));
  EXPECT_FALSE(decode<FindNumberingsRequest>(R"({"resolution_policy":"Strict","paragraphs":[]})"));
  EXPECT_FALSE(decode<FindNumberingsRequest>(R"({"paragraphs":[{"id":"p"}]})"));
  EXPECT_FALSE(decode<FindNumberingsRequest>(R"({"paragraphs":[],"paragraphs":[]})"));
  // locale also accepts the single-key map form.
  auto en = decode<FindNumberingsRequest>(R"({"locale":{"en":null},"document_context":null,"paragraphs":[]})");
  ASSERT_TRUE(en) << en.error().detail();
  EXPECT_EQ(en->locale, NumberingLocale::en);
}

// p1 holds "前条" in a paragraph whose context is article 5, so it yields one hit for article 4. The
// number is written in half-width digits and the hit covers range 0..2, the two characters of
// "前条". classified_hits appear only because include_classifications is true. p2 has no match but
// still gets empty hits and classified_hits arrays.
TEST(NumberingJson, FindReplyShape) {
  auto request = decode<FindNumberingsRequest>(
      R"({"locale":"ja","include_classifications":true,"paragraphs":[{"id":"p1","text":"前条の規定","context":{"jou":{"number":{"text":"第五条","num":5},"is_jou":true}}},{"id":"p2","text":"なし","parse_branch":true}]})");
  ASSERT_TRUE(request) << request.error().detail();
  std::string reply = kovo::json::write_api_response(find_numberings_body(*request));
  EXPECT_EQ(reply,
            R"({"status":"success","result":{"paragraphs":[{"id":"p1","hits":[{"numbering":{"jou":{"number":{"text":"第4条","num":4},"is_jou":true}},"info":{"jou":{"prefix":"前条","num_type":"HankakuNum","branch_num_type":"HankakuNum"}},"range":{"start":0,"end":2}}],"classified_hits":[{"hit":{"numbering":{"jou":{"number":{"text":"第4条","num":4},"is_jou":true}},"info":{"jou":{"prefix":"前条","num_type":"HankakuNum","branch_num_type":"HankakuNum"}},"range":{"start":0,"end":2}},"classification":{"kind":"internal_reference","confidence":"high","reason":"no_external_reference_signal","evidence_range":{"start":0,"end":2}}}]},{"id":"p2","hits":[],"classified_hits":[]}]}})");
  // A request with no paragraphs still succeeds, with an empty paragraphs list.
  FindNumberingsRequest empty;
  EXPECT_EQ(kovo::json::write_api_response(find_numberings_body(empty)), R"({"status":"success","result":{"paragraphs":[]}})");
}

// Paragraphs may come as [id, start, end], which leaves numbering empty, or as objects. The
// unknown anchor key "extra" is ignored. Anchor a's article 1 finds p1, which is index 1 in
// paragraphs. Anchor b's article 9 matches no paragraph, so it is written with its id alone.
TEST(NumberingJson, ResolveRequestAndReply) {
  auto request = decode<ResolveNumberingReferencesRequest>(
      R"({"paragraphs":[["p0",0,10],{"id":"p1","start":10,"end":20,"numbering":{"jou":{"number":{"text":"第1条","num":1},"is_jou":true}}}],"anchors":[{"id":"a","paragraph_start":30,"numbering":{"jou":{"number":{"text":"第1条","num":1}}},"extra":1},{"id":"b","paragraph_start":30,"numbering":{"jou":{"number":{"text":"第9条","num":9}}}}]})");
  ASSERT_TRUE(request) << request.error().detail();
  EXPECT_FALSE(request->paragraphs[0].numbering);
  EXPECT_EQ(kovo::json::write_api_response(resolve_numbering_references_body(*request)),
            R"({"status":"success","result":{"anchors":[{"id":"a","target_paragraph_id":"p1","target_numbering":{"jou":{"number":{"text":"第1条","num":1},"is_jou":false}},"target_index":1,"popover_start_index":1,"popover_end_index":2},{"id":"b"}]}})");
  // Three inputs are refused: paragraph_start beyond the i32 range, a negative relative_jou_count,
  // and a request with no anchors key.
  EXPECT_FALSE(decode<ResolveNumberingReferencesRequest>(
      R"({"paragraphs":[],"anchors":[{"id":"a","paragraph_start":2147483648,"numbering":{}}]})"));
  EXPECT_FALSE(decode<ResolveNumberingReferencesRequest>(
      R"({"paragraphs":[],"anchors":[{"id":"a","paragraph_start":0,"numbering":{},"relative_jou_count":-1}]})"));
  EXPECT_FALSE(decode<ResolveNumberingReferencesRequest>(R"({"paragraphs":[]})"));
  // A cancel flag that is already set makes the body report status "error", even for a single
  // default anchor.
  std::atomic<bool> cancel{true};
  ResolveNumberingReferencesRequest one;
  one.anchors.push_back(ReferenceAnchorRequest{});
  EXPECT_EQ(resolve_numbering_references_body(one, &cancel).status, "error");
  // task_panicked_reply puts "task panicked: " before the given message.
  EXPECT_EQ(kovo::json::write_api_response(task_panicked_reply<PlanReferenceRenumberingResponse>("task 7 panicked")),
            R"({"status":"error","message":"task panicked: task 7 panicked"})");
}

// Anchors: range keys are read as they come, the rest is read at the closing
// brace, so those errors name the anchor alone and stand at its end.
struct AnchorCase {
  // The anchor object to wrap in a request, as raw JSON.
  const char* anchor;
  // The exact error detail expected: the path, the message, then the line and column.
  const char* detail;
};

// Columns count from the start of the body built by anchor_error, whose prefix up to the anchor is
// 28 characters. In the first case the anchor's second "end_numbering" key closes at anchor column
// 44, giving 28 + 44 = 72. Errors in range keys stand where the fault is read and carry the key in
// their path. Other errors stand at the anchor's closing brace, which is column 82 in the second
// case. With paragraph_start "x" and end_numbering "x", only end_numbering is reported, because it
// is read first.
const AnchorCase kResolveAnchorErrors[] = {
    {R"({"id":"a","end_numbering":{},"end_numbering":{}})",
     R"(anchors[0].end_numbering: duplicate field `end_numbering` at line 1 column 72)"},
    {R"({"id":"a","id":"b","paragraph_start":0,"numbering":{}})",
     R"(anchors[0]: duplicate field `id` at line 1 column 82)"},
    {R"({"numbering":{},"unknown":[1,{"x":2}]})",
     R"(anchors[0]: missing field `id` at line 1 column 66)"},
    {R"({"id":"a","numbering":{}})",
     R"(anchors[0]: missing field `paragraph_start` at line 1 column 53)"},
    {R"({"paragraph_start":1,"id":"a"})",
     R"(anchors[0]: missing field `numbering` at line 1 column 58)"},
    {R"({"id":"a","paragraph_start":1,"numbering":null})",
     R"(anchors[0]: invalid type: null, expected struct Numbering at line 1 column 75)"},
    {R"({"id":"a","paragraph_start":0,"numbering":{"jou":{"number":{"text":"x","num":"1"}}}})",
     R"(anchors[0]: invalid type: string "1", expected i32 at line 1 column 112)"},
    {R"({"id":"a","paragraph_start":0,"numbering":{"jou":null,"jou":null}})",
     R"(anchors[0]: duplicate field `jou` at line 1 column 94)"},
    {R"({"id":"a","paragraph_start":0,"numbering":[null,null,null,null]})",
     R"(anchors[0]: invalid length 4, expected 3 elements in sequence at line 1 column 92)"},
    {R"({"id":"a","paragraph_start":"x","numbering":{}})",
     R"(anchors[0]: invalid type: string "x", expected i32 at line 1 column 75)"},
    {R"({"id":"a","paragraph_start":2147483648,"numbering":{}})",
     R"(anchors[0]: invalid value: integer `2147483648`, expected i32 at line 1 column 82)"},
    {R"({"paragraph_start":"x","end_numbering":"x"})",
     R"(anchors[0].end_numbering: invalid type: string "x", expected struct Numbering at line 1 column 70)"},
    {R"({"id":"a","relative_jou_count":-1})",
     R"(anchors[0].relative_jou_count: invalid value: integer `-1`, expected u64 at line 1 column 61)"},
    {R"({"id":"a","relative_jou_count":2.5})",
     R"(anchors[0].relative_jou_count: invalid type: floating point `2.5`, expected u64 at line 1 column 62)"},
    {R"(["a",0,{}])",
     R"(anchors[0]: invalid type: sequence, expected struct ReferenceAnchorRequest at line 1 column 28)"},
};
// Here the range keys are target_end_para_id and target_end_paragraph_id, while target_para_id is
// checked at the brace. A missing field is reported for previous_detected_text before numbering or
// info. info and each element also read as 3-element arrays, and too few elements are reported in
// different words than too many. A NumType map is refused when it is empty or repeats its key, and
// its value must be a unit.
const AnchorCase kRenumberAnchorErrors[] = {
    {R"({"id":"a","current_text":"x"})",
     R"(anchors[0]: missing field `previous_detected_text` at line 1 column 57)"},
    {R"({"id":"a","current_text":"x","previous_detected_text":"x","numbering":{}})",
     R"(anchors[0]: missing field `info` at line 1 column 101)"},
    {R"({"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":null})",
     R"(anchors[0]: invalid type: null, expected struct AnchorTextInformation at line 1 column 113)"},
    {R"({"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":[null,null,null,null]})",
     R"(anchors[0]: invalid length 4, expected 3 elements in sequence at line 1 column 130)"},
    {R"({"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":{"jou":{"prefix":"第","num_type":"Kanji"}}})",
     R"(anchors[0]: missing field `branch_num_type` at line 1 column 152)"},
    {R"({"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":{"jou":["第","Kanji","Kanji",null]}})",
     R"(anchors[0]: invalid length 4, expected 3 elements in sequence at line 1 column 145)"},
    {R"({"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":{"jou":["第","Kanji"]}})",
     R"(anchors[0]: invalid length 2, expected struct AnchorTextInformationElement with 3 elements at line 1 column 132)"},
    {R"({"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":{"jou":["第","kanji","Kanji"]}})",
     R"(anchors[0]: unknown variant `kanji`, expected one of `HankakuNum`, `ZenkakuNum`, `Kanji` at line 1 column 140)"},
    {R"({"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":{"jou":["第",{},"Kanji"]}})",
     R"(anchors[0]: invalid value: map, expected map with a single key at line 1 column 135)"},
    {R"({"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":{"jou":["第",{"Kanji":null,"Kanji":null},"Kanji"]}})",
     R"(anchors[0]: invalid value: map, expected map with a single key at line 1 column 160)"},
    {R"({"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":{"jou":["第",2,"Kanji"]}})",
     R"(anchors[0]: invalid type: integer `2`, expected string or map at line 1 column 134)"},
    {R"({"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":{"jou":["第",{"Kanji":{"a":1}},"Kanji"]}})",
     R"(anchors[0]: invalid type: map, expected unit at line 1 column 150)"},
    {R"({"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":{"jou":["第",{"Kanji":[]},"Kanji"]}})",
     R"(anchors[0]: invalid type: sequence, expected unit at line 1 column 145)"},
    {R"({"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":{},"target_end_para_id":2147483648})",
     R"(anchors[0].target_end_para_id: invalid value: integer `2147483648`, expected i32 at line 1 column 142)"},
    {R"({"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":{},"target_end_paragraph_id":"p","target_end_paragraph_id":"p"})",
     R"(anchors[0].target_end_paragraph_id: duplicate field `target_end_paragraph_id` at line 1 column 166)"},
    {R"({"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":{},"target_para_id":1,"target_para_id":1})",
     R"(anchors[0]: duplicate field `target_para_id` at line 1 column 149)"},
    {R"("a")",
     R"(anchors[0]: invalid type: string "a", expected struct ReferenceRenumberRangeAnchor at line 1 column 31)"},
};

// Wraps one anchor in a request with no paragraphs. A successful decode returns "decoded", so a
// case that should fail shows a readable mismatch instead of reading error() on a success.
template <class Request>
std::string anchor_error(std::string_view anchor) {
  const std::string body = R"({"paragraphs":[],"anchors":[)" + std::string(anchor) + "]}";
  auto request = decode<Request>(body);
  if (request) return "decoded";
  return request.error().detail();
}

TEST(NumberingJson, ResolveAnchorErrors) {
  for (const AnchorCase& c : kResolveAnchorErrors) {
    EXPECT_EQ(anchor_error<ResolveNumberingReferencesRequest>(c.anchor), c.detail) << c.anchor;
  }
}

TEST(NumberingJson, RenumberAnchorErrors) {
  for (const AnchorCase& c : kRenumberAnchorErrors) {
    EXPECT_EQ(anchor_error<PlanReferenceRenumberingRequest>(c.anchor), c.detail) << c.anchor;
  }
}

TEST(NumberingJson, AnchorErrorsOnLaterLinesStandAtTheClosingBrace) {
  auto request = decode<ResolveNumberingReferencesRequest>(
      "{\"paragraphs\": [],\n \"anchors\": [{\"id\": \"a\",\n  \"numbering\": {}\n  }  ]}");
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error().detail(), "anchors[0]: missing field `paragraph_start` at line 4 column 3");
  EXPECT_TRUE(request.error().is_data());
}

// Keys of neither group, here "x" and "extra", are skipped even when their values hold nested "id"
// or "numbering" keys. paragraph_start accepts a negative i32, a null target_end_paragraph_id
// reads as absent, and kou reads from a one-element array.
TEST(NumberingJson, AnchorKeysOfNeitherGroupAreDropped) {
  auto request = decode<ResolveNumberingReferencesRequest>(
      R"({"paragraphs":[],"anchors":[{"x":{"id":5},"relative_jou_count":3,"numbering":{"kou":[{"text":"2","num":2}]},)"
      R"("id":"a","paragraph_start":-7,"extra":[[1],{"numbering":null}],"target_end_paragraph_id":null,)"
      R"("relative_jou_prefix":"前","target_paragraph_id":"p"}]})");
  ASSERT_TRUE(request) << request.error().detail();
  const ReferenceAnchorRequest& a = request->anchors.at(0);
  EXPECT_EQ(a.id, "a");
  EXPECT_EQ(a.paragraph_start, -7);
  ASSERT_TRUE(a.numbering.kou);
  EXPECT_EQ(a.numbering.kou->number.num, 2);
  EXPECT_EQ(a.relative_jou_count, 3u);
  EXPECT_EQ(a.relative_jou_prefix, "前");
  EXPECT_EQ(a.target_paragraph_id, "p");
  EXPECT_FALSE(a.target_end_paragraph_id);
  EXPECT_FALSE(a.end_numbering);

  // A syntax fault inside a kept value is still a syntax fault, under its key.
  auto broken = decode<ResolveNumberingReferencesRequest>(R"({"paragraphs":[],"anchors":[{"x":[1,]}]})");
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().is_data());
  // The path of the fault ends at the skipped key.
  EXPECT_EQ(broken.error().path, "anchors[0].x");
}

// The info forms: an empty map, a map with a null jou and an unknown key, an object, an object
// with a NumType map and an extra key, and positional arrays that fill jou first. In every form
// kou stays absent. target_end_para_id comes after info, so it also checks that reading continues
// correctly after each form.
TEST(NumberingJson, RenumberAnchorInfoForms) {
  const std::string head = R"({"paragraphs":[],"anchors":[{"id":"a","current_text":"x","previous_detected_text":"x","numbering":{},"info":)";
  struct Form {
    const char* info;
    std::optional<NumType> jou_num_type;
  };
  const Form forms[] = {
      {"{}", std::nullopt},
      {R"({"jou":null,"other":1})", std::nullopt},
      {R"({"jou":{"prefix":"第","num_type":"Kanji","branch_num_type":"HankakuNum"}})", NumType::Kanji},
      {R"({"jou":{"prefix":"第","num_type":{"Kanji":null},"branch_num_type":"HankakuNum","x":0}})", NumType::Kanji},
      {R"([{"prefix":"第","num_type":{"ZenkakuNum":{}},"branch_num_type":"Kanji"}])", NumType::ZenkakuNum},
      {R"([["第","HankakuNum","Kanji"],null])", NumType::HankakuNum},
  };
  for (const Form& f : forms) {
    auto request = decode<PlanReferenceRenumberingRequest>(head + f.info + ",\"target_end_para_id\":9}]}");
    ASSERT_TRUE(request) << f.info << ": " << request.error().detail();
    const ReferenceRenumberRangeAnchor& a = request->anchors.at(0);
    EXPECT_EQ(a.target_end_para_id, 9);
    EXPECT_FALSE(a.info.kou);
    ASSERT_EQ(a.info.jou.has_value(), f.jou_num_type.has_value()) << f.info;
    if (f.jou_num_type) {
      EXPECT_EQ(a.info.jou->num_type, *f.jou_num_type) << f.info;
    }
  }
}

// The paragraph array form [id, para_id, start, end] reads a null para_id as absent. The anchor
// for article 3 targets para_id 4, whose fingerprint matches and whose numbering is article 4. The
// plan rewrites "第三条" as "第四条", in kanji as info's num_type gives. A null info is refused, and an
// empty request gives no plans.
TEST(NumberingJson, PlanRequestAndReply) {
  auto request = decode<PlanReferenceRenumberingRequest>(
      R"({"paragraphs":[["p1",null,0,120],{"id":"p4","para_id":4,"start":0,"end":1,"text_fingerprint":"fp","numbering":{"jou":{"number":{"text":"第四条","num":4},"is_jou":true}}}],"anchors":[{"id":"s","current_text":"第三条","previous_detected_text":"第三条","numbering":{"jou":{"number":{"text":"第三条","num":3}}},"info":{"jou":{"prefix":"第","num_type":"Kanji","branch_num_type":"Kanji"}},"target_para_id":4,"target_text_fingerprint":"fp"}]})");
  ASSERT_TRUE(request) << request.error().detail();
  EXPECT_FALSE(request->paragraphs[0].para_id);
  EXPECT_EQ(kovo::json::write_api_response(plan_reference_renumbering_body(*request)),
            R"({"status":"success","result":{"plans":[{"id":"s","replacement_text":"第四条","target_paragraph_id":"p4","target_numbering":{"jou":{"number":{"text":"第四条","num":4},"is_jou":true}},"reason":"target_numbering_changed"}]}})");
  EXPECT_FALSE(decode<PlanReferenceRenumberingRequest>(
      R"({"paragraphs":[],"anchors":[{"id":"s","current_text":"a","previous_detected_text":"a","numbering":{},"info":null}]})"));
  EXPECT_EQ(kovo::json::write_api_response(plan_reference_renumbering_body(PlanReferenceRenumberingRequest{})),
            R"({"status":"success","result":{"plans":[]}})");
}

}  // namespace
}  // namespace numbering_matcher

namespace numbering_matcher {
namespace {

// A dense paragraph of references, `count` of them.
std::string dense_references(std::size_t count) {
  // Each repetition holds one reference, so count repetitions yield count hits.
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "第一条第二項及び";
  return text;
}

// The limit is 1048576 bytes, and one byte more refuses the whole request, even though p1 is fine.
// Once that paragraph is dropped, the request succeeds.
TEST(NumberingBudget, AParagraphLongerThanADocumentHoldsIsRefused) {
  FindNumberingsRequest request;
  request.paragraphs.push_back(ParagraphRequest{.id = "p1", .text = "前条"});
  request.paragraphs.push_back(ParagraphRequest{.id = "big", .text = std::string(kMaxParagraphTextBytes + 1, 'a')});
  EXPECT_EQ(kovo::json::write_api_response(find_numberings_body(request)),
            R"({"status":"error","message":"paragraph big holds 1048577 bytes of text; at most 1048576 are read"})");
  request.paragraphs.pop_back();
  EXPECT_EQ(find_numberings_body(request).status, "success");
}

// Four paragraphs of 10 references each make 80. A budget of 80 completes, and 79 stops with
// too_many_references and returns no partial paragraphs.
TEST(NumberingBudget, MoreReferencesThanTheBudgetStopTheRequest) {
  std::vector<ParagraphRequest> paragraphs;
  for (int i = 0; i < 4; ++i) paragraphs.push_back(ParagraphRequest{.id = std::to_string(i), .text = dense_references(10)});
  auto within = find_numberings_bounded(paragraphs, NumberingLocale::ja, ResolutionPolicy::legacy, nullptr, true,
                                        nullptr, 80);
  ASSERT_EQ(within.status, FindStatus::complete);
  ASSERT_EQ(within.paragraphs.size(), 4u);
  EXPECT_EQ(within.paragraphs[0].hits.size(), 10u);
  auto over = find_numberings_bounded(paragraphs, NumberingLocale::ja, ResolutionPolicy::legacy, nullptr, true,
                                      nullptr, 79);
  EXPECT_EQ(over.status, FindStatus::too_many_references);
  EXPECT_TRUE(over.paragraphs.empty());
}

// The cancel reaches the searches inside one paragraph: a paragraph scanned
// after the flag is set finds nothing, however many references it holds.
TEST(NumberingBudget, CancelStopsTheSearchesOfAParagraph) {
  const ParagraphRequest p{.id = "p", .text = dense_references(50)};
  std::atomic<bool> cancel{false};
  {
    // The scope binds the flag to regex searches made inside it, so setting the flag stops the
    // second scan without passing it to the call.
    kovo::regex::StopScope scope(&cancel);
    EXPECT_EQ(find_paragraph_numberings(p, NumberingLocale::ja, ResolutionPolicy::legacy, nullptr, true).hits.size(),
              50u);
    cancel.store(true);
    EXPECT_TRUE(
        find_paragraph_numberings(p, NumberingLocale::ja, ResolutionPolicy::legacy, nullptr, true).hits.empty());
  }
  // Outside the scope, passing the flag directly ends the whole run as cancelled, and the body
  // reports it as a message.
  auto run = find_numberings_bounded({p}, NumberingLocale::ja, ResolutionPolicy::legacy, nullptr, true, &cancel);
  EXPECT_EQ(run.status, FindStatus::cancelled);
  EXPECT_EQ(find_numberings_body(FindNumberingsRequest{.paragraphs = {p}}, &cancel).message,
            std::optional<std::string>("the request was cancelled"));
}

}  // namespace
}  // namespace numbering_matcher
