#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "plimb/hash.h"
#include "variable_extractor/vescor_analyser.h"

namespace variable_extractor {
namespace {

namespace fs = std::filesystem;

TEST(VescorAnalyser, TokenisesJapaneseThroughThePipelineTokenizer) {
  std::string templ = (fs::temp_directory_path() / "ve-vescor-XXXXXX").string();
  const fs::path dir = mkdtemp(templ.data());
  std::ofstream(dir / "sudachi.json") << "{}";
  std::ofstream(dir / "system.dic") << "not a dictionary of this engine";
  const std::string file =
      R"({"format_version":1,"language":"ja","config_path":"sudachi.json","dictionary_path":"system.dic",)"
      R"("tag_map":{"空白":103,"名詞-固有名詞-地域-一般":96,"助詞-格助詞-一般":85,"動詞-自立":100}})";
  VescorAnalyser analyser;
  auto built = kovo::plimb::build_japanese_tokenizer(dir, file, analyser);
  ASSERT_TRUE(built.ok()) << built.error().text();
  auto doc = kovo::plimb::tokenize_japanese(**built, "東京に住む");
  ASSERT_TRUE(doc.ok()) << doc.error().text();
  std::string joined;
  for (const auto& t : *doc) joined += t.text;
  EXPECT_EQ(joined, "東京に住む");
  ASSERT_EQ(doc->size(), 3u);
  EXPECT_EQ((*doc)[0].pos, 96u);
  EXPECT_EQ((*doc)[1].idx, 2u);
  EXPECT_EQ((*doc)[2].lemma, kovo::plimb::symbol_id("住む"));

  std::ofstream(dir / "sudachi.json").close();
  fs::remove(dir / "sudachi.json");
  fs::create_directory(dir / "sudachi.json");
  auto unreadable = kovo::plimb::build_japanese_tokenizer(dir, file, analyser);
  ASSERT_FALSE(unreadable.ok());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace variable_extractor
