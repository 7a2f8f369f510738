/*
 * Tests the development stub's answers and the LlmSwap slot. run sends a request that carries only
 * the user prompt, collects every piece the sink receives, and can copy out the returned status.
 * The stub tests check the piece sizes and the citation marks. The swap tests check that an empty
 * slot fails without streaming, and that set_llm reaches later requests while a call already
 * running finishes on the generator it started with.
 */
#include "notebook/llm_swap.h"

#include <gtest/gtest.h>

#include <future>

#include "orvane_core/text.h"

namespace notebook {
namespace {

std::vector<std::string> run(orvane::Llm& llm, const std::string& prompt, orvane::Status* status = nullptr) {
  std::vector<std::string> pieces;
  // Each piece the sink is given is moved into pieces in arrival order.
  auto sink = std::make_shared<orvane::TextSink>([&](std::string piece) { pieces.push_back(std::move(piece)); });
  orvane::LlmRequest request;
  request.user_prompt = prompt;
  auto done = llm.generate(request, sink);
  if (status) *status = done;
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& p : pieces) out += p;
  return out;
}

TEST(DevelopmentStub, NoSourceAnswerInPiecesOfSixCharacters) {
  auto pieces = run(*development_stub(), "question without sources");
  const std::string expected = "(開発スタブ応答) 参考資料が見つかりませんでした。ソースを追加してから質問してください。";
  EXPECT_EQ(joined(pieces), expected);
  ASSERT_EQ(orvane::char_count(expected), 45u);
  // 45 characters make seven pieces of 6 (42 characters) and one last piece of 3, so there are 8
  // pieces.
  ASSERT_EQ(pieces.size(), 8u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(orvane::char_count(pieces[i]), 6u);
  EXPECT_EQ(orvane::char_count(pieces[7]), 3u);
}

TEST(DevelopmentStub, CountsSourceTagsAndCitesAtMostThree) {
  struct Case {
    int tags;
    std::string count, marks;
  } cases[] = {{2, "2", "[1][2]"}, {7, "7", "[1][2][3]"}, {1, "1", "[1]"}};
  for (const auto& c : cases) {
    std::string prompt;
    // Each tag starts with "<source id=", the text the stub counts.
    for (int i = 0; i < c.tags; ++i) prompt += "<source id=\"" + std::to_string(i) + "\">x</source>";
    EXPECT_EQ(development_stub_answer(prompt),
              "(開発スタブ応答) 参考資料 " + c.count +
                  " 件から関連箇所を取得しました。実際の回答を生成するにはローカル LLM (GGUF) の設定が必要です。取得した箇所は " +
                  c.marks + " を参照してください。");
  }
}

TEST(LlmSwap, EmptySlotFailsWithoutCallingTheSink) {
  LlmSwap slot;
  EXPECT_FALSE(slot.has_llm());
  orvane::Status status = orvane::ok_status();
  auto pieces = run(slot, "q", &status);
  EXPECT_TRUE(pieces.empty());
  // The failure is reported as an Llm-kind error, and the sink is never called.
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind(), orvane::CoreError::Kind::Llm);
  EXPECT_EQ(status.error().message(), "ローカル LLM が未設定です (モデルを選択してください)");
}

// Blocks inside generate until released, to show a running answer keeps
// the generator it started with.
class GatedLlm final : public orvane::Llm {
 public:
  explicit GatedLlm(std::string word) : word_(std::move(word)) {}
  // entered_ tells the test that the call is inside generate, and gate_ holds it there. Each
  // promise can be set only once, so an instance serves one call.
  orvane::Status generate(const orvane::LlmRequest&, std::shared_ptr<orvane::TextSink> sink) override {
    entered_.set_value();
    gate_.get_future().wait();
    (*sink)(word_);
    return orvane::ok_status();
  }
  std::promise<void> entered_, gate_;

 private:
  std::string word_;
};

class WordLlm final : public orvane::Llm {
 public:
  orvane::Status generate(const orvane::LlmRequest&, std::shared_ptr<orvane::TextSink> sink) override {
    (*sink)("new");
    return orvane::ok_status();
  }
};

TEST(LlmSwap, SetLlmReachesLaterRequestsWhileARunningOneFinishesOnTheOld) {
  auto old_llm = std::make_shared<GatedLlm>("old");
  LlmSwap slot(old_llm);
  auto running = std::async(std::launch::async, [&] { return joined(run(slot, "q")); });
  // Waits until the old generator is running before the swap, so the request below is a later one.
  old_llm->entered_.get_future().wait();
  slot.set_llm(std::make_shared<WordLlm>());  // does not wait for the running answer
  EXPECT_EQ(joined(run(slot, "q")), "new");
  old_llm->gate_.set_value();
  // The running request still ends with the old generator's word after the swap.
  EXPECT_EQ(running.get(), "old");
}

}  // namespace
}  // namespace notebook
