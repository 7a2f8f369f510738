// The C entry points: sentinels, last-error texts and the loaders.
#include <gtest/gtest.h>

#include <thread>

#include "test_dictionaries.h"
#include "vescor/vescor.h"

namespace vescor {
namespace {

using testing::write_temp;

// Writes the lexicon, a matrix file holding only the line "6 6", and the shared char and unknown
// definitions under the given name, then compiles them into name.dic in the temp directory. The
// build result is only expected, not asserted, so the path comes back even when the build fails
// and a later load reports the error. Calling twice with one name reuses the same source and
// output paths.
std::string raw_paths_build(const std::string& name, const std::string& lex) {
  const std::string l = write_temp(name + ".csv", lex);
  const std::string m = write_temp(name + ".matrix.def", "6 6\n");
  const std::string c = write_temp(name + ".char.def", testing::CHAR_DEF);
  const std::string u = write_temp(name + ".unk.def", testing::UNK_DEF);
  const std::string out = (testing::temp_dir() / (name + ".dic")).string();
  EXPECT_EQ(vescor_build_dictionary(l.c_str(), m.c_str(), c.c_str(), u.c_str(), out.c_str()), 0) << vescor_last_error();
  return out;
}

// Reinterprets a C string as the byte pointer that the tokenize and analyze entry points take;
// nothing is copied, so the literal must outlive the call.
const uint8_t* u8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Every entry point given a null handle returns its failure value rather than touching the handle:
// a null pointer, the all-ones u32 sentinel, a zero count, -1 from copy and analyze, or a
// three-byte UNK feature. Both free functions must return quietly on null.
TEST(CInterfaceTest, NullHandles) {
  EXPECT_EQ(vescor_new_worker(nullptr), nullptr);
  EXPECT_STREQ(vescor_last_error(), "tokenizer is null");
  EXPECT_EQ(vescor_tokenize(nullptr, u8("a"), 1), 0xFFFFFFFFu);
  EXPECT_STREQ(vescor_last_error(), "worker is null");
  EXPECT_EQ(vescor_token_count(nullptr), 0u);
  // The feature pointer is read through an explicit length, here 3, which matches feature_len's
  // answer for the same null worker; these tests always pair the two rather than reading a C
  // string.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(vescor_feature(nullptr, 0)), 3), "UNK");
  EXPECT_EQ(vescor_feature_len(nullptr, 0), 3u);
  EXPECT_EQ(vescor_token_word_id(nullptr, 0), 0xFFFFFFFFu);
  EXPECT_EQ(vescor_copy_spans(nullptr, nullptr, nullptr, nullptr, 0), -1);
  EXPECT_EQ(vescor_analyze_text(nullptr, u8("a"), 1), -1);
  vescor_free_worker(nullptr);
  vescor_free_dictionary(nullptr);
}

TEST(CInterfaceTest, BuildLoadTokenizeAndCopySpans) {
  // Two lexicon words, "もも" (6 bytes) and "の" (3 bytes); "abc" is absent from the lexicon, so it
  // becomes a single unknown token, giving three tokens in all.
  const std::string path = raw_paths_build("basic", "もも,0,0,10,名詞,一般\nの,0,0,10,助詞\n");
  VescorDictionaryHandle* d = vescor_load_dictionary_file(path.c_str());
  ASSERT_NE(d, nullptr) << vescor_last_error();
  VescorWorkerHandle* w = vescor_new_worker(d);
  ASSERT_NE(w, nullptr);
  const std::string text = "もものabc";
  ASSERT_EQ(vescor_tokenize(w, u8(text.c_str()), text.size()), 0u);
  ASSERT_EQ(vescor_token_count(w), 3u);
  std::vector<uint64_t> s(3), e(3);
  std::vector<uint32_t> ids(3);
  // A capacity of 2 for 3 tokens must fail before anything is written, so s[0] keeps its zero from
  // construction; a short buffer is refused whole, never filled in part.
  EXPECT_EQ(vescor_copy_spans(w, s.data(), e.data(), ids.data(), 2), -1);
  EXPECT_STREQ(vescor_last_error(), "token span output capacity is too small");
  EXPECT_EQ(s[0], 0u);  // nothing written
  ASSERT_EQ(vescor_copy_spans(w, s.data(), e.data(), ids.data(), 3), 3);
  // Spans are byte offsets into the 12-byte UTF-8 text: もも covers 0..6, の covers 6..9 and abc
  // covers 9..12.
  EXPECT_EQ(s, (std::vector<uint64_t>{0, 6, 9}));
  EXPECT_EQ(e, (std::vector<uint64_t>{6, 9, 12}));
  EXPECT_EQ(ids[0], 0u);
  // The first lexicon line gets word id 0, while the unknown token's id has its top bit set, which
  // keeps unknown words apart from lexicon ids.
  EXPECT_NE(ids[2] & 0x80000000u, 0u);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(vescor_feature(w, 0)), vescor_feature_len(w, 0)), "名詞,一般");
  EXPECT_EQ(vescor_analyze_text(w, u8(text.c_str()), text.size()), 3);
  // Batch counting sums over the texts: "もも" is one token and "のの" is two, giving 3.
  const uint8_t* texts[] = {u8("もも"), u8("のの")};
  const uint64_t lens[] = {6, 6};
  EXPECT_EQ(vescor_analyze_texts(w, texts, lens, 2), 3);
  EXPECT_EQ(vescor_token_count(w), 3u);  // counting leaves the tokens alone

