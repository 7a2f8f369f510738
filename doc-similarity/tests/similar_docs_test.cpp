/*
 * Tests the query side of similar-document search. split_query_chunks cuts a query text into a
 * limited number of chunks and spreads them over a long text. group_similar_docs merges the
 * per-chunk hit lists into one scored entry per source document. SourceResolver reads the index
 * cache file to map a source id back to its path, and reloads it when the file changes.
 */
#include <gtest/gtest.h>

#include "doc_similarity/engine.h"

#include <unistd.h>

#include <fstream>

namespace doc_similarity {
namespace {

// The ids differ only in their last byte, so their order follows n.
orvane::Uuid id_of(std::uint8_t n) {
  orvane::Uuid id;
  id.bytes[15] = n;
  return id;
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SplitQueryChunks, PackingAndSpread) {
  // Lines that hold only whitespace, a full-width space among them, give no chunk.
  EXPECT_TRUE(split_query_chunks("\n \n　\n", 500, 16).empty());
  // The 500 limit counts characters, not bytes: 1200 characters split into 500, 500 and 200.
  auto long_line = split_query_chunks(repeat("あ", 1200), 500, 16);
  ASSERT_EQ(long_line.size(), 3u);
  EXPECT_EQ(long_line[2], repeat("あ", 200));
  // CRLF becomes LF, and short lines are packed into a single chunk.
  EXPECT_EQ(split_query_chunks("a\r\nb", 500, 16), std::vector<std::string>{"a\nb"});
  EXPECT_TRUE(split_query_chunks("a", 0, 16).empty());

  auto numbered = [](std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
      std::string label = std::to_string(i);
      // Each line is exactly 500 characters, so every line fills one chunk by itself.
      text += label + repeat("x", 500 - label.size()) + "\n";
    }
    return text;
  };
  auto forty = split_query_chunks(numbered(40), 500, 16);
  std::vector<std::string> heads;
  for (const auto& c : forty) heads.push_back(c.substr(0, c.find('x')));
  // Forty chunks are cut down to 16 that keep the first and the last. The heads match
  // floor(i*39/15); for example, i=5 gives 13.
  EXPECT_EQ(heads, (std::vector<std::string>{"0", "2", "5", "7", "10", "13", "15", "18", "20", "23", "26", "28",
                                             "31", "33", "36", "39"}));
  auto seventeen = split_query_chunks(numbered(17), 500, 16);
  EXPECT_EQ(seventeen[14].substr(0, 2), "14");
  EXPECT_EQ(seventeen[15].substr(0, 2), "16");
}

TEST(GroupSimilarDocs, ScoresSnippetsAndOrder) {
  const auto a = id_of(1), b = id_of(2), c = id_of(3), d = id_of(4);
  std::vector<std::vector<QueryChunkHit>> lists{
      {{"a1", 0.9f, a}, {"b1", std::nullopt, b}, {"a1b", 0.5f, a}},
      {{"a2", 0.8f, a}, {"c2", 1.3f, c}},
      {{"a3", 0.6f, a}, {"d3", -0.5f, d}, {"b3", std::nullopt, b}},
      {},
  };
  auto docs = group_similar_docs(lists);
  ASSERT_EQ(docs.size(), 4u);
  EXPECT_EQ(docs[0].source_id, a);
  // Each list adds a document's best score, and the sum is divided by all 4 lists, the empty one
  // included. For a: 0.9, 0.8 and 0.6 over 4; its 0.5 is not the best of its list.
  EXPECT_FLOAT_EQ(docs[0].score, (0.9f + 0.8f + 0.6f) / 4);
  EXPECT_EQ(docs[0].matched_chunks, 3u);
  EXPECT_EQ(docs[0].best_snippet, "a1");
  EXPECT_EQ(docs[1].source_id, c);
  // Scores are clamped to the range 0 to 1 before they are summed.
  EXPECT_FLOAT_EQ(docs[1].score, 0.25f);  // 1.3 counts as 1
  // b and d both score 0: b matched two chunks, d one.
  EXPECT_EQ(docs[2].source_id, b);
  // Hits without a semantic score leave best_semantic empty, and the first such hit gives the
  // snippet.
  EXPECT_FALSE(docs[2].best_semantic);
  EXPECT_EQ(docs[2].best_snippet, "b1");
  EXPECT_EQ(docs[3].source_id, d);
  // The -0.5 is stored clamped to 0.
  EXPECT_EQ(docs[3].best_semantic, 0.0f);
  EXPECT_EQ(docs[0].total_query_chunks, 4u);
  EXPECT_TRUE(group_similar_docs({}).empty());
  auto tie = group_similar_docs({{{"x", 0.5f, id_of(9)}, {"y", 0.5f, id_of(7)}}});
  // On an equal score and match count, the lower id comes first.
  EXPECT_EQ(tie[0].source_id, id_of(7));
}

}  // namespace
}  // namespace doc_similarity

namespace doc_similarity {
namespace {

TEST(SourceResolver, FollowsTheCacheFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kovo-resolver-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path cache = dir / "cache.json";
  SourceResolver resolver(cache);
  const auto a = orvane::Uuid::random_v4(), b = orvane::Uuid::random_v4();
  auto lookup = [&](const orvane::Uuid& id) { return std::get<std::optional<fs::path>>(resolver.resolve(id)); };
  // A cache file that does not exist resolves nothing, without an error.
  EXPECT_FALSE(lookup(a));
  // The object form of an entry, with source_id and fingerprint keys, is read.
  std::ofstream(cache) << "{\"/docs/a.txt\": {\"source_id\": \"" << a.to_string() << "\", \"fingerprint\": \"1:2\"}}";
  // Each rewrite gets a different modification time, and the resolver has to pick up the new
  // contents.
  fs::last_write_time(cache, fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(lookup(a), fs::path("/docs/a.txt"));
  // The array form of an entry, id then fingerprint, is accepted as well.
  std::ofstream(cache) << "{\"/docs/a.txt\": [\"" << a.to_string() << "\", \"1:2\"], \"/docs/b.txt\": [\""
                       << b.to_string() << "\", \"3:4\"]}";
  fs::last_write_time(cache, fs::file_time_type::clock::now());
  EXPECT_EQ(lookup(b), fs::path("/docs/b.txt"));
  // A cache that is not JSON resolves nothing, rather than returning an error.
  std::ofstream(cache) << "not json";
  fs::last_write_time(cache, fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_FALSE(lookup(b));
  fs::remove_all(dir);
  // Once the file is gone, ids that resolved before no longer resolve.
  EXPECT_FALSE(lookup(a));
}

}  // namespace
}  // namespace doc_similarity
