// Hand-built analyser tokens with IPADIC feature strings
// (品詞,品詞細分類1,2,3,活用型,活用形,原形,読み,発音), offsets filled in.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dravik_lint_core/lint_item.h"
#include "dravik_shared/token.h"

namespace youjiyougo::testing {

// getline keeps empty fields between commas ("a,,b" gives three fields), but a trailing comma adds
// no empty last field.
inline std::vector<std::string> split_features(const std::string& csv) {
  std::vector<std::string> out;
  std::stringstream ss(csv);
  std::string f;
  while (std::getline(ss, f, ',')) out.push_back(f);
  return out;
}

// Surface and its features; features "" means "記号,一般,*,*,*,*,<surface>,<surface>,<surface>".
inline std::vector<dravik_shared::Token> line_tokens(
    const std::vector<std::pair<std::string, std::string>>& words) {
  std::vector<dravik_shared::Token> out;
  // Byte and character offsets advance separately, bytes by surface.size() and characters by
  // count_chars, so multibyte surfaces keep the two apart.
  std::size_t bytes = 0, chars = 0;
  for (const auto& [surface, csv] : words) {
    dravik_shared::Token t;
    t.surface = dravik_shared::make_shared_text(surface);
    // An empty csv builds the 記号 default, repeating the surface as 原形, 読み and 発音.
    std::string f = csv.empty() ? "記号,一般,*,*,*,*," + surface + "," + surface + "," + surface : csv;
    t.features = std::make_shared<const std::vector<std::string>>(split_features(f));
    // Tokens are numbered from 0 in the order given; each offset starts where the previous surface
    // ended.
    t.index = out.size();
    t.char_offset = chars;
    t.byte_start = bytes;
    t.byte_end = bytes + surface.size();
    bytes += surface.size();
    chars += dravik_lint_core::count_chars(surface);
    out.push_back(t);
  }
  return out;
}

// One token per character, part of speech "記号".
inline std::vector<dravik_shared::Token> char_tokens(const std::vector<std::string>& surfaces) {
  std::vector<std::pair<std::string, std::string>> words;
  // The empty feature string makes line_tokens use the 記号 default for every entry.
  for (const auto& s : surfaces) words.emplace_back(s, "");
  return line_tokens(words);
}

}  // namespace youjiyougo::testing