  // Empty text tokenizes without error to zero tokens, and copying spans with capacity 0 then
  // returns 0 rather than -1.
  ASSERT_EQ(vescor_tokenize_cstr(w, ""), 0u);
  EXPECT_EQ(vescor_token_count(w), 0u);
  EXPECT_EQ(vescor_copy_spans(w, s.data(), e.data(), ids.data(), 0), 0);

  ASSERT_EQ(vescor_tokenize_cstr(w, "もも"), 0u);
  // A trailing lone 0xE3 leaves an incomplete UTF-8 sequence, so tokenize returns the sentinel and
  // also clears the tokens left by the previous successful call.
  EXPECT_EQ(vescor_tokenize_cstr(w, "もも\xE3"), 0xFFFFFFFFu);
  EXPECT_STREQ(vescor_last_error(), "tokenize failed: InvalidDictionary");
  EXPECT_EQ(vescor_token_count(w), 0u);
  vescor_free_worker(w);
  vescor_free_dictionary(d);
}

TEST(CInterfaceTest, LoaderErrors) {
  // Each loader puts its own prefix before the error name, so the message shows which loader
  // failed and why.
  EXPECT_EQ(vescor_load_dictionary_file("/nonexistent/x.dic"), nullptr);
  EXPECT_STREQ(vescor_last_error(), "failed to load binary dictionary: FileNotFound");
  // Eight magic bytes inside a 31-byte buffer do not make an image. The copying loader refuses
  // them, and so does the borrowing loader given only 7 bytes, each with its own prefix.
  const uint8_t short_input[31] = {'V', 'S', 'C', 'D', 'I', 'C', '0', '2'};
  EXPECT_EQ(vescor_load_dictionary_copy(short_input, sizeof short_input), nullptr);
  EXPECT_STREQ(vescor_last_error(), "failed to load binary dictionary bytes: InvalidDictionary");
  EXPECT_EQ(vescor_load_dictionary_bytes(short_input, 7), nullptr);
  EXPECT_STREQ(vescor_last_error(), "failed to load borrowed binary dictionary bytes: InvalidDictionary");
  EXPECT_EQ(vescor_load_raw_dictionary("/nonexistent/l", "m", "c", "u"), nullptr);
  EXPECT_STREQ(vescor_last_error(), "failed to load raw dictionary: FileNotFound");
  // This entry line has one field fewer than the text entries used elsewhere, which have a feature
  // column, and the parser refuses it as InvalidDictionary.
  const std::string bad_text = write_temp("bad.txt", "entry\ta\t0\t0\t1\n");
  EXPECT_EQ(vescor_load_text_dictionary(bad_text.c_str()), nullptr);
  EXPECT_STREQ(vescor_last_error(), "failed to load dictionary: InvalidDictionary");
}

