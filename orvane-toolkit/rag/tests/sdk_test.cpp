/*
 * Tests the Sdk built by SdkBuilder against an in-memory store wrapped in FlakyStore. FlakyStore
 * forwards every call, can fail keyword search or source counting, and records vector-search
 * scopes and caption reads. The Fixture owns one 8-wide DummyEmbedder and one FlakyStore. add()
 * embeds a chunk and stores it under the nil notebook, fill() writes similar chunks across several
 * sources, and build() makes an Sdk over both. The tests cover builder checks, scoring, per-source
 * capping, store failures and view caching.
 */
#include "orvane_rag/sdk.h"

#include <gtest/gtest.h>

#include "fake_llm.h"
#include "orvane_store_memory/memory_store.h"
#include "orvane_store_testing/chunk_builder.h"

namespace orvane {
namespace {

// Forwards to an in-memory store, failing the operations a test switches off
// and counting the calls a test wants to see.
class FlakyStore final : public ChunkStore {
 public:
  // Every override that neither fails nor counts goes straight to this MemoryStore, so stored
  // chunks and search results are real.
  std::shared_ptr<MemoryStore> inner = MemoryStore::create();
  bool fail_keyword = false;
  bool fail_count_sources = false;
  int captions_calls = 0;
  // Each vector_search scope is appended here, so a test can check which notebook scope the Sdk
  // searched. Keyword search scopes are not recorded.
  std::vector<SearchScope> scopes;

  Status upsert(const Uuid& nb, std::span<const Chunk> c, std::span<const Embedding> e) override {
    return inner->upsert(nb, c, e);
  }
  Result<std::vector<SearchHit>> vector_search(const SearchScope& s, std::span<const float> q, std::size_t k) override {
    scopes.push_back(s);
    return inner->vector_search(s, q, k);
  }
  Result<std::vector<SearchHit>> keyword_search(const SearchScope& s, std::string_view q, std::size_t k) override {
    // Shown through CoreError, this text becomes "store: database is locked", which
    // FailuresOfTheStore compares.
    if (fail_keyword) return CoreError::store("database is locked");
    return inner->keyword_search(s, q, k);
  }
  Result<std::size_t> delete_source(const Uuid& id) override { return inner->delete_source(id); }
  Result<std::size_t> delete_notebook(const Uuid& id) override { return inner->delete_notebook(id); }
  Result<std::size_t> count_source_chunks(const Uuid& id) override { return inner->count_source_chunks(id); }
  Result<std::vector<std::string>> source_text(const Uuid& id) override { return inner->source_text(id); }
  Result<std::vector<OrdText>> neighbours(const Uuid& id, std::uint32_t o, std::uint32_t r) override {
    return inner->neighbours(id, o, r);
  }
  Result<std::vector<Chunk>> browse(const SearchScope& s, std::size_t l) override { return inner->browse(s, l); }
  Result<std::vector<Chunk>> browse_matching(const SearchScope& s, std::size_t l, std::string_view q) override {
    return inner->browse_matching(s, l, q);
  }
  Result<std::vector<ChunkIdText>> captions(const SearchScope& s) override {
    ++captions_calls;
    return inner->captions(s);
  }
  Result<std::vector<Chunk>> get_many(std::span<const Uuid> ids) override { return inner->get_many(ids); }
  Result<std::vector<ChunkIdText>> heading_paths(const SearchScope& s) override { return inner->heading_paths(s); }
  Result<std::vector<ChunkIdText>> defined_terms(const SearchScope& s) override { return inner->defined_terms(s); }
  Result<std::size_t> count_chunks(const SearchScope& s) override { return inner->count_chunks(s); }
  Result<std::size_t> count_sources(const SearchScope& s) override {
    // Failing here lets a test check that search still succeeds when the number of sources is
    // unknown.
    if (fail_count_sources) return CoreError::store("count failed");
    return inner->count_sources(s);
  }
};

struct Fixture : ::testing::Test {
  // 8 is the embedding width. Chunk and query vectors all come from this one embedder, so their
  // sizes match.
  std::shared_ptr<DummyEmbedder> embedder = std::make_shared<DummyEmbedder>(8);
  std::shared_ptr<FlakyStore> store = std::make_shared<FlakyStore>();
  std::vector<Uuid> sources;

