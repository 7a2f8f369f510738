/*
 * Tests the query rewriter and intent classifier against ScriptedLlm. It checks the exact prompt
 * constants, the fields of built requests, reply parsing, the fallbacks when the model fails, and
 * the intent cache's exact-text FIFO behaviour.
 */
#include <gtest/gtest.h>

#include "fake_llm.h"
#include "orvane_rag/intent.h"
#include "orvane_rag/query_rewriter.h"

namespace orvane {
namespace {

using testing::ScriptedLlm;

TEST(RewritePrompt, ExactBytes) {
  // Fixed sizes and character counts make any edit to the rewrite prompts fail here.
  EXPECT_EQ(kRewriteSystemPrompt.size(), 887u);
  EXPECT_EQ(kRewriteCaptionRule.size(), 153u);
  EXPECT_EQ(std::count(kRewriteSystemPrompt.begin(), kRewriteSystemPrompt.end(), 'N'), 1);
  EXPECT_EQ(std::count(kRewriteSystemPrompt.begin(), kRewriteSystemPrompt.end(), '\n'), 7);
  EXPECT_TRUE(kRewriteSystemPrompt.ends_with("- 出力は \"1. クエリ\\n2. クエリ\" 形式のみ。前置きや解説は書かない"));
}

TEST(RewritePrompt, CountAndCaptions) {
  auto llm = std::make_shared<ScriptedLlm>(std::vector<std::string>{"1. a"});
  LlmQueryRewriter plain(llm, {});
  LlmRequest r = plain.build_request("解約 ", 12);
  // The requested count is written into both prompts, and the query is kept with its trailing
  // space.
  EXPECT_NE(r.system_prompt.find("言い換えを最大 12 個生成する"), std::string::npos);
  EXPECT_EQ(r.user_prompt, "質問: 解約 \n\n上記を最大 12 個の検索クエリに書き換えてください。\n出力例:\n1. ...\n2. ...");
  EXPECT_EQ(r.max_tokens, 256u);
  EXPECT_FLOAT_EQ(r.temperature, 0.7f);
  LlmQueryRewriter with_captions(llm, {"目的", "定義"});
  LlmRequest c = with_captions.build_request("解約", 3);
  // Known captions are listed before the question, and the caption rule is appended to the system
  // prompt.
  EXPECT_TRUE(c.system_prompt.ends_with(std::string("\n") + std::string(kRewriteCaptionRule)));
  EXPECT_TRUE(c.user_prompt.starts_with("資料中の主な見出し:\n- 目的\n- 定義\n\n質問: 解約"));
}

TEST(Rewrite, ParseLines) {
  // Lines need a list marker such as "1.", "2)", "3：" or a bullet, and surrounding quotes are
  // stripped. Unmarked lines, a bare number and a marker with no text give nothing.
  EXPECT_EQ(parse_rewrite_lines("1. 契約 解除\r\n2) 「解約」\nこれは説明です\n3：違約金"),
            (std::vector<std::string>{"契約 解除", "解約", "違約金"}));
  EXPECT_TRUE(parse_rewrite_lines("12").empty());
  EXPECT_TRUE(parse_rewrite_lines("1.").empty());
  EXPECT_EQ(parse_rewrite_lines("- 『途中解約』\n* \"中途解約\"\n・解約手続"),
            (std::vector<std::string>{"途中解約", "中途解約", "解約手続"}));
}

TEST(Rewrite, KeepsFirstNAndFallsBack) {
  auto llm = std::make_shared<ScriptedLlm>(std::vector<std::string>{"1. a1\n2. a2\n3. a3\n4. a4\n5. a5"});
  LlmQueryRewriter rewriter(llm, {});
  auto r = rewriter.rewrite("解約", 3).value();
  EXPECT_EQ(r.query_text, "解約");
  EXPECT_EQ(r.variants, (std::vector<std::string>{"a1", "a2", "a3"}));
  // A blank query (an ideographic space) or a count of 0 returns no variants without calling the
  // model, as the single call shows.
  EXPECT_TRUE(rewriter.rewrite("　 ", 3).value().variants.empty());
  EXPECT_TRUE(rewriter.rewrite("解約", 0).value().variants.empty());
  EXPECT_EQ(llm->calls(), 1u);
  auto failing = std::make_shared<ScriptedLlm>(std::vector<std::string>{}, true);
  auto fallback = LlmQueryRewriter(failing, {}).rewrite("解約", 3);
  // A failing model still yields success, with an empty variant list.
  ASSERT_TRUE(fallback.ok());
  EXPECT_TRUE(fallback.value().variants.empty());
}

TEST(Rewrite, VariantList) {
  QueryRewrite r{"解約", {" 解約 ", "違約金", "違約金", "　"}};
  // The original comes first, variants are trimmed, and blanks and repeats are dropped.
  EXPECT_EQ(query_variant_list(r), (std::vector<std::string>{"解約", "違約金"}));
}

TEST(IntentPrompt, ExactBytes) {
  EXPECT_EQ(kIntentSystemPrompt.size(), 1614u);
  EXPECT_EQ(std::count(kIntentSystemPrompt.begin(), kIntentSystemPrompt.end(), '\n'), 22);
}

// Greetings and blank input are smalltalk. An article number written with Arabic digits, half- or
// full-width, means lookup. Kanji numerals and lowercase "articles" leave the decision to the
// model.
TEST(Intent, Heuristics) {
  EXPECT_EQ(heuristic_intent(""), Intent{IntentSmalltalk{}});
  EXPECT_EQ(heuristic_intent("   "), Intent{IntentSmalltalk{}});
  EXPECT_EQ(heuristic_intent("hello!"), Intent{IntentSmalltalk{}});
  EXPECT_FALSE(heuristic_intent("ありがとうございました").has_value());  // 11 kana
  EXPECT_EQ(heuristic_intent("第5条について"), Intent{IntentLookup{}});
  EXPECT_EQ(heuristic_intent("第５条"), Intent{IntentLookup{}});
  EXPECT_FALSE(heuristic_intent("第十条").has_value());
  EXPECT_FALSE(heuristic_intent("第五条").has_value());
  EXPECT_EQ(heuristic_intent("What does Article 12 say?"), Intent{IntentLookup{}});
  EXPECT_FALSE(heuristic_intent("articles 3").has_value());
}

TEST(Intent, ParseReply) {
  // Keys match in any case and order and across CRLF.
  EXPECT_EQ(parse_intent_reply("TOPIC: 第3章\r\nextra line\nIntent: Summary\n"),
            Intent{IntentSummary{"第3章"}});
  // Placeholder topics, quoted or not, mean no topic.
  for (const char* topic : {"all", "n/a", "なし", "\"なし\""})
    EXPECT_EQ(parse_intent_reply(std::string("INTENT: summary\nTOPIC: ") + topic), Intent{IntentSummary{}}) << topic;
  EXPECT_EQ(parse_intent_reply("INTENT: summary"), Intent{IntentSummary{}});
  EXPECT_EQ(parse_intent_reply("INTENT: compare\nSOURCES: 契約書A, 契約書B"),
            (Intent{IntentCompare{{"契約書A", "契約書B"}}}));
  EXPECT_EQ(parse_intent_reply("INTENT: compare\nSOURCES: n/a"), Intent{IntentCompare{}});
  // Sources split only on ASCII commas and drop empty items, so "A、B" stays one source.
  EXPECT_EQ(parse_intent_reply("INTENT: compare\nSOURCES: , ,"), Intent{IntentCompare{}});
  EXPECT_EQ(parse_intent_reply("INTENT: compare\nSOURCES: A、B"), Intent{IntentCompare{{"A、B"}}});
  // Bold markup or a full-width colon hides the key, and any unrecognised reply falls back to
  // lookup.
  EXPECT_EQ(parse_intent_reply("**INTENT**: summary"), Intent{IntentLookup{}});
  EXPECT_EQ(parse_intent_reply("INTENT：summary"), Intent{IntentLookup{}});
  EXPECT_EQ(parse_intent_reply("INTENT: smalltalk"), Intent{IntentSmalltalk{}});
  EXPECT_EQ(parse_intent_reply("INTENT: other"), Intent{IntentLookup{}});
}

TEST(Intent, ModelRequestAndErrors) {
  auto llm = std::make_shared<ScriptedLlm>(std::vector<std::string>{"INTENT: compare\nTOPIC: n/a\nSOURCES: A, B"});
  EXPECT_EQ(classify_with_llm(*llm, " 違いは？"), (Intent{IntentCompare{{"A", "B"}}}));
  ASSERT_EQ(llm->requests.size(), 1u);
  // The user prompt appends the question untrimmed, so its leading space shows after the label's
  // own space.
  EXPECT_EQ(llm->requests[0].user_prompt, "質問:  違いは？");
  EXPECT_EQ(llm->requests[0].max_tokens, 80u);
  EXPECT_TRUE(llm->requests[0].extra.empty());
  ScriptedLlm failing({}, true);
  // A failing model yields lookup rather than an error.
  EXPECT_EQ(classify_with_llm(failing, "要約して"), Intent{IntentLookup{}});
}

TEST(Intent, CacheIsFifoByExactText) {
  auto llm = std::make_shared<ScriptedLlm>(std::vector<std::string>{"INTENT: summary"});
  LlmIntentClassifier classifier(llm, 256);
  EXPECT_EQ(classifier.classify("全体を要約して").value(), Intent{IntentSummary{}});
  EXPECT_EQ(classifier.classify("全体を要約して").value(), Intent{IntentSummary{}});
  EXPECT_EQ(llm->calls(), 1u);
  // Keys are exact text, so a trailing space is a cache miss and a second model call.
  classifier.classify("全体を要約して ").value();
  EXPECT_EQ(llm->calls(), 2u);
  // The second key above and 255 more fill the cache past the first entry.
  for (int i = 0; i < 255; ++i) {
    classifier.classify("全体を要約して").value();  // a hit does not refresh the entry
    classifier.classify("質問" + std::to_string(i)).value();
  }
  // The call count is read first so that one more call proves the first key was evicted.
  const std::size_t before = llm->calls();
  classifier.classify("全体を要約して").value();
  EXPECT_EQ(llm->calls(), before + 1);
}

}  // namespace
}  // namespace orvane
