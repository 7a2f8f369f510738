// Law citations of every sentence of the real statutes in testdata/statutes,
// resolved against the real Japanese law dictionary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "halvren/str_util.h"
#include "tovil_core/engine.h"
#include "tovil_core/hou_nm_parser.h"

namespace tovil_core {
namespace {

std::filesystem::path source_dir() {
  const char* root = std::getenv("KOVO_SOURCE_DIR");
  return root != nullptr ? root : ".";
}

std::vector<std::string> sentences(const std::filesystem::path& xml) {
  std::ifstream in(xml, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // A plain scan: std::regex recurses per character and overflows the stack
  // on the longest sentences.
  std::vector<std::string> out;
  for (size_t at = text.find("<Sentence"); at != std::string::npos; at = text.find("<Sentence", at)) {
    const size_t open_end = text.find('>', at);
    if (open_end == std::string::npos) break;
    const size_t close = text.find('<', open_end + 1);
    if (close == std::string::npos) break;
    if (text.compare(close, 11, "</Sentence>") == 0) out.push_back(text.substr(open_end + 1, close - open_end - 1));
    at = close;
  }
  return out;
}

TEST(HouNamesInStatutes, EveryCitationResolves) {
  std::ifstream in(TOVIL_JP_CONFIG_TEXT);
  std::string config_text;
  std::getline(in, config_text);
  EngineState state = new_jurisdiction_table();
  ASSERT_FALSE(open_dictionaries(state, config_text, {{"JP", TOVIL_JP_DICTIONARY}}).has_value());
  LawNameContext ctx = new_law_name_context(state.config);
  ctx.naiyo_gz_ymd = 5081217;
  const Jititai& jp = state.config.jititai_list.at(0);

  std::map<std::string, size_t> by_type;
  std::map<std::string, size_t> by_error;
  size_t sentences_read = 0;
  for (const auto& dir : std::filesystem::directory_iterator(source_dir() / "testdata" / "statutes")) {
    if (!dir.is_directory()) continue;
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
      if (file.path().extension() != ".xml") continue;
      for (const std::string& s : sentences(file.path())) {
        ++sentences_read;
        ctx.cited_names.clear();
        HouNamesResult r = parse_hou_names(ctx, s, std::nullopt);
        const uint64_t n = halvren::char_count(s);
        uint64_t previous_end = 0;
        for (const RyakuNmDef& d : r.records) {
          ASSERT_LE(d.offset + d.length, n) << s;
          ASSERT_GE(d.offset, previous_end) << s;
          previous_end = d.offset + d.length;
          ++by_type[std::string(link_type_name(d.link_type))];
          if (d.error_info) ++by_error[d.error_info->error_cd];
          if (d.link_type == LinkType::HouNmHatsurei) {
            // The title's law is the law of the number that follows it.
            ASSERT_TRUE(d.hou_name_idx.has_value());
            EXPECT_EQ(LawDictionary::law_at(jp, d.hou_name_idx->hourei)->hou_cd, d.hou_cd) << s;
          }
        }
      }
    }
  }
  std::cout << "sentences " << sentences_read << "\n";
  for (const auto& [k, v] : by_type) std::cout << "link type " << k << ": " << v << "\n";
  for (const auto& [k, v] : by_error) std::cout << "error " << k << ": " << v << "\n";
  EXPECT_GT(sentences_read, 1000u);
  EXPECT_GT(by_type["HouNmHatsurei"], 100u);
  // Numbers that name no law of the list are the old laws cited by the
  // transitional provisions (旧著作権法（明治三十二年法律第三十九号）).
  EXPECT_LT(by_error["9500"], 20u);
}

}  // namespace
}  // namespace tovil_core
