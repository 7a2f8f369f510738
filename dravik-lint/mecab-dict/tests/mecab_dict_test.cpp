/*
 * Tests loading the embedded IPADIC dictionary into a cache folder and tokenizing with it. Each
 * test materialises the dictionary into its own fresh folder under a root named for the test
 * process. A global environment deletes that root after the run. The tests cover the modes of the
 * folders that get created, reuse and repair of the cache file, analysis after the file changes
 * under a loaded tokenizer, concurrent materialisation, refusal of a symlinked folder, and a
 * second tokenizer sharing one dictionary. IpadicAnalysisTest loads a single tokenizer for its
 * whole suite and prints tokens as surface, a tab, and comma-joined features, so full analyses can
 * be compared as text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "mecab_dict/mecab_dict.h"

namespace mecab_dict {
namespace {

namespace fs = std::filesystem;

// The process id in the name keeps test processes that run at the same time out of each other's
// folders.
fs::path test_root() { return fs::temp_directory_path() / ("mecab_dict_test_" + std::to_string(::getpid())); }

// Deletes anything left from an earlier run but does not create the folder, so the loader itself
// has to create it.
fs::path fresh_dir(const char* name) {
  fs::path d = test_root() / name;
  fs::remove_all(d);
  return d;
}

// Each folder holds a materialised dictionary of several hundred megabytes:
// the run's root goes when the run ends, so repeated runs do not fill the disk.
class RemoveTestRoot : public ::testing::Environment {
 public:
  // Uses the error_code overload, so a failed removal does not throw during teardown.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(test_root(), ignored);
  }
};
// Registers the environment during static initialisation; googletest takes ownership of it, and
// the pointer exists only so the call runs.
const ::testing::Environment* const kRemoveTestRoot = ::testing::AddGlobalTestEnvironment(new RemoveTestRoot);

TEST(MecabDictTest, FirstLoadCreatesPrivateFolderAndOneFile) {
  // The cache folder is two levels below the fresh folder, so both created levels, dict-cache and
  // its parent, can be checked for mode 0700.
  const fs::path dir = fresh_dir("first") / "Kovo" / "dict-cache";
  LoadedTokenizer t = load_mecab_tokenizer_in(dir);
  ASSERT_TRUE(t.ok()) << t.failure;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], vescor::dictionary_cache_file_name(embedded_dictionary()));
  // The name is "ipadic-" followed by 16 characters and a 4-character ending, 27 in all.
  EXPECT_EQ(names[0].size(), std::string("ipadic-").size() + 16 + 4);
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(dir.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The cache file is exactly image_size bytes long.
  EXPECT_EQ(fs::file_size(dir / names[0]), embedded_dictionary().image_size);
}

// A cache folder whose parent already exists (the temporary folder, a
// shared one) leaves that parent's mode alone.
TEST(MecabDictTest, AnExistingParentKeepsItsMode) {
  const fs::path parent = fresh_dir("shared-parent");
  fs::create_directories(parent);
  // Gives the parent mode 1755, the sticky bit plus rwxr-xr-x; the 07777 mask below includes the
  // sticky bit so that a change to it would be caught.
  fs::permissions(parent, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec | fs::perms::sticky_bit);
  const fs::path dir = parent / "dict-cache";
  ASSERT_TRUE(load_mecab_tokenizer_in(dir).ok());
  struct stat st;
  ASSERT_EQ(::stat(parent.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01755u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(MecabDictTest, SecondLoadReusesTheFile) {
  const fs::path dir = fresh_dir("second") / "Kovo" / "dict-cache";
  ASSERT_TRUE(load_mecab_tokenizer_in(dir).ok());
  const fs::path file = dir / vescor::dictionary_cache_file_name(embedded_dictionary());
  struct stat before, after;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  LoadedTokenizer again = load_mecab_tokenizer_in(dir);
  ASSERT_TRUE(again.ok()) << again.failure;
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // The same inode shows that the second load neither rewrote nor replaced the file.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(MecabDictTest, DamagedCacheFileIsRewrittenOnce) {
  const fs::path dir = fresh_dir("damaged") / "Kovo" / "dict-cache";
  ASSERT_TRUE(load_mecab_tokenizer_in(dir).ok());
  const fs::path file = dir / vescor::dictionary_cache_file_name(embedded_dictionary());
  const auto size = fs::file_size(file);
  // A cut file, a damaged header and a trie index pointing outside its table.
  const std::vector<std::function<void()>> damage = {
      [&] { fs::resize_file(file, size - 1); },
      [&] {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.write("VSCDIC09", 8);
      },
      [&] {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(-4, std::ios::end);  // the last da_next slot
        f.write("\xfe\xff\xff\x7f", 4);
      },
  };
  for (std::size_t i = 0; i < damage.size(); ++i) {
    damage[i]();
    LoadedTokenizer t = load_mecab_tokenizer_in(dir);
    ASSERT_TRUE(t.ok()) << i << ": " << t.failure;
    // Seven tokens, the same split as the Sumomo analysis below.
    auto r = t.tokenizer->tokenize("すもももももももものうち");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().size(), 7u);
    EXPECT_EQ(fs::file_size(file), size) << i;
    // Only one file remains after repair, so no temporary copy is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << i;
  }
}

// The cache file is checked when it is loaded and then read in place; a file
// changed afterwards (only this user can, the folder being private) may give
// other tokens, but every node index read from it is checked at use.
TEST(MecabDictTest, CacheFileChangedAfterLoadingNeverCrashesTheAnalysis) {
  const fs::path dir = fresh_dir("changed") / "Kovo" / "dict-cache";
  LoadedTokenizer t = load_mecab_tokenizer_in(dir);
  ASSERT_TRUE(t.ok()) << t.failure;
  const std::string text = "甲は、乙に対し、本契約に基づく代金を支払う。すもももももももものうち";
  ASSERT_TRUE(t.tokenizer->tokenize(text).ok());
  const fs::path file = dir / vescor::dictionary_cache_file_name(embedded_dictionary());
  const auto size = fs::file_size(file);
  // The file ends with the edges, word records, cost records and the pair,
  // code-point and double-array tables (20.7 MB in all), all read in place:
  // every index and id in them now points far past its list or the matrix.
  const std::size_t tables = 21u << 20;
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(size - tables));
    const std::string junk(tables, '\x7f');
    f.write(junk.data(), std::streamsize(junk.size()));
  }
  // Only success and a non-empty result are required; the tokens themselves may differ once the
  // file has changed.
  auto r = t.tokenizer->tokenize(text);
  EXPECT_TRUE(r.ok());
  if (r.ok()) {
    EXPECT_FALSE(r.value().empty());
  }
}

TEST(MecabDictTest, RacingMaterialisationsLeaveOneFile) {
  const fs::path dir = fresh_dir("race") / "Kovo" / "dict-cache";
  std::vector<std::thread> threads;
  std::vector<std::string> paths(4);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Four threads materialise into the same folder at once. Each records its path or its error
    // text, and all four results must match.
    threads.emplace_back([&, i] {
      auto r = vescor::materialize_dictionary(embedded_dictionary(), dir);
      paths[i] = r.ok() ? r.value().string() : "error: " + r.error().display_text();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& p : paths) EXPECT_EQ(p, paths[0]);
  // One file of full size means no partial or temporary file remains after the race.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_EQ(fs::file_size(paths[0]), embedded_dictionary().image_size);
}

TEST(MecabDictTest, SymlinkInPlaceOfTheFolderIsRefused) {
  const fs::path root = fresh_dir("link");
  fs::create_directories(root / "Kovo");
  fs::create_directories(root / "elsewhere");
  // dict-cache is a symlink to another folder. Loading must fail, and nothing may be written
  // through the link.
  fs::create_directory_symlink(root / "elsewhere", root / "Kovo" / "dict-cache");
  LoadedTokenizer t = load_mecab_tokenizer_in(root / "Kovo" / "dict-cache");
  EXPECT_FALSE(t.ok());
  // rfind with position 0 matches only at the start, so this is a prefix check on the failure
  // message.
  EXPECT_EQ(t.failure.rfind("Failed to materialize MeCab dictionary cache file: Io(", 0), 0u) << t.failure;
  EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

TEST(MecabDictTest, SharedTokenizerGivesTheSameResultsOverOneDictionary) {
  const fs::path dir = fresh_dir("share") / "Kovo" / "dict-cache";
  LoadedTokenizer first = load_mecab_tokenizer_in(dir);
  ASSERT_TRUE(first.ok()) << first.failure;
  LoadedTokenizer second = share_mecab_tokenizer(*first.tokenizer);
  ASSERT_TRUE(second.ok()) << second.failure;
  // Equal engine() values show that both tokenizers sit on one dictionary and did not load it
  // twice.
  EXPECT_EQ(first.tokenizer->dictionary().engine(), second.tokenizer->dictionary().engine());
  const std::string text = "甲は、乙に対し、本契約に基づく代金を支払う。";
  auto a = first.tokenizer->tokenize(text);
  auto b = second.tokenizer->tokenize(text);
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_EQ(a.value().size(), b.value().size());
  for (std::size_t i = 0; i < a.value().size(); ++i) {
    EXPECT_EQ(a.value()[i].surface_text(), b.value()[i].surface_text());
    EXPECT_EQ(*a.value()[i].features, *b.value()[i].features);
  }
  // The second tokenizer keeps working after the first is destroyed, so the shared dictionary
  // outlives the tokenizer that loaded it.
  first.tokenizer.reset();
  EXPECT_TRUE(second.tokenizer->tokenize(text).ok());
}

class IpadicAnalysisTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One tokenizer is loaded for the whole suite, so the large dictionary is materialised only
    // once for these tests.
    loaded_ = new LoadedTokenizer(load_mecab_tokenizer_in(fresh_dir("analysis") / "Kovo" / "dict-cache"));
    ASSERT_TRUE(loaded_->ok()) << loaded_->failure;
  }
  static void TearDownTestSuite() { delete loaded_; }
  static std::vector<std::string> lines(std::string_view text) {
    auto r = loaded_->tokenizer->tokenize(text);
    EXPECT_TRUE(r.ok());
    std::vector<std::string> out;
    if (!r.ok()) return out;
    for (const auto& t : r.value()) {
      std::string s(t.surface_text());
      s += "\t";
      for (std::size_t i = 0; i < t.feature_count(); ++i) s += (i ? "," : "") + std::string(t.feature(i));
      out.push_back(s);
    }
    return out;
  }
  static LoadedTokenizer* loaded_;
};
LoadedTokenizer* IpadicAnalysisTest::loaded_ = nullptr;

TEST_F(IpadicAnalysisTest, Sumomo) {
  EXPECT_EQ(lines("すもももももももものうち"), (std::vector<std::string>{
      "すもも\t名詞,一般,*,*,*,*,すもも,スモモ,スモモ",
      "も\t助詞,係助詞,*,*,*,*,も,モ,モ",
      "もも\t名詞,一般,*,*,*,*,もも,モモ,モモ",
      "も\t助詞,係助詞,*,*,*,*,も,モ,モ",
      "もも\t名詞,一般,*,*,*,*,もも,モモ,モモ",
      "の\t助詞,連体化,*,*,*,*,の,ノ,ノ",
      "うち\t名詞,非自立,副詞可能,*,*,*,うち,ウチ,ウチ",
  }));
}

TEST_F(IpadicAnalysisTest, ContractSentence) {
  EXPECT_EQ(lines("甲は、乙に対し、本契約に基づく代金を支払う。"), (std::vector<std::string>{
      "甲\t名詞,一般,*,*,*,*,甲,カブト,カブト",
      "は\t助詞,係助詞,*,*,*,*,は,ハ,ワ",
      "、\t記号,読点,*,*,*,*,、,、,、",
      "乙\t名詞,一般,*,*,*,*,乙,キノト,キノト",
      "に対し\t助詞,格助詞,連語,*,*,*,に対し,ニタイシ,ニタイシ",
      "、\t記号,読点,*,*,*,*,、,、,、",
      "本\t接頭詞,名詞接続,*,*,*,*,本,ホン,ホン",
      "契約\t名詞,サ変接続,*,*,*,*,契約,ケイヤク,ケイヤク",
      "に\t助詞,格助詞,一般,*,*,*,に,ニ,ニ",
      "基づく\t動詞,自立,*,*,五段・カ行イ音便,基本形,基づく,モトヅク,モトズク",
      "代金\t名詞,一般,*,*,*,*,代金,ダイキン,ダイキン",
      "を\t助詞,格助詞,一般,*,*,*,を,ヲ,ヲ",
      "支払う\t動詞,自立,*,*,五段・ワ行促音便,基本形,支払う,シハラウ,シハラウ",
      "。\t記号,句点,*,*,*,*,。,。,。",
  }));
}

TEST_F(IpadicAnalysisTest, WhiteSpaceInsideAWord) {
  auto r = loaded_->tokenizer->tokenize("日本 語");
  ASSERT_TRUE(r.ok());
  const auto& t = r.value();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].byte_start, 0u);
  // 日本 takes bytes 0 to 6 and the space byte 6; the second token starts at byte 7 and character 3,
  // because the space is counted as a character.
  EXPECT_EQ(t[0].byte_end, 6u);
  EXPECT_EQ(t[0].char_offset, 0u);
  EXPECT_EQ(t[1].byte_start, 7u);
  EXPECT_EQ(t[1].byte_end, 10u);
  EXPECT_EQ(t[1].char_offset, 3u);
  EXPECT_EQ(t[0].feature(6), "日本語");
  // Both tokens share one feature list whose base form is 日本語, so the analyser matched 日本語 across
  // the space.
  EXPECT_EQ(t[0].features, t[1].features);
}

TEST_F(IpadicAnalysisTest, UnknownWordsGroupedByCategory) {
  auto r = loaded_->tokenizer->tokenize("ｱｲｳ漢字ABC123テスト");
  ASSERT_TRUE(r.ok());
  std::vector<std::string> got;
  // A trailing ? marks tokens whose flag is set. Katakana, Latin and digit runs come out as single
  // flagged tokens, while 漢字 and テスト are unflagged.
  for (const auto& t : r.value()) got.push_back(std::string(t.surface_text()) + (t.flag ? "?" : ""));
  EXPECT_EQ(got, (std::vector<std::string>{"ｱｲｳ?", "漢字", "ABC?", "123?", "テスト"}));
  EXPECT_EQ(lines("ABC")[0], "ABC\t名詞,固有名詞,組織,*,*,*,*,*,*");
  EXPECT_EQ(lines("123")[0], "123\t名詞,数,*,*,*,*,*,*,*");
}

}  // namespace
}  // namespace mecab_dict
