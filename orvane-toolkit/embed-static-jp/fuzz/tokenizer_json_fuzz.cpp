// Reads the input as a tokenizer.json file; one that loads encodes a few
// texts (added tokens, white space, Japanese, bytes that are no UTF-8) and
// decodes what it gave.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvane_embed_static_jp/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto tokenizer = orvane::Tokenizer::from_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tokenizer) return 0;
  static const std::vector<std::string> kTexts = {"", "hello world's 123!", "甲は乙に対し、目的物を引き渡す。",
                                                  " \t\n  [UNK] <unk> ##a", std::string("\xFF\xC3(\x00z", 5)};
  auto ids = tokenizer.value().encode_batch(kTexts);
  if (!ids) return 0;
  for (const auto& one : ids.value()) (void)tokenizer.value().decode(one);
  (void)tokenizer.value().tokens(kTexts[2]);
  return 0;
}