  // Embeds the single chunk text and upserts it under Uuid::nil(). A failing ASSERT_TRUE in this
  // void helper returns only from add, so the calling test goes on.
  void add(const Uuid& source, std::uint32_t ord, std::string text, std::vector<std::string> headings = {}) {
    Chunk c = testing::make_chunk(source, ord, std::move(text), std::move(headings));
    auto v = embedder->embed(std::span<const std::string>(&c.text, 1)).value();
    ASSERT_TRUE(store->upsert(Uuid::nil(), std::span<const Chunk>(&c, 1), v).ok());
  }
  std::shared_ptr<Sdk> build() {
    // Both required parts are always set here, so value() sees a successful build.
    return SdkBuilder{}.with_embedder(embedder).with_store(store).build().value();
  }
  // `per_source` chunks about contract termination in each of `n` sources.
  void fill(int n, int per_source) {
    // For n = 3 and per_source = 4 this stores 12 chunks, ord 0 to 3 in each source. Every text
    // carries its source and chunk index, so texts differ while sharing the same wording.
    for (int s = 0; s < n; ++s) {
      sources.push_back(Uuid::random_v4());
      for (int i = 0; i < per_source; ++i)
        add(sources.back(), i, "契約の解除に関する規定その" + std::to_string(s) + "-" + std::to_string(i) +
                                   "。当事者は相当の期間を定めて催告し、その期間内に履行がないときは契約を解除できる。");
    }
  }
};

// A missing embedder or store is reported by name. with_memory_store() makes the Sdk use a store
// other than the one passed. Only a builder given an LLM handle yields an intent classifier.
TEST_F(Fixture, BuilderChecks) {
  auto none = SdkBuilder{}.with_store(store).build();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().show(), "embedder is required");
  auto no_store = SdkBuilder{}.with_embedder(embedder).build();
  EXPECT_EQ(no_store.error().show(), "store is required");
  auto mem = SdkBuilder{}.with_embedder(embedder).with_store(store).with_memory_store().build().value();
  EXPECT_NE(mem->store(), store);
  auto llm = std::make_shared<testing::ScriptedLlm>(std::vector<std::string>{});
  EXPECT_TRUE(SdkBuilder{}.with_embedder(embedder).with_store(store).with_llm_handle(llm).build().value()->intent_classifier());
  EXPECT_FALSE(build()->intent_classifier());
}

// The built-in thesaurus installs a caption enricher. For this sentence the test expects
// enrich_chunk to return true and the text to gain a parenthesised gloss prefix.
TEST_F(Fixture, BuiltinThesaurusEnrichesIngestedChunks) {
  auto sdk = SdkBuilder{}.with_embedder(embedder).with_store(store).with_builtin_thesaurus().build().value();
  ASSERT_TRUE(sdk->ingest_config().caption_enricher);
  Chunk chunk = testing::make_chunk(Uuid::random_v4(), 0, "確定判決の効力は当事者に及ぶ。");
  EXPECT_TRUE(sdk->ingest_config().caption_enricher->enrich_chunk(chunk));
  EXPECT_TRUE(chunk.text.starts_with("(上訴期間が経過して確定した判決, "));
}

// k = 0 yields no hits yet still reaches vector_search. A nullopt notebook is searched as the
// nil-notebook scope under which add() stored everything.
TEST_F(Fixture, ZeroKAndScope) {
  fill(1, 3);
  auto sdk = build();
  EXPECT_TRUE(sdk->search("契約の解除", 0, std::nullopt).value().empty());
  ASSERT_FALSE(store->scopes.empty());
  EXPECT_EQ(store->scopes.back(), SearchScope(Uuid::nil()));
}

// Alpha 0 with adaptive alpha off leaves only keyword scoring. The full-width query must therefore
// match the half-width ABC123 through its NFKC form, and the hit is tagged Keyword.
TEST_F(Fixture, FullWidthQuerySearchesItsNfkcForm) {
  sources.push_back(Uuid::random_v4());
  add(sources[0], 0, "製品コードABC123の保証条件を次のとおり定める。保証期間は引渡しの日から一年間とする。");
  add(sources[0], 1, "この規程は、従業員の労働時間、休憩及び休日に関する事項を定めるものである。");
  auto sdk = build();
  SearchOptions options;
  options.k = 5;
  options.alpha = 0.0f;
  options.adaptive_alpha = false;
  auto hits = sdk->search_with("ＡＢＣ１２３", options).value();
  ASSERT_FALSE(hits.empty());
  EXPECT_NE(hits[0].chunk.text.find("ABC123"), std::string::npos);
  EXPECT_EQ(match_kind(hits[0]), MatchKind::Keyword);
}

// The first chunk's parenthesised caption is close to the query, so the caption step adds that
// chunk and tags it Both, although keyword weight alone finds nothing. Expected score: 4/7 × 1.5 ≈
// 0.857.
TEST_F(Fixture, CaptionPullsInMissedChunk) {
  sources.push_back(Uuid::random_v4());
  add(sources[0], 0, "(秘密保持義務)\n第八条　受領者は、開示者の書面による承諾なく秘密情報を第三者に開示してはならない。");
  add(sources[0], 1, "(目的)\n第一条　この契約は、業務委託の条件を定めることを目的とする。委託の範囲は別紙のとおり。");
  auto sdk = build();
  SearchOptions options;
  options.k = 5;
  options.alpha = 0.0f;  // keyword only: the query text occurs in neither chunk
  options.adaptive_alpha = false;
  auto hits = sdk->search_with("秘密保持の義務", options).value();
  ASSERT_FALSE(hits.empty());
  EXPECT_NE(hits[0].chunk.text.find("秘密保持義務"), std::string::npos);
  EXPECT_EQ(match_kind(hits[0]), MatchKind::Both);
  EXPECT_FLOAT_EQ(hits[0].score, 4.0f / 7 * 1.5f);  // caption similarity x weight 1.5
}

// With three sources each contributes at most one hit, so 12 stored chunks and k = 10 give 3 hits.
// The set insert fails on any repeated source.
TEST_F(Fixture, ThreeSourcesCapToOneEach) {
  fill(3, 4);
  auto hits = build()->search("契約の解除", 10, std::nullopt).value();
  std::set<Uuid> seen;
  for (const SearchHit& h : hits) EXPECT_TRUE(seen.insert(h.chunk.source_id).second);
  EXPECT_EQ(hits.size(), 3u);
}

// With two sources no one-per-source cap applies, so all 8 chunks come back for k = 10.
TEST_F(Fixture, TwoSourcesKeepSeveralHitsEach) {
  fill(2, 4);
  EXPECT_EQ(build()->search("契約の解除", 10, std::nullopt).value().size(), 8u);
}

// A failing source count drops the cap, so 3 sources give 6 hits rather than 3. A failing keyword
// search fails the whole search with the store's error.
TEST_F(Fixture, FailuresOfTheStore) {
  fill(3, 2);
  store->fail_count_sources = true;
  EXPECT_EQ(build()->search("契約の解除", 10, std::nullopt).value().size(), 6u);  // no cap
  store->fail_keyword = true;
  auto failed = build()->search("契約の解除", 10, std::nullopt);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().show(), "store: database is locked");
}

