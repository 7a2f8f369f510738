// Test support: a tiny static embedding model over single characters,
// written in the real formats (tokenizer.json with a Unigram model, or a
// byte-level BPE model whose merges rebuild each character from its UTF-8
// bytes, and a safetensors matrix). Each character's row is a fixed
// pseudo-random vector, scaled by the character's rarity across the corpus
// paragraphs, so a text's vector is its normalised, rarity-weighted bag of
// characters; any other token has a zero row.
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

enum class CharTokenizer { kUnigram, kByteLevelBpe };

// The printable stand-in of a byte in byte-level vocabularies, as that
// format publishes it: printable Latin-1 stands for itself, the other 68
// bytes take U+0100 onward in order.
inline std::string byte_level_text(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const unsigned b = static_cast<unsigned char>(c);
    auto itself = [](unsigned v) { return (v >= 0x21 && v <= 0x7E) || (v >= 0xA1 && v <= 0xAC) || v >= 0xAE; };
    unsigned shifted = 0;
    for (unsigned v = 0; v < b; ++v) shifted += itself(v) ? 0 : 1;
    kovo::unicode::append_utf8(out, itself(b) ? b : 0x100 + shifted);
  }
  return out;
}

// A byte-level BPE tokenizer.json over `chars`, with each character's full
// token id in `ids` (the 256 single bytes take ids 0 to 255).
inline std::string byte_level_bpe_tokenizer(const std::set<std::string>& chars, std::map<std::string, std::size_t>& ids) {
  std::vector<std::string> tokens;
  for (unsigned b = 0; b < 256; ++b) tokens.push_back(byte_level_text(std::string(1, static_cast<char>(b))));
  std::map<std::string, std::size_t> id_of;
  for (std::size_t i = 0; i < tokens.size(); ++i) id_of[tokens[i]] = i;
  std::string merges;
  for (const auto& c : chars) {
    std::string built = byte_level_text(c.substr(0, 1));
    for (std::size_t i = 1; i < c.size(); ++i) {
      const std::string next = byte_level_text(c.substr(i, 1));
      if (!id_of.count(built + next)) {
        std::string quoted;
        kovo::json::append_escaped(quoted, built + " " + next);
        merges += (merges.empty() ? "" : ",") + quoted;
        id_of[built + next] = tokens.size();
        tokens.push_back(built + next);
      }
      built += next;
    }
    ids[c] = id_of[built];
  }
  std::string vocab;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    vocab += i ? "," : "";
    kovo::json::append_escaped(vocab, tokens[i]);
    vocab += ":" + std::to_string(i);
  }
  return R"({"version":"1.0","truncation":null,"padding":null,"added_tokens":[],)"
         R"("normalizer":{"type":"Sequence","normalizers":[{"type":"NFKC"},)"
         R"({"type":"Replace","pattern":{"Regex":"\\s+"},"content":" "}]},)"
         R"("pre_tokenizer":{"type":"ByteLevel","add_prefix_space":false,"trim_offsets":true,"use_regex":true},)"
         R"("post_processor":null,"decoder":{"type":"ByteLevel"},)"
         R"("model":{"type":"BPE","dropout":null,"unk_token":null,"byte_fallback":false,"vocab":{)" +
         vocab + "},\"merges\":[" + merges + "]}}";
}

inline void write_char_model(const std::filesystem::path& dir, const std::vector<std::string>& corpus, std::size_t dim,
                             CharTokenizer kind = CharTokenizer::kUnigram) {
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
  if (kind == CharTokenizer::kByteLevelBpe) {
    std::map<std::string, std::size_t> ids;
    const std::string json = byte_level_bpe_tokenizer(chars, ids);
    std::size_t rows_count = 256;
    for (const auto& [c, id] : ids) rows_count = std::max(rows_count, id + 1);
    std::vector<float> rows(rows_count * dim, 0.0f);
    for (const auto& [c, id] : ids) {
      if (c == "\n" || c == " ") continue;
      const float rarity = static_cast<float>(std::log((1.0 + paragraphs) / (1.0 + paragraphs_with[c])));
      const auto v = DummyEmbedder::vector_of(c, dim);
      for (std::size_t k = 0; k < dim; ++k) rows[id * dim + k] = v[k] * rarity;
    }
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "tokenizer.json") << json;
    write_safetensors(dir / "0_StaticEmbedding" / "model.safetensors", {{"embedding.weight", {rows_count, dim}, rows}});
    return;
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
