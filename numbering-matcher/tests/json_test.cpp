#include "numbering_matcher/json.h"

#include <gtest/gtest.h>

namespace numbering_matcher {
namespace {

using kovo::json::decode;
using kovo::json::to_json;

TEST(NumberingJson, RecordsWriteOnlyPresentParts) {
  Numbering only_kou;
  only_kou.kou = NumberingBranch{NumberingElement{"第2項", 2}, std::nullopt, false};
  EXPECT_EQ(to_json(only_kou), R"({"kou":{"number":{"text":"第2項","num":2},"is_jou":false}})");
  EXPECT_EQ(to_json(Numbering{}), "{}");
  NumberingElement negative{"x", -1};
  EXPECT_EQ(to_json(negative), R"({"text":"x","num":-1})");
  NumberingHit hit;
  hit.range = OffsetRange{1, 3};
  EXPECT_EQ(to_json(hit), R"({"numbering":{},"info":{},"range":{"start":1,"end":3}})");
  AnchorTextInformationElement e{"第", NumType::Kanji, NumType::HankakuNum};
  EXPECT_EQ(to_json(e), R"({"prefix":"第","num_type":"Kanji","branch_num_type":"HankakuNum"})");
}

TEST(NumberingJson, ReadingRules) {
  auto branch = decode<NumberingBranch>(R"({"number":{"text":"3","num":3}})");
  ASSERT_TRUE(branch) << branch.error().detail();
  EXPECT_FALSE(branch->is_jou);
  EXPECT_FALSE(branch->branch);
  EXPECT_TRUE(decode<NumberingElement>(R"({"text":"a","num":2147483647})"));
  EXPECT_FALSE(decode<NumberingElement>(R"({"text":"a","num":2147483648})"));
  EXPECT_FALSE(decode<NumberingElement>(R"({"text":"a","num":1.5})"));
  auto pair = decode<NumberingElement>(R"(["a",4])");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->num, 4);
  EXPECT_FALSE(decode<NumberingElement>(R"(["a"])"));
  auto context = decode<DocumentContext>("{}");
  ASSERT_TRUE(context);
  EXPECT_TRUE(context->self_reference_terms.empty());
  EXPECT_FALSE(decode<DocumentContext>(R"({"self_reference_terms":null})"));
  EXPECT_FALSE(decode<AnchorTextInformationElement>(R"({"prefix":"第","num_type":"kanji","branch_num_type":"Kanji"})"));
  for (const char* form : {R"("Kanji")", R"({"Kanji":null})", R"({"Kanji":{}})"}) {
    auto e = decode<AnchorTextInformationElement>(std::string(R"({"prefix":"第","num_type":)") + form +
                                                 R"(,"branch_num_type":"Kanji"})");
    ASSERT_TRUE(e) << form << ": " << e.error().detail();
    EXPECT_EQ(e->num_type, NumType::Kanji);
  }
  for (const char* bad : {R"({})", R"(2)", R"(null)", R"({"Kanji":1})", R"({"Kanji":null,"Kanji":null})"}) {
    auto e = decode<AnchorTextInformationElement>(std::string(R"({"prefix":"第","num_type":)") + bad +
                                                 R"(,"branch_num_type":"Kanji"})");
    ASSERT_FALSE(e) << bad;
    EXPECT_TRUE(e.error().is_data()) << bad << ": " << e.error().detail();
  }
  auto missing = decode<AnchorTextInformationElement>(R"({"prefix":"第","num_type":"Kanji"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("branch_num_type"), std::string::npos);
}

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
  auto en = decode<FindNumberingsRequest>(R"({"locale":{"en":null},"document_context":null,"paragraphs":[]})");
  ASSERT_TRUE(en) << en.error().detail();
  EXPECT_EQ(en->locale, NumberingLocale::en);
}

TEST(NumberingJson, FindReplyShape) {
  auto request = decode<FindNumberingsRequest>(
      R"({"locale":"ja","include_classifications":true,"paragraphs":[{"id":"p1","text":"前条の規定","context":{"jou":{"number":{"text":"第五条","num":5},"is_jou":true}}},{"id":"p2","text":"なし","parse_branch":true}]})");
  ASSERT_TRUE(request) << request.error().detail();
  std::string reply = kovo::json::write_api_response(find_numberings_body(*request));
  EXPECT_EQ(reply,
            R"({"status":"success","result":{"paragraphs":[{"id":"p1","hits":[{"numbering":{"jou":{"number":{"text":"第4条","num":4},"is_jou":true}},"info":{"jou":{"prefix":"前条","num_type":"HankakuNum","branch_num_type":"HankakuNum"}},"range":{"start":0,"end":2}}],"classified_hits":[{"hit":{"numbering":{"jou":{"number":{"text":"第4条","num":4},"is_jou":true}},"info":{"jou":{"prefix":"前条","num_type":"HankakuNum","branch_num_type":"HankakuNum"}},"range":{"start":0,"end":2}},"classification":{"kind":"internal_reference","confidence":"high","reason":"no_external_reference_signal","evidence_range":{"start":0,"end":2}}}]},{"id":"p2","hits":[],"classified_hits":[]}]}})");
  FindNumberingsRequest empty;
  EXPECT_EQ(kovo::json::write_api_response(find_numberings_body(empty)), R"({"status":"success","result":{"paragraphs":[]}})");
}

TEST(NumberingJson, ResolveRequestAndReply) {
  auto request = decode<ResolveNumberingReferencesRequest>(
      R"({"paragraphs":[["p0",0,10],{"id":"p1","start":10,"end":20,"numbering":{"jou":{"number":{"text":"第1条","num":1},"is_jou":true}}}],"anchors":[{"id":"a","paragraph_start":30,"numbering":{"jou":{"number":{"text":"第1条","num":1}}},"extra":1},{"id":"b","paragraph_start":30,"numbering":{"jou":{"number":{"text":"第9条","num":9}}}}]})");
  ASSERT_TRUE(request) << request.error().detail();
  EXPECT_FALSE(request->paragraphs[0].numbering);
  EXPECT_EQ(kovo::json::write_api_response(resolve_numbering_references_body(*request)),
            R"({"status":"success","result":{"anchors":[{"id":"a","target_paragraph_id":"p1","target_numbering":{"jou":{"number":{"text":"第1条","num":1},"is_jou":false}},"target_index":1,"popover_start_index":1,"popover_end_index":2},{"id":"b"}]}})");
  EXPECT_FALSE(decode<ResolveNumberingReferencesRequest>(
      R"({"paragraphs":[],"anchors":[{"id":"a","paragraph_start":2147483648,"numbering":{}}]})"));
  EXPECT_FALSE(decode<ResolveNumberingReferencesRequest>(
      R"({"paragraphs":[],"anchors":[{"id":"a","paragraph_start":0,"numbering":{},"relative_jou_count":-1}]})"));
  EXPECT_FALSE(decode<ResolveNumberingReferencesRequest>(R"({"paragraphs":[]})"));
  std::atomic<bool> cancel{true};
  ResolveNumberingReferencesRequest one;
  one.anchors.push_back(ReferenceAnchorRequest{});
  EXPECT_EQ(resolve_numbering_references_body(one, &cancel).status, "error");
  EXPECT_EQ(kovo::json::write_api_response(task_panicked_reply<PlanReferenceRenumberingResponse>("task 7 panicked")),
            R"({"status":"error","message":"task panicked: task 7 panicked"})");
}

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
