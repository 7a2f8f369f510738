// Test support: a tiny static embedding model over single characters,
// written in the real formats (tokenizer.json with a Unigram model, and a
// safetensors matrix). Each character's row is a fixed pseudo-random vector,
// scaled by the character's rarity across the corpus paragraphs, so a text's
// vector is its normalised, rarity-weighted bag of characters.
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/json/writer.h"
#include "kovo_unicode/utf.h"
#include "orvane_embed/embedder.h"
#include "orvane_embed_testing/model_writer.h"

namespace orvane::testing {

inline void write_char_model(const std::filesystem::path& dir, const std::vector<std::string>& corpus, std::size_t dim) {
  std::set<std::string> chars;
  std::map<std::string, std::size_t> paragraphs_with;
  std::size_t paragraphs = 0;
  for (const auto& text : corpus) {
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = std::min(text.find("\n\n", start), text.size());
      std::set<std::string> seen;
      for (std::size_t pos = start; pos < end;) {
        std::size_t begin = pos;
        kovo::unicode::decode_utf8(text, pos);
        seen.insert(text.substr(begin, pos - begin));
      }
      for (const auto& c : seen) ++paragraphs_with[c];
      chars.insert(seen.begin(), seen.end());
      ++paragraphs;
      start = end + 2;
    }
  }
  std::string vocab = "[[\"<unk>\",0.0]";
  std::vector<float> rows(dim, 0.0f);  // <unk> adds nothing useful
  for (const auto& c : chars) {
    if (c == "\n" || c == " ") continue;
    vocab += ",";
    std::string quoted;
    kovo::json::append_escaped(quoted, c);
    vocab += "[" + quoted + ",-1.0]";
    const float rarity = static_cast<float>(std::log((1.0 + paragraphs) / (1.0 + paragraphs_with[c])));
    for (float v : DummyEmbedder::vector_of(c, dim)) rows.push_back(v * rarity);
  }
  vocab += "]";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "tokenizer.json")
      << R"({"version":"1.0","truncation":null,"padding":null,"added_tokens":[],"normalizer":{"type":"NFKC"},)"
      << R"("pre_tokenizer":{"type":"WhitespaceSplit"},"post_processor":null,"decoder":null,)"
      << R"("model":{"type":"Unigram","unk_id":0,"vocab":)" << vocab << "}}";
  write_safetensors(dir / "0_StaticEmbedding" / "model.safetensors",
                    {{"embedding.weight", {rows.size() / dim, dim}, rows}});
}

}  // namespace orvane::testing
