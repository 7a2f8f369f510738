/*
 * Tests the citation helpers, the byte lengths of the answer prompts, and Sdk::ask_with_citations
 * end to end with a DummyEmbedder, a MemoryStore and a ScriptedLlm. The fixture adds chunks under
 * one random source and gathers streamed text. Each script starts with the intent classifier's
 * reply, so the answer requests begin at index 1.
 */
#include <gtest/gtest.h>

#include "fake_llm.h"
#include "orvane_rag/citation.h"
#include "orvane_rag/sdk.h"
#include "orvane_store_memory/memory_store.h"
#include "orvane_store_testing/chunk_builder.h"

namespace orvane {
namespace {

// Wraps each text as a hit scored 1.0 under the nil source, giving the citation helpers numbered
// passages.
std::vector<SearchHit> passages(std::vector<std::string> texts) {
  std::vector<SearchHit> out;
  for (std::string& t : texts) out.push_back({testing::make_chunk(Uuid::nil(), 0, std::move(t)), 1.0f});
  return out;
}

TEST(Citations, Counting) {
  auto p = passages({"契約の解除は書面で行う。", "損害賠償の範囲", "秘密保持義務"});
  // Only ASCII "[n]" with n from 1 to the passage count can be supported. "[0]" and "[4]" count as
  // unsupported, while "[123]", "[1,2]" and full-width brackets are not counted at all.
  struct Case {
    std::string answer;
    std::size_t total, unsupported;
  } cases[] = {
      {"引用なしの回答", 0, 0},
      {"契約の解除は書面による[1][2]", 2, 1},
      {"番号[123]と[1,2]", 0, 0},
      {"[0]", 1, 1},
      {"解除は[4]", 1, 1},
      {"全角［１］と[１]", 0, 0},
      {"かなだけ[2]", 1, 0},
  };
  for (const Case& c : cases) {
    const CitationStats s = citation_stats(c.answer, p);
    EXPECT_EQ(s.total, c.total) << c.answer;
    EXPECT_EQ(s.unsupported, c.unsupported) << c.answer;
  }
}

// The tokens come out in byte order, with ASCII lowercased, the full-width digits left as written
// and kana dropped.
TEST(Citations, SentencesTokensAndSupport) {
  const std::string text = "第1.2条により解除できる。[1] 次の文";
  EXPECT_EQ(sentence_around(text, text.find("[1]")), "[1] 次の文");
  EXPECT_EQ(sentence_around("前文。対象の文[1]。後文", std::string("前文。対象の文").size()), "対象の文[1]");
  EXPECT_EQ(citation_tokens("NDAと契約、ＡＢと１２、国々"), (std::vector<std::string>{"nda", "国々", "契約", "１２"}));
  // A sentence with no tokens, here kana alone, is supported even by an empty passage.
  EXPECT_TRUE(sentence_supported("ありがとう", ""));
  EXPECT_FALSE(sentence_supported("契約", "かなだけ"));
  EXPECT_TRUE(sentence_supported("NDA", "nda の範囲"));
  std::string twenty, twenty_one;
  for (int i = 0; i < 20; ++i) twenty += "t" + std::to_string(10 + i) + " ";
  twenty_one = twenty + "t99";
  // One matching token out of 20 is enough support, but one out of 21 is not.
  EXPECT_TRUE(sentence_supported(twenty, "t10"));
  EXPECT_FALSE(sentence_supported(twenty_one, "t10"));
}

TEST(AskPrompts, ExactBytes) {
  // Pinning the byte lengths makes any edit to these prompts fail here.
  EXPECT_EQ(kAskSystemPrompt.size(), 157u);
  EXPECT_EQ(kAskStrictAddition.size(), 248u);
  EXPECT_EQ(kRegenMarker.size(), 34u);
}

struct AskFixture : ::testing::Test {
  std::shared_ptr<DummyEmbedder> embedder = std::make_shared<DummyEmbedder>(8);
  std::shared_ptr<MemoryStore> store = MemoryStore::create();
  std::string streamed;
  std::shared_ptr<TextSink> stream = std::make_shared<TextSink>([this](std::string piece) { streamed += piece; });

  Uuid source = Uuid::random_v4();
  std::uint32_t next_ord = 0;

