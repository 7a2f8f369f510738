// A statute of testdata/statutes as the plain text a user would paste: one
// line per article, paragraph and item, each label (第一条, ２, 一) followed by
// an ideographic space and the provision's sentences. Shared by the parse
// tests and the parse benchmark.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace tovil_test {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The text of the element that starts at `pos` (its tags dropped).
inline std::string element_text(std::string_view xml, size_t open_end, std::string_view tag, size_t& after) {
  const std::string close = "</" + std::string(tag) + ">";
  const size_t end = xml.find(close, open_end);
  if (end == std::string_view::npos) {
    after = xml.size();
    return {};
  }
  after = end + close.size();
  std::string out;
  bool in_tag = false;
  for (size_t k = open_end; k < end; ++k) {
    if (xml[k] == '<') in_tag = true;
    if (!in_tag && xml[k] != '\n' && xml[k] != '\r' && xml[k] != ' ') out.push_back(xml[k]);
    if (xml[k] == '>') in_tag = false;
  }
  return out;
}

inline std::string statute_lines(std::string_view xml) {
  std::string out;
  std::string line;
  auto flush = [&] {
    if (!line.empty()) out += line + "\n";
    line.clear();
  };
  size_t pos = xml.find("<MainProvision");
  if (pos == std::string_view::npos) pos = 0;
  while ((pos = xml.find('<', pos)) != std::string_view::npos) {
    const size_t name_end = xml.find_first_of(" >/", pos + 1);
    if (name_end == std::string_view::npos) break;
    const std::string_view name = xml.substr(pos + 1, name_end - pos - 1);
    const size_t open_end = xml.find('>', pos);
    if (open_end == std::string_view::npos) break;
    size_t after = open_end + 1;
    const bool empty_element = xml[open_end - 1] == '/';
    if (empty_element) {
      pos = after;
      continue;
    }
    if (name == "ArticleTitle" || name == "ParagraphNum" || name == "ItemTitle" || name == "SupplProvisionLabel") {
      std::string label = element_text(xml, open_end + 1, name, after);
      if (!label.empty()) {
        flush();
        line = label + (name == "SupplProvisionLabel" ? "" : "\u3000");
      }
    } else if (name == "Sentence") {
      line += element_text(xml, open_end + 1, name, after);
    }
    pos = after;
  }
  flush();
  return out;
}

}  // namespace tovil_test
