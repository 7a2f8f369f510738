// Arbitrary bytes through the blob reader; a blob that loads is also run
// over a few synthetic lines so the analyses' promises are exercised.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "youjiyougo_prebuilt/compiled_rules.h"
#include "youjiyougo_prebuilt/prebuilt_linter.h"

namespace {

dravik_shared::Token make_token(const char* surface, const char* pos, std::size_t index, std::size_t offset) {
  dravik_shared::Token t;
  t.surface = dravik_shared::make_shared_text(surface);
  t.features = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{pos, "*", "*", "*", "*", "*", surface, "*", "*"});
  t.index = index;
  t.char_offset = offset;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace youjiyougo_prebuilt;
  // The first byte picks the preprocess flag; the rest is the blob.
  if (size == 0) return 0;
  const bool preprocess = data[0] & 1;
  auto decoded = decode_compiled_rules(std::span<const std::uint8_t>(data + 1, size - 1), preprocess);
  if (!decoded.ok()) return 0;
  // The same rules serve as both members of the pair.
  auto pair = std::make_shared<BuiltinRuleSets>();
  pair->main = decoded.value();
  pair->preprocess = decoded.value();
  auto linter = new_prebuilt_linter_over(pair, (data[0] & 2) ? RuleVariant::KEIHYO : RuleVariant::JBN);
  std::vector<dravik_shared::Token> tokens{make_token("「", "記号", 0, 0), make_token("あ", "名詞", 1, 1),
                                           make_token("（", "記号", 2, 2), make_token("。", "記号", 3, 3)};
  if (!preprocess && !pair->main->keihyo_selection.empty()) (void)linter->evaluate_line(tokens);
  (void)linter->evaluate_line({});
  return 0;
}
