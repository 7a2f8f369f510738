// Test support: writes small static embedding models in the real file
// formats (tokenizer.json and safetensors).
#pragma once

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvane::testing {

struct Tensor {
  std::string name;
  std::vector<std::uint64_t> shape;
  std::vector<float> values;
  std::string dtype = "F32";
  std::size_t bytes_per_value = 4;
};

// Writes a safetensors file as an 8-byte little-endian header length, the JSON header, then all
// tensor bytes back to back. Each tensor's data_offsets count from the start of that byte block.
// For example, tensors of 2 and 3 values at 4 bytes each get [0,8] and [8,20].
inline void write_safetensors(const std::filesystem::path& path, const std::vector<Tensor>& tensors) {
  std::string header = "{";
  std::string data;
  for (std::size_t i = 0; i < tensors.size(); ++i) {
    const auto& t = tensors[i];
    const std::size_t begin = data.size();
    for (float v : t.values) {
      std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
      // Takes the low bytes_per_value bytes of the float's bit pattern, lowest byte first,
      // whatever dtype says.
      for (std::size_t b = 0; b < t.bytes_per_value; ++b) data.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
    }
    std::string shape;
    for (std::size_t d = 0; d < t.shape.size(); ++d) shape += (d ? "," : "") + std::to_string(t.shape[d]);
    header += (i ? "," : "") + std::string("\"") + t.name + "\":{\"dtype\":\"" + t.dtype + "\",\"shape\":[" + shape +
              "],\"data_offsets\":[" + std::to_string(begin) + "," + std::to_string(data.size()) + "]}";
  }
  header += ",\"__metadata__\":{\"format\":\"pt\"}}";
  // With no tensors the loop adds nothing, and the metadata line would leave a leading comma after
  // the brace, so the whole header is replaced.
  if (tensors.empty()) header = "{}";
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::uint64_t n = header.size();
  // The length counts header bytes only and is written lowest byte first, with no padding after
  // the header.
  for (int b = 0; b < 8; ++b) out.put(static_cast<char>((n >> (8 * b)) & 0xFF));
  out << header << data;
}

// A normalizer that doubles `character` `steps` times over: a Sequence of
// Replace steps, each turning the character into two of it.
inline std::string doubling_normalizer(const std::string& character, int steps) {
  // Each Replace step doubles the count, so steps = 3 turns one character into 8. The character
  // goes into the JSON unescaped, so a quote or backslash would break it.
  std::string out = R"({"type":"Sequence","normalizers":[)";
  for (int i = 0; i < steps; ++i)
    out += (i ? "," : "") + std::string(R"({"type":"Replace","pattern":{"String":")") + character +
           R"("},"content":")" + character + character + "\"}";
  return out + "]}";
}

// A WordLevel tokenizer over whitespace-split words with the given vocab.
inline void write_wordlevel_tokenizer(const std::filesystem::path& path, const std::vector<std::string>& vocab,
                                      const std::string& pre_tokenizer = R"({"type":"WhitespaceSplit"})",
                                      const std::string& normalizer = R"({"type":"NFKC"})") {
  // Each word's id is its position in vocab. Words are written unescaped, so a repeated word gives
  // a repeated JSON key.
  std::string entries;
  for (std::size_t i = 0; i < vocab.size(); ++i)
    entries += (i ? "," : "") + std::string("\"") + vocab[i] + "\":" + std::to_string(i);
  std::filesystem::create_directories(path.parent_path());
  // "[UNK]" is named as the unknown token but is in the vocab only if the caller lists it. The
  // unnamed ofstream is flushed and closed at the end of the statement.
  std::ofstream(path) << R"({"version":"1.0","truncation":null,"padding":null,"added_tokens":[],)"
                      << R"("normalizer":)" << normalizer << R"(,"pre_tokenizer":)" << pre_tokenizer
                      << R"(,"post_processor":null,"decoder":null,"model":{"type":"WordLevel","vocab":{)" << entries
                      << R"(},"unk_token":"[UNK]"}})";
}

}  // namespace orvane::testing
