// The IPADIC source set prepared at set-up, compiled by the engine's builder.
#include <gtest/gtest.h>

#include "dictionary_format.h"
#include "lattice.h"
#include "test_dictionaries.h"

namespace vescor {
namespace {

// Loads the source set and encodes it once for the whole suite. The tests share both through
// static pointers, which the teardown deletes. If the sources are missing, set-up fails with a
// hint to run the setup script.
class IpadicTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string dir = testing::ipadic_dir();
    source_ = new AnalyzerDictionary;
    ASSERT_EQ(load_raw_sources(dir + "/lexicon.csv", dir + "/matrix.def", dir + "/char.def", dir + "/unk.def",
                               *source_),
              Err::Ok)
        << "run tools/setup.sh to prepare " << dir;
    bytes_ = new std::string;
    ASSERT_EQ(encode_binary_dictionary(*source_, *bytes_), Err::Ok);
  }
  static void TearDownTestSuite() {
    delete source_;
    delete bytes_;
  }
  static AnalyzerDictionary* source_;
  static std::string* bytes_;
};
AnalyzerDictionary* IpadicTest::source_ = nullptr;
std::string* IpadicTest::bytes_ = nullptr;

TEST_F(IpadicTest, SourceCounts) {
  const AnalyzerDictionary& d = *source_;
  // Pins the size of every table the builder produces, so any builder change that alters a count
  // fails here.
  EXPECT_EQ(d.entries.size(), 392127u);
  EXPECT_EQ(d.unknown_entries.size(), 40u);
  EXPECT_EQ(d.char_table.categories.size(), 11u);
  EXPECT_EQ(d.char_table.ranges.size(), 85u);
  EXPECT_EQ(d.matrix_stride, 1316u);
  EXPECT_EQ(d.matrix_rows, 1316u);
  EXPECT_EQ(d.word_records.size(), 392127u);
  EXPECT_EQ(d.cost_records.size(), 378916u);
  EXPECT_EQ(d.pair_table.size(), 65536u);
  EXPECT_EQ(d.code_point_table.size(), 65536u);
  EXPECT_TRUE(d.triple_table.empty());
  EXPECT_EQ(d.da_base.size(), d.trie_nodes.size());
  EXPECT_EQ(d.da_check.size(), 524288u);
  EXPECT_EQ(d.da_next.size(), 524288u);
  EXPECT_EQ(d.trie_nodes[0].edge_count(), 14u);
  // One more node than the reference build: glibc's EUC-JP table maps a few
  // symbols to other code points than the converter the reference used.
  EXPECT_EQ(d.trie_nodes.size(), 1029424u);
  // One edge per node apart from the root: the trie is a tree.
  EXPECT_EQ(d.trie_edges.size(), d.trie_nodes.size() - 1);
  // Longest surface and feature lengths, measured in bytes of UTF-8.
  std::size_t longest_surface = 0, longest_feature = 0;
  for (const LexiconEntry& e : d.entries) {
    longest_surface = std::max(longest_surface, e.surface.size());
    longest_feature = std::max(longest_feature, e.feature.size());
  }
  EXPECT_EQ(longest_surface, 78u);
  EXPECT_EQ(longest_feature, 287u);
}

// A borrowed read of a lexicon this large leaves entries empty and serves features from
// feature_spans, which are checked against the source at the first and last index. The size of the
// whole image is pinned as well.
TEST_F(IpadicTest, BorrowedReadConsumesTheWholeImage) {
  AnalyzerDictionary d;
  ASSERT_EQ(decode_binary_dictionary(*bytes_, false, d), Err::Ok);
  EXPECT_TRUE(d.entries.empty());
  EXPECT_EQ(d.feature_spans.size(), 392127u);
  EXPECT_EQ(d.trie_nodes.size(), source_->trie_nodes.size());
  EXPECT_EQ(d.lexicon_feature(0), source_->entries[0].feature);
  EXPECT_EQ(d.lexicon_feature(392126), source_->entries[392126].feature);
  EXPECT_EQ(bytes_->size(), 89352737u);
}

// The release hook hears only of bytes the reader has passed, in order and
// inside the input; the dictionary read with it is the one read without.
TEST_F(IpadicTest, ReleaseHookHearsOfPassedBytesOnly) {
  // Records each released range as an offset from the image start plus a length, so that order and
  // bounds can be checked afterwards.
  struct Seen {
    const unsigned char* base;
    std::size_t size;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
  } seen{reinterpret_cast<const unsigned char*>(bytes_->data()), bytes_->size(), {}};
  // The hook gets its context pointer back on every call and only logs, so decoding with it must
  // give the same dictionary as decoding without it.
  ScanRelease hook{[](void* ctx, const unsigned char* from, std::size_t n) {
                     auto* s = static_cast<Seen*>(ctx);
                     s->ranges.emplace_back(std::size_t(from - s->base), n);
                   },
                   &seen};
  AnalyzerDictionary with, without;
  ASSERT_EQ(decode_binary_dictionary(*bytes_, false, with, hook), Err::Ok);
  ASSERT_EQ(decode_binary_dictionary(*bytes_, false, without), Err::Ok);
  ASSERT_FALSE(seen.ranges.empty());
  std::size_t end = 0;
  // Each range must start at or after the end of the previous one, and the last must end inside
  // the image.
  for (const auto& [from, n] : seen.ranges) {
    EXPECT_GE(from, end);
    end = from + n;
  }
  EXPECT_LE(end, seen.size);
  EXPECT_EQ(with.feature_spans.size(), without.feature_spans.size());
  EXPECT_EQ(with.trie_nodes.size(), without.trie_nodes.size());
  // Both dictionaries must tokenize a real sentence to the same word ids, not merely to the same
  // number of tokens.
  AnalyzerWorker a, b;
  a.dict = &with;
  b.dict = &without;
  const std::string text = "甲は、乙に対し、本契約に基づく代金を支払う。";
  ASSERT_EQ(tokenize_core(a, text), Err::Ok);
  ASSERT_EQ(tokenize_core(b, text), Err::Ok);
  ASSERT_EQ(a.tokens.size(), b.tokens.size());
  for (std::size_t i = 0; i < a.tokens.size(); ++i) EXPECT_EQ(a.tokens[i].word_id, b.tokens[i].word_id);
}

}  // namespace
}  // namespace vescor