// After invalidation, the first search reads captions from the store and the second reuses them. A
// second invalidation forces one more read, making 2.
TEST_F(Fixture, ViewsAreKeptUntilInvalidated) {
  fill(1, 2);
  auto sdk = build();
  sdk->invalidate_caches();
  ASSERT_TRUE(sdk->search("契約", 5, std::nullopt).ok());
  ASSERT_TRUE(sdk->search("解除", 5, std::nullopt).ok());
  EXPECT_EQ(store->captions_calls, 1);
  sdk->invalidate_caches();
  ASSERT_TRUE(sdk->search("解除", 5, std::nullopt).ok());
  EXPECT_EQ(store->captions_calls, 2);
}

// 8 of the 10 chunks carry a heading, so the cached heading ratio is 8 / 10 = 0.8.
TEST_F(Fixture, HeadingRatioThreshold) {
  sources.push_back(Uuid::random_v4());
  const std::string body = "本文の記載は次のとおりとする。詳細は別に定めるところによるものとする。";
  for (int i = 0; i < 10; ++i)
    add(sources[0], i, body + std::to_string(i), i < 8 ? std::vector<std::string>{"第一章　総則及び適用範囲"} : std::vector<std::string>{});
  EXPECT_FLOAT_EQ(build()->cached_heading_ratio().value(), 0.8f);
}

}  // namespace
}  // namespace orvane
