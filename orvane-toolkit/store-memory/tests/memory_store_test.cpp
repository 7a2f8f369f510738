/*
 * Exercises MemoryStore through its public interface. A fixture gives each test a fresh store and
 * a random notebook, and its put helper upserts chunks, failing the test if the upsert is refused.
 * The tests pin down behaviour that is easy to break by accident: swap-remove reordering, cosine
 * over a shared prefix, zero-query scores, case-folded substring matching, duplicate appends and
 * caption extraction.
 */
#include <gtest/gtest.h>

#include "orvane_store_memory/memory_store.h"
#include "orvane_store_testing/chunk_builder.h"

namespace orvane {
namespace {

using testing::make_chunk;

// This lets browse results be compared as plain lists of texts.
std::vector<std::string> texts_of(const std::vector<Chunk>& chunks) {
  std::vector<std::string> out;
  for (const auto& c : chunks) out.push_back(c.text);
  return out;
}

class MemoryStoreTest : public ::testing::Test {
 protected:
  void put(const Uuid& notebook, std::vector<Chunk> chunks, std::vector<Embedding> vectors = {}) {
    // Without explicit vectors, each chunk gets {1, 0}, so upsert sees equal lengths.
    if (vectors.empty()) vectors.assign(chunks.size(), Embedding{1, 0});
    ASSERT_TRUE(store->upsert(notebook, chunks, vectors));
  }
  std::shared_ptr<MemoryStore> store = MemoryStore::create();
  Uuid nb = Uuid::random_v4();
};

TEST_F(MemoryStoreTest, DeleteMovesTheLastEntryIntoTheGap) {
  Uuid a = Uuid::random_v4(), b = Uuid::random_v4(), c = Uuid::random_v4();
  put(nb, {make_chunk(a, 0, "A"), make_chunk(b, 0, "B"), make_chunk(c, 0, "C")});
  EXPECT_EQ(store->delete_source(b).value(), 1u);
  // Deleting the middle entry moves C into B's slot. Each source has one chunk, so browse shows
  // storage order: A, C.
  EXPECT_EQ(texts_of(store->browse(std::nullopt, 10).value()), (std::vector<std::string>{"A", "C"}));

  auto other = MemoryStore::create();
  std::vector<Chunk> three = {make_chunk(a, 0, "A"), make_chunk(b, 0, "B"), make_chunk(c, 0, "C")};
  ASSERT_TRUE(other->upsert(nb, three, std::vector<Embedding>(3, Embedding{1})));
  EXPECT_EQ(other->delete_source(a).value(), 1u);
  // Deleting the first entry moves the last one, C, into slot 0, giving C, B.
  EXPECT_EQ(texts_of(other->browse(std::nullopt, 10).value()), (std::vector<std::string>{"C", "B"}));
}

TEST_F(MemoryStoreTest, CosineScoresAndZeroQuery) {
  Uuid s = Uuid::random_v4();
  // The third embedding has one dimension.
  put(nb, {make_chunk(s, 0, "x"), make_chunk(s, 1, "y"), make_chunk(s, 2, "short")}, {{1, 0}, {0, 1}, {1}});
  auto hits = store->vector_search(std::nullopt, std::vector<float>{1, 0}, 3).value();
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_FLOAT_EQ(hits[0].score, 1.0f);  // "x"
  // "short" ties with "x" at 1, and the stable sort keeps "x" first.
  EXPECT_FLOAT_EQ(hits[1].score, 1.0f);  // "short": compared on its own length
  // "y" is orthogonal to the query: dot 0, score 0.
  EXPECT_EQ(hits[2].chunk.text, "y");
  EXPECT_EQ(hits[0].vector_score, hits[0].score);
  // An all-zero query scores every chunk 0, leaving storage order.
  auto zero = store->vector_search(std::nullopt, std::vector<float>{0, 0}, 3).value();
  EXPECT_EQ(zero[0].chunk.text, "x");
  EXPECT_EQ(zero[0].score, 0.0f);
  EXPECT_TRUE(store->vector_search(std::nullopt, std::vector<float>{1, 0}, 0).value().empty());
}

TEST_F(MemoryStoreTest, KeywordSearchIsCaseFoldedSubstring) {
  Uuid s = Uuid::random_v4();
  put(nb, {make_chunk(s, 0, "abc def"), make_chunk(s, 1, "XYZ"), make_chunk(s, 2, "other")});
  auto hits = store->keyword_search(std::nullopt, "ABC", 10).value();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].score, 1.0f);
  EXPECT_TRUE(hits[0].keyword_hit);
  EXPECT_FALSE(hits[0].vector_score);
  EXPECT_EQ(store->keyword_search(std::nullopt, "xyz", 10).value().size(), 1u);
  // An empty query matches all three chunks; k = 2 cuts the result to two.
  EXPECT_EQ(store->keyword_search(std::nullopt, "", 2).value().size(), 2u);
}

TEST_F(MemoryStoreTest, UpsertAppendsAndRefusesUnequalLists) {
  Uuid s = Uuid::random_v4();
  Chunk c = make_chunk(s, 0, "same");
  put(nb, {c});
  put(nb, {c});
  EXPECT_EQ(store->count_chunks(std::nullopt).value(), 2u);
  // Both stored copies share the id and both are returned.
  EXPECT_EQ(store->get_many(std::vector<Uuid>{c.id}).value().size(), 2u);
  // One chunk against no embeddings is refused with the store-tagged message.
  auto refused = store->upsert(nb, std::vector<Chunk>{c}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().show(), "store: chunks/embeddings length mismatch");
}

TEST_F(MemoryStoreTest, CaptionsTakeTheParenthesisedOpening) {
  Uuid s = Uuid::random_v4();
  put(nb, {make_chunk(s, 0, "  (目的) 本文"), make_chunk(s, 1, "第一条 本文"), make_chunk(s, 2, "()空")});
  auto rows = store->captions(std::nullopt).value();
  // "第一条 本文" has no opening parenthesis and gives no row.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "目的");
  EXPECT_EQ(rows[1].text, "");
}

}  // namespace
}  // namespace orvane
