// Token: one analysed word of a line, as a tokenizer hands it to the linters.
//
// Ownership: the surface text and the feature list are shared, immutable,
// reference-counted values (std::shared_ptr, atomic counts). Copying a Token
// takes two new references and copies the other fields; it never copies text.
// Several tokens may share one feature list. A holder that wants to change a
// feature list copies it first (the pointee is const for that reason).
//
// Thread safety: a Token is a value; copies may be read and released on any
// thread concurrently.
//
// Japanese feature order (IPADIC): 0 part of speech, 1-3 sub-classes,
// 4 conjugation type, 5 conjugation form, 6 base form, 7 reading,
// 8 pronunciation; "*" marks a field without value. The list may be shorter
// (unknown words), so readers check feature_count() before indexing.
//
//   dravik_shared::Token t = tokens[0];
//   if (t.feature(0) == "名詞") { ... t.char_offset ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dravik_shared {

using SharedText = std::shared_ptr<const std::string>;
using FeatureList = std::shared_ptr<const std::vector<std::string>>;

struct Token {
  // The token's text exactly as it stands in the line.
  SharedText surface;
  // The dictionary entry's feature fields in order; may be null (no features).
  FeatureList features;
  // Carried along for the linters' own use; tokenizers set it to 0.
  std::uintptr_t word = 0;
  // 0-based position in the list returned by the tokenizing call.
  std::size_t index = 0;
  // Unicode scalar values of the line before the token.
  std::size_t char_offset = 0;
  // Byte offsets of the token in the line, end exclusive.
  std::size_t byte_start = 0;
  std::size_t byte_end = 0;
  std::uint8_t flag = 0;

  std::string_view surface_text() const {
    return surface ? std::string_view(*surface) : std::string_view();
  }
  std::size_t feature_count() const { return features ? features->size() : 0; }
  // The feature at i, or an empty view when the list is shorter.
  std::string_view feature(std::size_t i) const {
    return i < feature_count() ? std::string_view((*features)[i]) : std::string_view();
  }
};

inline SharedText make_shared_text(std::string_view s) {
  return std::make_shared<const std::string>(s);
}

}  // namespace dravik_shared
