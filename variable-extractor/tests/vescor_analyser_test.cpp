/*
 * Checks that a Japanese analyser plugs into tokenizer construction and into a GiNZA bundle
 * pipeline. The first test builds a tokenizer from a temporary folder whose config maps tags to
 * numeric POS ids, then checks text, POS, index and lemma, and checks that a config path that is a
 * folder fails the build. A table test checks the translation of ipadic-style POS fields into the
 * bundle's tag set. write_exported_bundle feeds both the end-to-end NER test and the set-up test,
 * which checks folder resolution, retry after failure and reuse of a built pipeline.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "common/json/reader.h"
#include "fixture.h"
#include "ipadic_tags.h"
#include "plimb/ginza.h"
#include "plimb/hash.h"
#include "variable_extractor/extractor.h"
#include "variable_extractor/ginza_setup.h"
#include "variable_extractor/vescor_analyser.h"

namespace variable_extractor {
namespace {

namespace fs = std::filesystem;

TEST(VescorAnalyser, TokenisesJapaneseThroughThePipelineTokenizer) {
  std::string templ = (fs::temp_directory_path() / "ve-vescor-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so templ must be a writable buffer; the result
  // names the new unique folder.
  const fs::path dir = mkdtemp(templ.data());
  std::ofstream(dir / "sudachi.json") << "{}";
  std::ofstream(dir / "system.dic") << "not a dictionary of this engine";
  // Keys of tag_map mix ipadic-style and bundle-style tags; the test expects 東京 to carry 96, the
  // id given to 名詞-固有名詞-地域-一般.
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
  // The text splits into 東京, に and 住む.
  ASSERT_EQ(doc->size(), 3u);
  EXPECT_EQ((*doc)[0].pos, 96u);
  // idx counts characters, not UTF-8 bytes: 東京 is two characters, so に starts at 2.
  EXPECT_EQ((*doc)[1].idx, 2u);
  // The lemma is stored as the symbol id of the dictionary form.
  EXPECT_EQ((*doc)[2].lemma, kovo::plimb::symbol_id("住む"));

  // Replacing sudachi.json with a folder of the same name leaves the config path unreadable, so
  // the second build must fail.
  std::ofstream(dir / "sudachi.json").close();
  fs::remove(dir / "sudachi.json");
  fs::create_directory(dir / "sudachi.json");
  auto unreadable = kovo::plimb::build_japanese_tokenizer(dir, file, analyser);
  ASSERT_FALSE(unreadable.ok());
  fs::remove_all(dir);
}

TEST(VescorAnalyser, IpadicTagsTranslateIntoTheBundleTagSet) {
  struct Case {
    std::vector<std::string> ipadic;
    std::vector<std::string> bundle;
  };
  // Each case holds six fields in ipadic order and the six fields expected in the bundle's order.
  const Case cases[] = {
      {{"名詞", "一般", "*", "*", "*", "*"}, {"名詞", "普通名詞", "一般", "*", "*", "*"}},
      {{"名詞", "固有名詞", "地域", "一般", "*", "*"}, {"名詞", "固有名詞", "地名", "一般", "*", "*"}},
      {{"名詞", "固有名詞", "組織", "*", "*", "*"}, {"名詞", "固有名詞", "一般", "*", "*", "*"}},
      {{"名詞", "形容動詞語幹", "*", "*", "*", "*"}, {"形状詞", "一般", "*", "*", "*", "*"}},
      {{"記号", "空白", "*", "*", "*", "*"}, {"空白", "*", "*", "*", "*", "*"}},
      {{"記号", "読点", "*", "*", "*", "*"}, {"補助記号", "読点", "*", "*", "*", "*"}},
      {{"助詞", "連体化", "*", "*", "*", "*"}, {"助詞", "格助詞", "*", "*", "*", "*"}},
      {{"接頭詞", "名詞接続", "*", "*", "*", "*"}, {"接頭辞", "*", "*", "*", "*", "*"}},
      // The conjugation type tells する, 来る and ある from other verbs.
      {{"動詞", "自立", "*", "*", "五段・マ行", "基本形"}, {"動詞", "一般", "*", "*", "五段・マ行", "基本形"}},
      {{"動詞", "自立", "*", "*", "サ変・スル", "連用形"}, {"動詞", "非自立可能", "*", "*", "サ変・スル", "連用形"}},
      {{"動詞", "自立", "*", "*", "カ変・来ル", "基本形"}, {"動詞", "非自立可能", "*", "*", "カ変・来ル", "基本形"}},
      {{"動詞", "自立", "*", "*", "五段・ラ行アル", "基本形"}, {"動詞", "非自立可能", "*", "*", "五段・ラ行アル", "基本形"}},
      {{"未知", "*", "*", "*", "*", "*"}, {"未知", "*", "*", "*", "*", "*"}},
  };
  // The first two input fields are streamed so a failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(bundle_pos_fields_of_ipadic(c.ipadic), c.bundle) << c.ipadic[0] << c.ipadic[1];
  // Hyphen-joined tags that exist only in ipadic return true; tags shared by both sets or found
  // only in the bundle set return false.
  EXPECT_TRUE(is_ipadic_only_tag("名詞-一般"));
  EXPECT_TRUE(is_ipadic_only_tag("記号-空白"));
  EXPECT_FALSE(is_ipadic_only_tag("名詞-固有名詞-人名-姓"));  // the same in both tag sets
  EXPECT_FALSE(is_ipadic_only_tag("名詞-普通名詞-一般"));
  EXPECT_FALSE(is_ipadic_only_tag("空白"));
}

// A GiNZA bundle as published: its POS tables name the tags of the analyser it
// was exported with, and its entity ruler finds proper nouns by their POS.
void write_exported_bundle(const fs::path& dir) {
  plimb_test::PipelineFixture fixture;
  // The entity ruler is instead added by hand below with its own settings.
  fixture.ruler = false;
  plimb_test::BundleWriter w = plimb_test::make_pipeline_bundle(fixture);
  w.manifest()["source"].set("model_name", "ja_ginza");
  w.manifest().set("tokenizer", kovo::json::Value(kovo::json::Value::Object{
                                    {"kind", kovo::json::Value("sudachi")},
                                    {"path", kovo::json::Value("tokenizer/config.json")}}));
  // tag_map uses bundle tag names. The bigram rule gives POS 100 to 動詞-非自立可能 before 補助記号-句点, which
  // covers 来る followed by 。 in the test text, since the table above maps 来る to 非自立可能.
  w.tokenizer_config =
      R"({"format_version":1,"language":"ja","config_path":"sudachi.json","dictionary_path":"system.dic",)"
      R"("tag_map":{"空白":103,"名詞-普通名詞-一般":92,"名詞-固有名詞-人名-姓":96,"名詞-固有名詞-人名-名":96,)"
      R"("助詞-格助詞":85,"動詞-一般":100,"補助記号-句点":97},)"
      R"("tag_bigram_map":[{"tag":"動詞-非自立可能","next_tag":"補助記号-句点","pos":100}]})";
  kovo::json::Value& ruler = w.add_component("entity_ruler", "entity_ruler", "rule_based");
  // The pattern matches one or more consecutive tokens whose POS is 96, the id tag_map gives to
  // both 姓 and 名, so 山田 and 太郎 join into one Person entity.
  const char* settings = R"({"overwrite_ents":true,"phrase_matcher_attr":"ORTH","patterns":[],)"
                         R"("token_patterns":[{"label":"Person","tokens":[{"op":"+","constraints":[)"
                         R"({"attribute":"POS","kind":"equal","values":[96]}]}]}]})";
  kovo::json::Reader reader(settings);
  kovo::json::Value parsed;
  // finish must also succeed, so the settings string must hold exactly one value.
  ASSERT_TRUE(reader.read_value(parsed) && reader.finish());
  ruler.set("settings", parsed);
  w.write(dir);
  // Written after the bundle so these files sit in the folder named by config_path and
  // dictionary_path.
  std::ofstream(dir / "sudachi.json") << "{}";
  std::ofstream(dir / "system.dic") << "a dictionary of the other analyser";
}

TEST(VescorAnalyser, BundleWithTheExportTagSetRunsEndToEnd) {
  plimb_test::TempDir dir;
  write_exported_bundle(dir.path());
  auto bundle = kovo::plimb::load_bundle(dir.path(), ginza_bundle_limits());
  ASSERT_TRUE(bundle.ok()) << bundle.error().describe();
  auto pipeline = kovo::plimb::validate_ginza_bundle(*bundle, default_tokenizer_backends());
  ASSERT_TRUE(pipeline.ok()) << pipeline.error().describe();
  const std::string text = "山田太郎が来る。";
  const NerExtractionOutcome outcome = extract_contract_variables_with_ner(*pipeline, text);
  // On failure the outcome holds the error, whose entity description is printed.
  ASSERT_TRUE(std::holds_alternative<VariableExtractionResult>(outcome))
      << std::get<NerExtractionError>(outcome).entities.describe();
  const auto& variables = std::get<VariableExtractionResult>(outcome).variables;
  ASSERT_EQ(variables.size(), 1u);
  EXPECT_EQ(variables[0].field, VariableField::person_name);
  EXPECT_EQ(variables[0].raw_value, "山田太郎");
  EXPECT_EQ(variables[0].confidence_reason, "GiNZA NER entity: Person");
}

// Puts the process back in the folder it was in.
class CurrentFolderGuard {
 public:
  // The folder is saved at construction and restored by the destructor, even when an ASSERT
  // returns early.
  CurrentFolderGuard() : saved_(fs::current_path()) {}
  ~CurrentFolderGuard() { fs::current_path(saved_); }
  CurrentFolderGuard(const CurrentFolderGuard&) = delete;
  CurrentFolderGuard& operator=(const CurrentFolderGuard&) = delete;

 private:
  fs::path saved_;
};

// An empty variable is a path like any other: the current folder. Without a
// bundle there the set-up fails; the failure is not kept, so once the folder
// holds a bundle the next call builds the pipeline, which then stays.
TEST(GinzaSetup, AnEmptyVariableNamesTheCurrentFolder) {
  plimb_test::TempDir bundle_dir;
  write_exported_bundle(bundle_dir.path());
  plimb_test::TempDir empty_dir;
  // The variable source yields an empty string, so the bundle is looked for in whatever folder is
  // current at each call.
  GinzaPipelineSetup setup(GinzaSetupOptions{[] { return std::optional<std::string>(""); }, default_tokenizer_backends()});
  CurrentFolderGuard guard;

  fs::current_path(empty_dir.path());
  // The empty folder holds no bundle, so this first attempt fails and is counted.
  EXPECT_EQ(setup.get().state, GinzaSetupState::Failed);
  EXPECT_EQ(setup.attempts(), 1);

  fs::current_path(bundle_dir.path());
  // A second attempt is made because the failure was not kept.
  const GinzaSetupOutcome built = setup.get();
  ASSERT_EQ(built.state, GinzaSetupState::Ready);
  ASSERT_NE(built.pipeline, nullptr);
  EXPECT_EQ(setup.attempts(), 2);

  fs::current_path(empty_dir.path());
  // Although the current folder is empty again, the same pipeline comes back and no attempt is
  // added.
  EXPECT_EQ(setup.get().pipeline, built.pipeline);
  EXPECT_EQ(setup.attempts(), 2);
}

}  // namespace
}  // namespace variable_extractor
