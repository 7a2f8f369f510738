// The Japanese law dictionary built from data/japanese-law-list finds real
// law names in real statute text, with the law codes of the promulgation
// parser; the vxqd_build tool writes loadable files of every index variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "tovil_core/dictionary_builder.h"
#include "tovil_core/dictionary_v2.h"
#include "tovil_core/law_list.h"
#include "tovil_core/law_name_trie.h"

namespace tovil_core {
namespace {

// Data and test statutes are looked up under the directory named by KOVO_SOURCE_DIR, falling back
// to the current directory when the variable is unset.
std::filesystem::path source_dir() {
  const char* root = std::getenv("KOVO_SOURCE_DIR");
  return root != nullptr ? root : ".";
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string rather
// than an error.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Collects the text of each Sentence element; because the capture is [^<]*, a sentence that holds
// any nested tag does not match and is left out. The pattern is static, so it is compiled once.
std::vector<std::string> sentences(const std::filesystem::path& xml) {
  std::string text = slurp(xml);
  std::vector<std::string> out;
  static const std::regex kSentence("<Sentence[^>]*>([^<]*)</Sentence>");
  for (std::sregex_iterator it(text.begin(), text.end(), kSentence), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

// Converts a byte offset into a character index by counting bytes that are not UTF-8 continuation
// bytes (10xxxxxx). For example, in "民法第三条" each character is 3 bytes, so byte 6 gives index 2.
uint64_t char_index(const std::string& text, size_t byte) {
  uint64_t n = 0;
  for (size_t i = 0; i < byte; ++i) n += (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80;
  return n;
}

// All tests in this suite share one opened dictionary image and one parsed law list. Both are
// heap-allocated once in SetUpTestSuite and freed in TearDownTestSuite.
class RealDictionary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto image = DictionaryV2::open_file(TOVIL_JP_DICTIONARY);
    ASSERT_TRUE(image.ok()) << image.error().text();
    image_ = new std::shared_ptr<const DictionaryV2>(image.value());
    list_ = new LawListRead(read_japanese_law_list(source_dir() / "data" / "japanese-law-list"));
  }
  static void TearDownTestSuite() {
    delete image_;
    delete list_;
  }
  // Builds an act's law code as "H" + era year + the 法律 kind code from the list + number. It
  // returns an empty string when the list has no 法律 kind.
  static std::string act_code(const std::string& era_year, const std::string& number) {
    for (const HouSbt& s : list_->hou_sbt_list) {
      if (s.sbt_string == "法律") return "H" + era_year + s.sbt_code + number;
    }
    return {};
  }
  // The law code of the name found at `needle` in `text`.
  static std::string code_at(const std::string& text, const std::string& needle, uint64_t expected_len) {
    // Finds the first byte occurrence of needle, converts it to a character index, and matches a
    // law name starting there. It then checks the matched span in characters and returns the law
    // code of the first value found.
    DictionaryView view = (*image_)->view().value();
    // Only the dictionary view is supplied, with no prebuilt trie, so the match is served by the
    // view alone.
    LawNameSource src{nullptr, &view, nullptr};
    size_t byte = text.find(needle);
    EXPECT_NE(byte, std::string::npos) << needle;
    if (byte == std::string::npos) return {};
    std::optional<NameMatch> m = match_law_name_at(src, text, char_index(text, byte));
    EXPECT_TRUE(m.has_value()) << needle;
    if (!m) return {};
    // expected_len counts characters. For example, "会社法第二条" with 3 asserts that the match covers
    // 会社法 and stops before the article.
    EXPECT_EQ(m->end_index - m->start_index, expected_len) << needle;
    return std::string(view.law_code(m->values.front().first).value());
  }
  static std::shared_ptr<const DictionaryV2>* image_;
  static LawListRead* list_;
};
std::shared_ptr<const DictionaryV2>* RealDictionary::image_ = nullptr;
LawListRead* RealDictionary::list_ = nullptr;

// Sanity bounds on the real list: more than 10000 rows, more than 8000 laws, and fewer than one
// row in fifty without a code. Every listed law must also be in the image, and the name index must
// be version 2.
TEST_F(RealDictionary, HoldsTheWholeLawList) {
  EXPECT_GT(list_->rows, 10000u);
  EXPECT_GT(list_->laws.size(), 8000u);
  EXPECT_LT(list_->without_code, list_->rows / 50);
  DictionaryView view = (*image_)->view().value();
  EXPECT_EQ(view.law_count(), list_->laws.size());
  ASSERT_TRUE(view.name_index().has_value());
  EXPECT_EQ(view.name_index()->version, 2);
  auto civil = find_law_by_code(view, act_code("129", "0089"));
  ASSERT_TRUE(civil.ok() && civil.value().has_value());
  auto law = view.law(*civil.value()).value();
  EXPECT_EQ(*view.strings().get(view.name(law->first_name).value()->name_id), "民法");
}

TEST_F(RealDictionary, FindsLawNamesInStatuteText) {
  const std::filesystem::path statutes = source_dir() / "testdata" / "statutes";
  bool civil_seen = false;
  // Only the sentence opening with this article reference is checked; civil_seen proves the file
  // still contains it.
  for (const std::string& s : sentences(statutes / "kaisha-ho" / "417AC0000000086.xml")) {
    if (s.rfind("民法第三百六十四条", 0) == 0) {
      EXPECT_EQ(code_at(s, "民法", 2), act_code("129", "0089"));
      civil_seen = true;
    }
  }
  EXPECT_TRUE(civil_seen);
  bool company_seen = false;
  for (const std::string& s : sentences(statutes / "hasan-ho" / "416AC0000000075.xml")) {
    // Here the needle runs past the name, but the expected length of 3 confines the match to 会社法.
    if (s.find("（会社法第二条第三号") != std::string::npos) {
      EXPECT_EQ(code_at(s, "会社法第二条", 3), act_code("417", "0086"));
      company_seen = true;
    }
  }
  EXPECT_TRUE(company_seen);
  // The antimonopoly act is listed under its number, its name in brackets.
  bool antimonopoly_seen = false;
  for (const std::string& s : sentences(statutes / "chosakuken-ho" / "345AC0000000048.xml")) {
    if (s.rfind("私的独占の禁止及び公正取引の確保に関する法律（", 0) == 0) {
      // The full 22-character title must match as one name, even though the list files the law
      // under its number.
      EXPECT_EQ(code_at(s, "私的独占の禁止及び公正取引の確保に関する法律", 22), act_code("322", "0054"));
      antimonopoly_seen = true;
    }
  }
  EXPECT_TRUE(antimonopoly_seen);
}

TEST_F(RealDictionary, RenamedLawKeepsItsFormerNameAsAMatchingText) {
  // 平成十二年法律第百一号 is listed under its 2020 name and, renamed, in the
  // 2026 list: one name record, today's title first.
  const std::string code = act_code("412", "0101");
  auto law = std::find_if(list_->laws.begin(), list_->laws.end(), [&](const Hourei& h) { return h.hou_cd == code; });
  ASSERT_NE(law, list_->laws.end());
  ASSERT_TRUE(law->hou_name_list.has_value());
  ASSERT_EQ(law->hou_name_list->size(), 1u);
  const HouName& name = law->hou_name_list->front();
  EXPECT_EQ(name.hou_nm, "金融サービスの提供及び利用環境の整備等に関する法律");
  EXPECT_EQ(name.hou_nm_matching_list, std::vector<std::string>{"金融商品の販売等に関する法律"});
  // Both the former title (14 characters) and today's title (25 characters) must resolve to the
  // same code.
  EXPECT_EQ(code_at("金融商品の販売等に関する法律第三条", "金融商品", 14), code);
  EXPECT_EQ(code_at("金融サービスの提供及び利用環境の整備等に関する法律第三条", "金融サービス", 25), code);
  // A law whose title did not change has no further texts.
  auto civil = std::find_if(list_->laws.begin(), list_->laws.end(),
                            [&](const Hourei& h) { return h.hou_cd == act_code("129", "0089"); });
  ASSERT_NE(civil, list_->laws.end());
  EXPECT_FALSE(civil->hou_name_list->front().hou_nm_matching_list.has_value());
}

// Builds three images from the same laws, with no name index, V1, and V2. The law code index is
// left out only for V1. Lookups from each image are then compared against the first.
TEST_F(RealDictionary, IndexVariantsGiveIdenticalLookups) {
  std::vector<std::unique_ptr<TibboTrie>> tries;
  std::vector<std::shared_ptr<const DictionaryV2>> images;
  for (NameIndexMode mode : {NameIndexMode::None, NameIndexMode::V1, NameIndexMode::V2}) {
    DictionaryBuildOptions opt;
    opt.name_index = mode;
    opt.law_code_index = mode != NameIndexMode::V1;
    auto image = DictionaryV2::open_bytes(build_dictionary(list_->laws, opt).value());
    ASSERT_TRUE(image.ok()) << image.error().text();
    images.push_back(image.value());
  }
  std::vector<DictionaryView> views;
  for (auto& image : images) views.push_back(image->view().value());
  // One trie is built from the unindexed view and shared by all three sources, so any difference
  // in results comes from the views.
  auto trie = build_law_name_trie(views[0], std::nullopt);
  ASSERT_TRUE(trie.ok());
  trie.value().build_root_table();
  size_t matches = 0;
  for (const std::string& s : sentences(source_dir() / "testdata" / "statutes" / "hasan-ho" / "416AC0000000075.xml")) {
    // Passing the full byte length gives the sentence's length in characters.
    const uint64_t n = char_index(s, s.size());
    // At most 200 starting positions per sentence are tried, which bounds the running time on long
    // sentences.
    for (uint64_t i = 0; i < n && i < 200; ++i) {
      std::optional<NameMatch> first;
      for (size_t v = 0; v < views.size(); ++v) {
        LawNameSource src{&trie.value(), &views[v], nullptr};
        std::optional<NameMatch> m = match_law_name_at(src, s, i);
        if (v == 0) {
          first = m;
          // Only variant 0 is counted, so more than 10 matches means the real text did exercise
          // name lookups.
          matches += m.has_value();
          continue;
        }
        ASSERT_EQ(m.has_value(), first.has_value()) << s << " @" << i;
        if (m) {
          EXPECT_EQ(m->end_index, first->end_index);
          EXPECT_EQ(m->values, first->values);
        }
      }
    }
  }
  EXPECT_GT(matches, 10u);
  // Code lookups are compared only between the first image, which has a code index, and V1, which
  // was built without one.
  for (const Hourei& h : list_->laws) {
    auto a = find_law_by_code(views[0], h.hou_cd);
    auto b = find_law_by_code(views[1], h.hou_cd);
    ASSERT_TRUE(a.ok() && b.ok());
    ASSERT_EQ(a.value(), b.value()) << h.hou_cd;
  }
}

// Writes a one-law JSON file, runs the tool once per index mode, and checks that each output
// opens. A name index must be present unless the mode is none, and 民法 must match in 民法第三条 with end
// 2.
TEST(VxqdBuildTool, WritesEveryVariantFromHoureiJson) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vxqd_build_test";
  std::filesystem::create_directories(dir);
  const std::filesystem::path json = dir / "laws.json";
  std::ofstream(json) << R"([{"hou_cd":"H129100010089","sti_kof_ymd":1,"sti_sko_ymd":2,"skk_ymd":3,
    "hou_name_list":[{"hou_cd":"H129100010089","kaisei_cnt":0,"kof_ymd":0,"sko_ymd":0,"skk_ymd":0,
    "hou_nm":"民法","hou_nm_matching_list":null,"kyu_prefix":false,"syou_suffix":false}]}])";
  for (const char* mode : {"none", "v1", "v2"}) {
    const std::filesystem::path out = dir / (std::string(mode) + ".vxqd");
    const std::string cmd = std::string(VXQD_BUILD_PATH) + " --hourei " + json.string() + " " + out.string() +
                            " --name-index " + mode + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto image = DictionaryV2::open_file(out);
    ASSERT_TRUE(image.ok()) << image.error().text();
    DictionaryView view = image.value()->view().value();
    EXPECT_EQ(view.name_index().has_value(), std::string(mode) != "none");
    auto built = build_law_name_trie(view, std::nullopt);
    ASSERT_TRUE(built.ok());
    TibboTrie& trie = built.value();
    LawNameSource src{&trie, &view, nullptr};
    auto m = match_law_name_at(src, "民法第三条", 0);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->end_index, 2u);
  }
  // A record whose hou_cd is a number must make the tool exit nonzero and leave no output file.
  std::ofstream(json) << "[{\"hou_cd\": 5}]";
  const std::string bad = std::string(VXQD_BUILD_PATH) + " --hourei " + json.string() + " " + (dir / "x").string() +
                          " 2>/dev/null";
  EXPECT_NE(std::system(bad.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
  std::filesystem::remove_all(dir);
}

// The tool copies the given jurisdiction record into the written configuration, but it fills the
// law kinds from the law list.
TEST(VxqdBuildTool, ConfigurationTakesTheJurisdictionRecordWithTheListsLawKinds) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vxqd_build_config_test";
  std::filesystem::create_directories(dir);
  const std::string law_list = (source_dir() / "data" / "japanese-law-list").string();
  auto run = [&](const std::string& record) {
    std::ofstream(dir / "jurisdiction.json") << record;
    // The previous config.json is removed before each run, so the existence check after a failing
    // run reflects that run alone.
    std::filesystem::remove(dir / "config.json");
    const std::string cmd = std::string(VXQD_BUILD_PATH) + " --law-list " + law_list + " " + (dir / "out.vxqd").string() +
                            " --config-out " + (dir / "config.json").string() + " --jurisdiction " +
                            (dir / "jurisdiction.json").string() + " 2>/dev/null";
    return std::system(cmd.c_str());
  };
  ASSERT_EQ(run(R"({"jtt_cd":"JP","inyou_keisyou":{"setuzokugo":[{"setsuzokugo":"及び"}],"douhou":[]},)"
                R"("hou_sbt_list":[],"parser_setting":{},"exclude_word_list":["同法人"]})"),
            0);
  std::ifstream in(dir / "config.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto config = read_config(text);
  ASSERT_TRUE(config.ok()) << config.error().message_with_position();
  EXPECT_EQ(config.value().jtt_cd, "JP");
  ASSERT_EQ(config.value().jititai_list.size(), 1u);
  const Jititai& j = config.value().jititai_list[0];
  EXPECT_EQ(j.inyou_keisyou.setuzokugo.at(0).setsuzokugo, "及び");
  EXPECT_EQ(j.exclude_word_list, std::vector<std::string>{"同法人"});
  // The record passed an empty hou_sbt_list, yet the output has more than ten kinds, taken from
  // the list.
  EXPECT_GT(j.hou_sbt_list.size(), 10u);
  // Law kinds given by hand would not match the codes the dictionary was built with.
  EXPECT_NE(run(R"({"jtt_cd":"JP","inyou_keisyou":{"setuzokugo":[],"douhou":[]},)"
                R"("hou_sbt_list":[{"sbt_string":"法律","sbt_code":"1"}],"parser_setting":{}})"),
            0);
  // A record carrying only jtt_cd is also rejected.
  EXPECT_NE(run(R"({"jtt_cd":"JP"})"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovil_core
