// Engine start-up: configuration text decoding, dictionary opening errors,
// jurisdiction set-up, and the real Japanese dictionary with its packed
// configuration.
#include <gtest/gtest.h>
#include <zip.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dictionary_test_util.h"
#include "tovil_core/config_text.h"
#include "tovil_core/dictionary_builder.h"
#include "tovil_core/engine.h"

namespace tovil_core {
namespace {

namespace fs = std::filesystem;

// `extra` is spliced right before the closing brace, so it must start with a comma, as the call in
// JurisdictionSetUp does.
std::string jititai_json(const std::string& code, const std::string& extra = "") {
  return R"({"jtt_cd":")" + code + R"(","inyou_keisyou":{"setuzokugo":[{"setsuzokugo":"及び"}],"douhou":[]},)" +
         R"("hou_sbt_list":[{"sbt_string":"法律","sbt_code":"10001"}],"parser_setting":{})" + extra + "}";
}

// `jititai_list` is pasted into the array as is, so several jurisdictions are passed comma-joined.
std::string config_json(const std::string& jititai_list) {
  return R"({"jtt_cd":"JP","jititai_list":[)" + jititai_list + "]}";
}

std::string zstd_of(const std::string& s) {
  // The buffer is sized to zstd's worst-case bound, then shrunk to the bytes actually written at
  // level 3.
  std::string out(ZSTD_compressBound(s.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), s.data(), s.size(), 3));
  return out;
}

std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  // The file name includes the process id so that parallel test processes do not share it; any
  // stale file is removed first.
  const fs::path path = fs::temp_directory_path() / ("tovil_engine_test_" + std::to_string(::getpid()) + ".zip");
  fs::remove(path);
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(za, nullptr);
  for (const auto& [name, data] : entries) {
    // With freep 0 libzip does not free `data`; the bytes must stay alive until zip_close, which
    // holds because `entries` outlives the call.
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE);
  }
  // zip_close writes the archive to disk; only after that can the file be read back.
  zip_close(za);
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  fs::remove(path);
  return ss.str();
}

std::map<std::string, std::shared_ptr<const DictionaryV2>> sample_images(const std::vector<std::string>& codes) {
  std::map<std::string, std::shared_ptr<const DictionaryV2>> out;
  for (const std::string& c : codes) {
    // Each code gets its own image, built with default options from the same four sample laws.
    out[c] = DictionaryV2::open_bytes(build_dictionary(testing::sample_laws(), {}).value()).value();
  }
  return out;
}

TEST(ConfigText, Base64) {
  EXPECT_EQ(decode_base64("aGVsbG8="), "hello");
  EXPECT_EQ(decode_base64(""), "");
  EXPECT_EQ(encode_base64("hello"), "aGVsbG8=");
  // Rejected: missing padding, '=' inside the text, too much padding, a newline, and a character
  // outside the alphabet.
  for (const char* bad : {"aGVsbG8", "aGV=bG8=", "a===", "aGVs\nbG8=", "aGVsbG8*"}) {
    EXPECT_FALSE(decode_base64(bad).has_value()) << bad;
  }
}

TEST(ConfigText, ZstdAndZip) {
  const std::string json = config_json(jititai_json("JP"));
  EXPECT_EQ(unpack_config_text(encode_base64(zstd_of(json))).value(), json);
  // Two concatenated zstd frames decode to the two texts joined.
  EXPECT_EQ(unpack_config_text(encode_base64(zstd_of(json) + zstd_of("x"))).value(), json + "x");
  EXPECT_EQ(unpack_config_text(encode_base64(zip_of({{"config.json", json}}))).value(), json);
  EXPECT_EQ(unpack_config_text(encode_base64(zip_of({{"a", json}, {"b", json}}))).error(),
            "zip辞書内のファイル数は1件である必要があります: 2");
  std::string cut = zstd_of(json);
  // Dropping the last 5 bytes leaves an incomplete zstd frame.
  cut.resize(cut.size() - 5);
  ConfigTextResult r = unpack_config_text(encode_base64(cut));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("incomplete frame"), std::string::npos) << r.error();
  // rfind at position 0 checks that the message starts with this prefix.
  EXPECT_EQ(unpack_config_text(encode_base64("not a zip")).error().rfind("辞書を展開できません: ", 0), 0u);
  EXPECT_EQ(unpack_config_text(pack_config_text(json)).value(), json);
}

