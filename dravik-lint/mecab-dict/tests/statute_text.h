// The text of the project's statutes as the analyser tests and benchmarks
// read it: each law's XML with the tags removed, cut into trimmed non-empty
// lines. Entities are left as they stand; what matters is that every run
// sees the same lines.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace mecab_dict::testing {

inline std::vector<std::string> statute_lines(const std::filesystem::path& xml_file) {
  std::ifstream in(xml_file, std::ios::binary);
  std::string xml;
  xml.resize(std::size_t(std::filesystem::file_size(xml_file)));
  in.read(xml.data(), std::streamsize(xml.size()));
  xml.resize(std::size_t(in.gcount()));
  // A tag's end and a line break both end a line; text inside tags is dropped.
  std::vector<std::string> out;
  std::string line;
  auto finish_line = [&] {
    const auto first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos) out.push_back(line.substr(first));
    line.clear();
  };
  bool in_tag = false;
  for (char c : xml) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
      finish_line();
    } else if (!in_tag) {
      if (c == '\n') finish_line();
      else line.push_back(c);
    }
  }
  finish_line();
  return out;
}

// Every statute folder under `statutes_dir` (by name, sorted) with the lines
// of its XML files in file-name order.
inline std::map<std::string, std::vector<std::string>> statutes_by_name(const std::filesystem::path& statutes_dir) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& law : std::filesystem::directory_iterator(statutes_dir)) {
    if (!law.is_directory()) continue;
    std::vector<std::filesystem::path> files;
    for (const auto& f : std::filesystem::directory_iterator(law.path()))
      if (f.path().extension() == ".xml") files.push_back(f.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string>& lines = out[law.path().filename().string()];
    for (const auto& f : files) {
      std::vector<std::string> l = statute_lines(f);
      lines.insert(lines.end(), l.begin(), l.end());
    }
  }
  return out;
}

}  // namespace mecab_dict::testing