  // Chunks are upserted under the nil notebook id, which is what build uses when no notebook is
  // set.
  void add(std::string text) {
    Chunk c = testing::make_chunk(source, next_ord++, std::move(text));
    auto v = embedder->embed(std::span<const std::string>(&c.text, 1)).value();
    ASSERT_TRUE(store->upsert(Uuid::nil(), std::span<const Chunk>(&c, 1), v).ok());
  }
  // Without an LLM the Sdk gets no intent classifier either.
  std::shared_ptr<Sdk> build(std::shared_ptr<Llm> llm) {
    auto b = SdkBuilder{}.with_embedder(embedder).with_store(store);
    if (llm) b = std::move(b).with_llm_handle(std::move(llm));
    return std::move(b).build().value();
  }
};

TEST_F(AskFixture, WithoutModel) {
  // The missing-model error comes back before anything is streamed.
  auto failed = build(nullptr)->ask_with_citations(AskOptions{}, "", stream);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().show(), "llm: no LLM configured (call with_llm_*)");
  EXPECT_TRUE(streamed.empty());
}

TEST_F(AskFixture, SummaryAndCompareBrowse) {
  for (int i = 0; i < 8; ++i) add("就業規則の条文その" + std::to_string(i) + "。労働時間と休日について定める規定である。");
  // Classifier reply first, then the answers.
  auto llm = std::make_shared<testing::ScriptedLlm>(std::vector<std::string>{"INTENT: summary\nTOPIC: all", "要約です[1]"});
  auto sources = build(llm)->ask_with_citations(AskOptions{}, "全体を要約して", stream).value();
  EXPECT_EQ(sources.size(), 6u);
  // In summary mode the hits keep a flat 1.0 score.
  for (const SearchHit& h : sources) EXPECT_FLOAT_EQ(h.score, 1.0f);
  EXPECT_EQ(streamed, "要約です[1]");

  // For compare, k = 6 yields three sources while k = 5 and k = 4 yield two.
  for (std::size_t k : {6u, 5u, 4u}) {
    auto cmp = std::make_shared<testing::ScriptedLlm>(std::vector<std::string>{"INTENT: compare\nSOURCES: A, B", "違い[1]"});
    AskOptions options;
    options.search.k = k;
    EXPECT_EQ(build(cmp)->ask_with_citations(options, "AとBの違いは", stream).value().size(), k == 6 ? 3u : 2u);
  }
}

TEST_F(AskFixture, NoSourcesNoRetry) {
  auto llm = std::make_shared<testing::ScriptedLlm>(std::vector<std::string>{"INTENT: lookup", "該当なし"});
  auto sources = build(llm)->ask_with_citations(AskOptions{}, "ＡＢＣ１２３の保証", stream).value();
  EXPECT_TRUE(sources.empty());
  ASSERT_EQ(llm->requests.size(), 2u);
  // The prompt carries the NFKC-folded question, and with no sources the reference section is
  // empty; an uncited answer is then not retried.
  EXPECT_EQ(llm->requests[1].user_prompt, "質問: ABC123の保証\n\n参考:\n");
  EXPECT_EQ(llm->requests[1].system_prompt, kAskSystemPrompt);
  EXPECT_EQ(streamed, "該当なし");
}

TEST_F(AskFixture, RetryWhenFirstAnswerCitesNothing) {
  add("(契約の解除)\n第十条　甲又は乙は、相手方が本契約に違反したときは、本契約を解除することができる。");
  auto llm = std::make_shared<testing::ScriptedLlm>(
      std::vector<std::string>{"INTENT: lookup", "解除できます", "契約違反のときは解除できる[1]"});
  AskOptions options;
  options.search.rewrite_variants = 0;
  auto sources = build(llm)->ask_with_citations(options, "契約の解除はできますか", stream).value();
  ASSERT_EQ(sources.size(), 1u);
  // The stream holds the first answer, the regen marker, and then the retry, which was sent with
  // the strict addition.
  EXPECT_EQ(streamed, "解除できます" + std::string(kRegenMarker) + "契約違反のときは解除できる[1]");
  ASSERT_EQ(llm->requests.size(), 3u);
  EXPECT_EQ(llm->requests[2].system_prompt, std::string(kAskSystemPrompt) + std::string(kAskStrictAddition));
  EXPECT_TRUE(llm->requests[1].user_prompt.starts_with("質問: 契約の解除はできますか\n\n参考:\n<source id=1>(契約の解除)"));
  EXPECT_TRUE(llm->requests[1].user_prompt.ends_with("</source>"));
}

// A first answer that cites anything is kept, even when the cited passage does not support it.
TEST_F(AskFixture, FirstAnswerWithCitationIsKept) {
  add("(契約の解除)\n第十条　甲又は乙は、相手方が本契約に違反したときは、本契約を解除することができる。");
  auto llm = std::make_shared<testing::ScriptedLlm>(std::vector<std::string>{"INTENT: lookup", "無関係な引用[1]"});
  ASSERT_TRUE(build(llm)->ask_with_citations(AskOptions{}, "解除の要件", stream).ok());
  EXPECT_EQ(llm->requests.size(), 2u);
  EXPECT_EQ(streamed, "無関係な引用[1]");
}

TEST_F(AskFixture, GenerationFailureIsTheResult) {
  add("(契約の解除)\n第十条　甲又は乙は、相手方が本契約に違反したときは、本契約を解除することができる。");
  auto llm = std::make_shared<testing::ScriptedLlm>(std::vector<std::string>{}, true);
  auto failed = build(llm)->ask_with_citations(AskOptions{}, "解除の要件", stream);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().show(), "llm: backend down");
}

}  // namespace
}  // namespace orvane