// A null path is reported as FileNotFound, just like a missing file. The build reports through the
// raw loader's message because it loads its sources first.
TEST(CInterfaceTest, NullPathsFailLikeMissingFiles) {
  EXPECT_EQ(vescor_load_dictionary_file(nullptr), nullptr);
  EXPECT_STREQ(vescor_last_error(), "failed to load binary dictionary: FileNotFound");
  EXPECT_EQ(vescor_load_text_dictionary(nullptr), nullptr);
  EXPECT_STREQ(vescor_last_error(), "failed to load dictionary: FileNotFound");
  EXPECT_EQ(vescor_load_raw_dictionary(nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_STREQ(vescor_last_error(), "failed to load raw dictionary: FileNotFound");
  EXPECT_EQ(vescor_build_dictionary(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_STREQ(vescor_last_error(), "failed to load raw dictionary: FileNotFound");
}

TEST(CInterfaceTest, BuildErrors) {
  const std::string out = (testing::temp_dir() / "never.dic").string();
  // A failed source load must leave no output file behind.
  EXPECT_EQ(vescor_build_dictionary("/nonexistent/lex", "m", "c", "u", out.c_str()), -1);
  EXPECT_STREQ(vescor_last_error(), "failed to load raw dictionary: FileNotFound");
  EXPECT_FALSE(std::filesystem::exists(out));
  const std::string l = write_temp("be.csv", "a,0,0,1,F\n");
  const std::string m = write_temp("be.matrix", "6 6\n");
  const std::string c = write_temp("be.char", testing::CHAR_DEF);
  const std::string u = write_temp("be.unk", testing::UNK_DEF);
  // With valid sources, an output directory that does not exist fails at the write step, and the
  // message names that step.
  EXPECT_EQ(vescor_build_dictionary(l.c_str(), m.c_str(), c.c_str(), u.c_str(), "/nonexistent/dir/out.dic"), -1);
  EXPECT_STREQ(vescor_last_error(), "failed to write binary dictionary: FileNotFound");
  // A malformed char definition line fails while loading the sources, so the build stops before
  // writing.
  const std::string bad_char = write_temp("be.badchar", "A 0 0 0\n");
  EXPECT_EQ(vescor_build_dictionary(l.c_str(), m.c_str(), bad_char.c_str(), u.c_str(), out.c_str()), -1);
  EXPECT_STREQ(vescor_last_error(), "failed to load raw dictionary: InvalidDictionary");
}

// The first build holds a 5000-byte surface, so its image exceeds 5000 bytes. The rebuild to the
// same path must come out smaller, which shows the file was replaced rather than overwritten in
// place. All four loaders must then split "aa" into two tokens.
TEST(CInterfaceTest, RebuildReplacesTheFileAndAllLoadersAgree) {
  const std::string first = raw_paths_build("again", std::string(5000, 'x') + ",0,0,1,LONG\n");
  const std::string path = raw_paths_build("again", "a,0,0,1,F\n");
  EXPECT_EQ(first, path);
  std::string bytes;
  ASSERT_EQ(read_file_fully(path, bytes), Err::Ok);
  EXPECT_LT(bytes.size(), 5000u);
  const std::string l = (testing::temp_dir() / "again.csv").string();
  const std::string m = (testing::temp_dir() / "again.matrix.def").string();
  const std::string c = (testing::temp_dir() / "again.char.def").string();
  const std::string u = (testing::temp_dir() / "again.unk.def").string();
  // bytes outlives every handle, each of which is freed inside the loop, and the borrowing loader
  // needs this.
  VescorDictionaryHandle* handles[] = {
      vescor_load_dictionary_file(path.c_str()),
      vescor_load_dictionary_copy(u8(bytes.data()), bytes.size()),
      vescor_load_dictionary_bytes(u8(bytes.data()), bytes.size()),
      vescor_load_raw_dictionary(l.c_str(), m.c_str(), c.c_str(), u.c_str()),
  };
  for (VescorDictionaryHandle* d : handles) {
    ASSERT_NE(d, nullptr) << vescor_last_error();
    VescorWorkerHandle* w = vescor_new_worker(d);
    ASSERT_EQ(vescor_tokenize_cstr(w, "aa"), 0u);
    EXPECT_EQ(vescor_token_count(w), 2u);
    vescor_free_worker(w);
    vescor_free_dictionary(d);
  }
}

// Loading by path must keep its own copy: the file is removed before the worker exists, yet the
// feature "F" is still read back.
TEST(CInterfaceTest, CopiedFileLoadSurvivesDeletion) {
  const std::string path = raw_paths_build("deleted", "a,0,0,1,F\n");
  VescorDictionaryHandle* d = vescor_load_dictionary_file(path.c_str());
  ASSERT_NE(d, nullptr);
  std::filesystem::remove(path);
  VescorWorkerHandle* w = vescor_new_worker(d);
  ASSERT_EQ(vescor_tokenize_cstr(w, "a"), 0u);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(vescor_feature(w, 0)), vescor_feature_len(w, 0)), "F");
  vescor_free_worker(w);
  vescor_free_dictionary(d);
}

// The last error is per thread: a fresh thread sees an empty text, and this thread's message
// survives the other thread's read.
TEST(CInterfaceTest, LastErrorIsPerThread) {
  EXPECT_EQ(vescor_new_worker(nullptr), nullptr);
  std::string other;
  std::thread([&] { other = vescor_last_error(); }).join();
  EXPECT_EQ(other, "");
  EXPECT_STREQ(vescor_last_error(), "tokenizer is null");
}

}  // namespace
}  // namespace vescor