TEST(EngineStartup, StyleCodes) {
  EXPECT_EQ(style_code("horizontal"), 1);
  EXPECT_EQ(style_code("none-vertical"), 2);
  EXPECT_EQ(style_code("none-horizontal"), 3);
  EXPECT_EQ(style_code("vertical"), 0);
  // Matching is case-sensitive, and an unknown name yields 0, the same as "vertical".
  EXPECT_EQ(style_code("Horizontal"), 0);
}

TEST(EngineStartup, OpenErrors) {
  const std::string text = pack_config_text(config_json(jititai_json("JP")));
  EngineState state = new_jurisdiction_table();
  // The config names JP but no image path is given, and a failure leaves the jurisdiction list
  // empty.
  auto missing = open_dictionaries(state, text, {});
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->text(), "Dictionary v2 image is missing for jurisdiction JP");
  EXPECT_TRUE(state.config.jititai_list.empty());

  const fs::path dir = fs::temp_directory_path() / ("tovil_engine_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string bad = build_dictionary(testing::sample_laws(), {}).value();
  // Overwriting the first 8 bytes breaks the magic check while leaving the rest of the image
  // intact.
  bad.replace(0, 8, "VXQNAM01");
  std::ofstream(dir / "XX.vxqd", std::ios::binary) << bad;
  std::ofstream(dir / "JP.vxqd", std::ios::binary) << build_dictionary(testing::sample_laws(), {}).value();
  // A file that no jurisdiction claims is still checked.
  auto unclaimed = open_dictionaries(state, text, {{"JP", dir / "JP.vxqd"}, {"XX", dir / "XX.vxqd"}});
  ASSERT_TRUE(unclaimed.has_value());
  EXPECT_EQ(unclaimed->text(), "failed to map Dictionary v2 image for XX: invalid dictionary: magic does not match");
  auto absent = open_dictionaries(state, text, {{"JP", dir / "nope.vxqd"}});
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(absent->text().rfind("failed to map Dictionary v2 image for JP: failed to mmap dictionary: ", 0), 0u);
  EXPECT_TRUE(state.config.jititai_list.empty());

  auto bad_text = open_dictionaries(state, "!!", {{"JP", dir / "JP.vxqd"}});
  ASSERT_TRUE(bad_text.has_value());
  EXPECT_EQ(bad_text->kind(), DictionaryOpenError::Kind::ConfigInvalid);
  // A configuration that lists JP twice fails with the missing-image message, even though JP's
  // file exists.
  auto twice = open_dictionaries(state, pack_config_text(config_json(jititai_json("JP") + "," + jititai_json("JP"))),
                                 {{"JP", dir / "JP.vxqd"}});
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(twice->text(), "Dictionary v2 image is missing for jurisdiction JP");

  // Only this call succeeds, leaving exactly one jurisdiction.
  EXPECT_FALSE(open_dictionaries(state, text, {{"JP", dir / "JP.vxqd"}}).has_value());
  ASSERT_EQ(state.config.jititai_list.size(), 1u);
  fs::remove_all(dir);
}

