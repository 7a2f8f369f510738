#include <string>
#include <string_view>

#include "notebook/llm_swap.h"
#include "orvane_core/text.h"

namespace notebook {

namespace {

constexpr std::string_view kSourceTag = "<source id=";
constexpr std::size_t kPieceChars = 6;
constexpr std::size_t kMostCitationMarks = 3;

class DevelopmentStub final : public orvane::Llm {
 public:
  orvane::Status generate(const orvane::LlmRequest& request, std::shared_ptr<orvane::TextSink> sink) override {
    std::string answer = development_stub_answer(request.user_prompt);
    std::string_view rest = answer;
    // Pieces of a few characters stand in for a model's tokens, so the
    // stream looks like a real answer to the add-in.
    while (!rest.empty()) {
      const std::string_view piece = orvane::take_chars(rest, kPieceChars);
      if (sink && *sink) (*sink)(std::string(piece));
      rest.remove_prefix(piece.size());
    }
    return orvane::ok_status();
  }
};

}  // namespace

std::string development_stub_answer(std::string_view prompt) {
  std::size_t sources = 0;
  for (std::size_t at = prompt.find(kSourceTag); at != std::string_view::npos;
       at = prompt.find(kSourceTag, at + kSourceTag.size())) {
    ++sources;
  }
  if (sources == 0) return "(開発スタブ応答) 参考資料が見つかりませんでした。ソースを追加してから質問してください。";
  std::string marks;
  // With 7 tags the loop stops at k = 3 and marks is "[1][2][3]". With 2 tags it is "[1][2]".
  for (std::size_t k = 1; k <= sources && k <= kMostCitationMarks; ++k) marks += "[" + std::to_string(k) + "]";
  return "(開発スタブ応答) 参考資料 " + std::to_string(sources) +
         " 件から関連箇所を取得しました。実際の回答を生成するにはローカル LLM (GGUF) の設定が必要です。取得した箇所は " +
         marks + " を参照してください。";
}

std::shared_ptr<orvane::Llm> development_stub() {
  // This is a function-local static, so it is built once, thread-safely, on the first call. Every
  // later call returns the same pointer.
  static const std::shared_ptr<orvane::Llm> stub = std::make_shared<DevelopmentStub>();
  return stub;
}

}  // namespace notebook
