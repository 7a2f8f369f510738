#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "mecab_dict/mecab_dict.h"

namespace mecab_dict {
namespace {

namespace fs = std::filesystem;

fs::path fresh_dir(const char* name) {
  fs::path d = fs::temp_directory_path() / ("mecab_dict_test_" + std::to_string(::getpid())) / name;
  fs::remove_all(d);
  return d;
}

TEST(MecabDictTest, FirstLoadCreatesPrivateFolderAndOneFile) {
  const fs::path dir = fresh_dir("first") / "Kovo" / "dict-cache";
  LoadedTokenizer t = load_mecab_tokenizer_in(dir);
  ASSERT_TRUE(t.ok()) << t.failure;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], vescor::dictionary_cache_file_name(embedded_dictionary()));
  EXPECT_EQ(names[0].size(), std::string("ipadic-").size() + 16 + 4);
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(dir.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(fs::file_size(dir / names[0]), embedded_dictionary().image_size);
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
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(MecabDictTest, DamagedCacheFileIsRewrittenOnce) {
  const fs::path dir = fresh_dir("damaged") / "Kovo" / "dict-cache";
  ASSERT_TRUE(load_mecab_tokenizer_in(dir).ok());
  const fs::path file = dir / vescor::dictionary_cache_file_name(embedded_dictionary());
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1000);
    f.write("garbage!", 8);
  }
  LoadedTokenizer t = load_mecab_tokenizer_in(dir);
  ASSERT_TRUE(t.ok()) << t.failure;
  auto r = t.tokenizer->tokenize("すもももももももものうち");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().size(), 7u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(MecabDictTest, SymlinkInPlaceOfTheFolderIsRefused) {
  const fs::path root = fresh_dir("link");
  fs::create_directories(root / "Kovo");
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", root / "Kovo" / "dict-cache");
  LoadedTokenizer t = load_mecab_tokenizer_in(root / "Kovo" / "dict-cache");
  EXPECT_FALSE(t.ok());
  EXPECT_EQ(t.failure.rfind("Failed to materialize MeCab dictionary cache file: Io(", 0), 0u) << t.failure;
  EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

TEST(MecabDictTest, SharedTokenizerGivesTheSameResultsOverOneDictionary) {
  const fs::path dir = fresh_dir("share") / "Kovo" / "dict-cache";
  LoadedTokenizer first = load_mecab_tokenizer_in(dir);
  ASSERT_TRUE(first.ok()) << first.failure;
  LoadedTokenizer second = share_mecab_tokenizer(*first.tokenizer);
  ASSERT_TRUE(second.ok()) << second.failure;
  EXPECT_EQ(first.tokenizer->dictionary().handle(), second.tokenizer->dictionary().handle());
  const std::string text = "甲は、乙に対し、本契約に基づく代金を支払う。";
  auto a = first.tokenizer->tokenize(text);
  auto b = second.tokenizer->tokenize(text);
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_EQ(a.value().size(), b.value().size());
  for (std::size_t i = 0; i < a.value().size(); ++i) {
    EXPECT_EQ(a.value()[i].surface_text(), b.value()[i].surface_text());
    EXPECT_EQ(*a.value()[i].features, *b.value()[i].features);
  }
  first.tokenizer.reset();
  EXPECT_TRUE(second.tokenizer->tokenize(text).ok());
}

}  // namespace
}  // namespace mecab_dict