TEST(EngineStartup, JurisdictionSetUp) {
  // Template for one external abbreviation entry; '%' is replaced by the applicable law code.
  const std::string gaibu = R"("tekiyou_hou_cd":"%","ryaku_nm":"r","hou_nm":"n","hatsurei":"h","hou_cd":"c","jtt_cd":"JP","memo":"")";
  auto entry = [&](const char* code) {
    std::string g = gaibu;
    g.replace(g.find('%'), 1, code);
    return "{" + g + "}";
  };
  // Entries A, B, A in that order give hou_cd_gaibu_map A → {0, 2} and B → {1}, indexes into the
  // list.
  const std::string jp = jititai_json(
      "JP", R"(,"gaibu_ryaku_list":[)" + entry("A") + "," + entry("B") + "," + entry("A") +
                R"(],"hourei_list":[],"ex_hou_sbt_list":["99999"])");
  // Both KR law types share code "1", and the later name "b" wins in hou_sbt_name_map.
  const std::string kr = R"({"jtt_cd":"KR","inyou_keisyou":{"setuzokugo":[],"douhou":[]},)"
                         R"("hou_sbt_list":[{"sbt_string":"a","sbt_code":"1"},{"sbt_string":"b","sbt_code":"1"}],)"
                         R"("parser_setting":{}})";
  EngineState state = new_jurisdiction_table();
  DictionaryBuildOptions no_index;
  // The KR image gets no name index, so its law-name trie must carry its own root table, unlike
  // JP's.
  no_index.name_index = NameIndexMode::None;
  auto images = sample_images({"JP"});
  images["KR"] = DictionaryV2::open_bytes(build_dictionary(testing::sample_laws(), no_index).value()).value();
  auto err = load_config(state, pack_config_text(config_json(jp + "," + kr)), images);
  ASSERT_FALSE(err.has_value()) << err->text();
  const Jititai& j = state.config.jititai_list[0];
  // hourei_list is given as an empty array, yet the loaded jurisdiction has no value for it.
  EXPECT_FALSE(j.hourei_list.has_value());
  EXPECT_EQ(j.hou_cd_gaibu_map, (std::map<std::string, std::vector<uint64_t>>{{"A", {0, 2}}, {"B", {1}}}));
  ASSERT_TRUE(j.image && j.hatsurei_parser && j.word_indexes && j.law_name_trie);
  EXPECT_FALSE(j.law_name_trie->has_root_table());  // the image has a name index
  const Jititai& k = state.config.jititai_list[1];
  EXPECT_TRUE(k.law_name_trie->has_root_table());
  EXPECT_EQ(state.hou_sbt_name_map->at("KR").at("1"), "b");
  EXPECT_EQ(state.hou_sbt_name_map->at("JP").at("10001"), "法律");

  for (const Jititai* x : {&j, &k}) {
    DictionaryView view = x->image->view().value();
    LawNameSource src = law_name_source(*x, &view);
    auto m = match_law_name_at(src, "会社法第二条", 0);
    ASSERT_TRUE(m.has_value());
    // values[0] pairs a law index with a name index; each sample law has one name, so name index 1
    // is absent, and law 99 is past the four sample laws.
    auto name = LawDictionary::law_name_at(*x, m->values[0].first, m->values[0].second);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->hou_nm, "会社法");
    EXPECT_EQ(name->hou_cd, "H417100010086");
    EXPECT_EQ(LawDictionary::law_at(*x, m->values[0].first)->hou_cd, "H417100010086");
    EXPECT_FALSE(LawDictionary::law_name_at(*x, m->values[0].first, 1).has_value());
    EXPECT_FALSE(LawDictionary::law_at(*x, 99).has_value());
  }
  // The promulgation text resolves to the code source of the 会社法 sample law.
  auto h = LawDictionary::find_hatsurei(j, "平成十七年七月二十六日法律第八十六号");
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(halvren::build_hou_cd(h->hou_cd_source), "H417100010086");
}

TEST(EngineStartup, RealJapaneseDictionaryAndConfiguration) {
  std::ifstream in(TOVIL_JP_CONFIG_TEXT);
  std::string text;
  // The packed configuration text is the first line of the file.
  std::getline(in, text);
  EngineState state = new_jurisdiction_table();
  auto err = open_dictionaries(state, text, {{"JP", TOVIL_JP_DICTIONARY}});
  ASSERT_FALSE(err.has_value()) << err->text();
  const Jititai& j = state.config.jititai_list.at(0);
  DictionaryView view = j.image->view().value();
  EXPECT_GT(view.law_count(), 8000u);
  LawNameSource src = law_name_source(j, &view);
  auto m = match_law_name_at(src, "民法第三条", 0);
  ASSERT_TRUE(m.has_value());
  auto h = LawDictionary::find_hatsurei(j, "明治二十九年四月二十七日法律第八十九号");
  ASSERT_TRUE(h.has_value());
  // The name match for 民法 and the promulgation lookup must agree on the same law code.
  EXPECT_EQ(LawDictionary::law_at(j, m->values[0].first)->hou_cd, halvren::build_hou_cd(h->hou_cd_source));
}

}  // namespace
}  // namespace tovil_core
