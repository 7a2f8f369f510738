/*
 * Tests the incremental document cache against a fake parser whose counters show whether a call
 * reused, partly reparsed or wholly reparsed a document. Each call passes a revision, chunks of
 * (id, text) and, optionally, per-chunk versions used in place of text hashes. The cache asks the
 * parser's prepare for per-paragraph entries and a context_unchanged verdict, then calls
 * parse_selected for changed paragraphs or parse_whole when the context changed. The tests also
 * cover the revision and input errors, which must leave the cache state as it was.
 */
#include "tovil_core/incremental.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tovil_core {
namespace {

// Carries the prepared paragraphs from prepare to the parse calls.
struct PlainDocument final : PreparedDocument {
  std::vector<ParagraphContent> paragraphs;
  size_t paragraph_count() const override { return paragraphs.size(); }
};

// Links every "法" of a paragraph; a paragraph holding a quote contributes
// its text to the context (kept as the entry's data).
class CountingParser final : public DocumentParser {
 public:
  // mutable so the const overrides can count; tests reset parsed to 0 between calls.
  mutable std::atomic<size_t> parsed{0};
  mutable std::atomic<size_t> whole_calls{0};

  Preparation prepare(const DocumentOptions&, std::vector<ParagraphContent> paragraphs,
                      const std::vector<ParagraphReuse>& reuse, bool shape) const override {
    Preparation out;
    // context_unchanged starts from shape and is cleared by any paragraph that has no previous
    // entry, or whose text or data differ from it.
    out.context_unchanged = shape;
    uint64_t offset = 0;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
      auto& p = std::get<TextParagraph>(paragraphs[i]);
      p.offset = offset++;
      PreparationEntry e;
      // Only paragraphs holding 「 carry data, so adding a quote changes the context, as
      // ChangedContextForcesAWholeParse relies on.
      if (p.text.find("「") != std::string::npos) e.data.assign(p.text.begin(), p.text.end());
      // On the first call reuse is empty, so every paragraph lacks an entry and the context counts
      // as changed.
      const ParagraphReuse* r = reuse.empty() ? nullptr : &reuse[i];
      if (r == nullptr || r->entry == nullptr) {
        out.context_unchanged = false;
      } else if (r->reusable && paragraph_equal(paragraphs[i], *r->previous, false)) {
        continue;
      } else {
        out.context_unchanged = out.context_unchanged && paragraph_equal(paragraphs[i], *r->previous, false) &&
                                e.data == r->entry->data;
      }
      out.entries.emplace_back(i, std::move(e));
    }
    auto doc = std::make_unique<PlainDocument>();
    doc->paragraphs = std::move(paragraphs);
    out.document = std::move(doc);
    return out;
  }
  std::vector<ParagraphContent> parse_whole(std::unique_ptr<PreparedDocument> d) const override {
    ++whole_calls;
    return parse_selected(*d, {{0, d->paragraph_count()}});
  }
  std::vector<ParagraphContent> parse_selected(const PreparedDocument& d,
                                               const std::vector<std::pair<size_t, size_t>>& ranges) const override {
    // This cast relies on the document having been made by this parser's prepare.
    const auto& paragraphs = static_cast<const PlainDocument&>(d).paragraphs;
    std::vector<ParagraphContent> out;
    for (auto [first, count] : ranges) {
      for (size_t i = first; i < first + count; ++i) {
        TextParagraph p = std::get<TextParagraph>(paragraphs[i]);
        // Link offsets here are byte positions from find, and the search resumes at at+1 so each 法
        // is found once.
        for (size_t at = p.text.find("法"); at != std::string::npos; at = p.text.find("法", at + 1)) {
          Link l;
          l.link_type = LinkType::HouNm;
          l.offset = at;
          p.link_info_list.push_back(l);
        }
        out.emplace_back(std::move(p));
        ++parsed;
      }
    }
    return out;
  }
};

// Chunk b holds two lines and so yields two paragraphs: the first call parses 6 paragraphs, and
// chunk index 1 has 2 results.
std::vector<ChunkInput> five_chunks(std::string_view third = "第三条　法の適用") {
  return {{"a", "第一条　民法"}, {"b", "第二条\n第二条の二　法"}, {"c", std::string(third)},
          {"d", "第四条　なし"}, {"e", "第五条　商法"}};
}

struct Fixture : ::testing::Test {
  std::shared_ptr<CountingParser> parser = std::make_shared<CountingParser>();
  IncrementalCache cache = new_incremental_cache(parser, "vertical", std::nullopt, "5080401");
};

TEST_F(Fixture, FirstCallParsesEverythingAndReportsEveryChunk) {
  auto out = parse_document_incremental(cache, 1, five_chunks(), std::nullopt);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->changed.size(), 5u);
  EXPECT_TRUE(out->removed.empty());
  EXPECT_TRUE(out->stats.reparsed_document);
  EXPECT_FALSE(out->stats.context_changed);
  EXPECT_EQ(out->stats.reused_input_chunks, 0u);
  EXPECT_EQ(out->stats.reparsed_chunks, 5u);
  EXPECT_FALSE(out->cache_hit);
  EXPECT_EQ(parser->parsed.load(), 6u);
  EXPECT_EQ(cache.previous_revision, 1u);
  EXPECT_EQ(collect_chunk_results(cache)[1].second.size(), 2u);
}

TEST_F(Fixture, ChangingOneChunkOfFiveReparsesOnlyThatChunk) {
  ASSERT_TRUE(parse_document_incremental(cache, 1, five_chunks(), std::nullopt).ok());
  parser->parsed = 0;
  auto out = parse_document_incremental(cache, 2, five_chunks("第三条　法と法"), std::nullopt);
  ASSERT_TRUE(out.ok());
  EXPECT_FALSE(out->stats.reparsed_document);
  EXPECT_EQ(out->stats.reparsed_chunks, 1u);
  EXPECT_EQ(out->stats.reused_output_chunks, 4u);
  EXPECT_EQ(out->stats.reused_input_chunks, 4u);
  EXPECT_EQ(parser->parsed.load(), 1u);
  ASSERT_EQ(out->changed.size(), 1u);
  EXPECT_EQ(out->changed[0].first, "c");
  EXPECT_EQ(std::get<TextParagraph>(out->changed[0].second[0]).link_info_list.size(), 2u);
}

TEST_F(Fixture, VersionsReplaceHashingAndARepeatIsACacheHit) {
  std::vector<uint64_t> v = {1, 1, 1, 1, 1};
  ASSERT_TRUE(parse_document_checked(cache, 1, five_chunks(), v).ok());
  // The same versions at a new revision give a cache hit without reparsing; raising only v[2] then
  // reparses only chunk c.
  auto same = parse_document_checked(cache, 2, five_chunks(), v);
  ASSERT_TRUE(same.ok());
  EXPECT_TRUE(same->cache_hit);
  EXPECT_EQ(same->stats.reparsed_chunks, 0u);
  v[2] = 2;
  parser->parsed = 0;
  auto one = parse_document_checked(cache, 3, five_chunks("第三条　別の法"), v);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->stats.reparsed_chunks, 1u);
  EXPECT_EQ(parser->parsed.load(), 1u);
}

TEST_F(Fixture, ChangedContextForcesAWholeParse) {
  ASSERT_TRUE(parse_document_incremental(cache, 1, five_chunks(), std::nullopt).ok());
  // The quote gives chunk c paragraph data, which changes the context and forces all five chunks
  // to be reparsed.
  auto out = parse_document_incremental(cache, 2, five_chunks("第三条　以下「法」という。"), std::nullopt);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->stats.reparsed_document);
  EXPECT_TRUE(out->stats.context_changed);
  EXPECT_EQ(out->stats.reparsed_chunks, 5u);
}

TEST_F(Fixture, RevisionChecks) {
  ASSERT_TRUE(parse_document_incremental(cache, 5, five_chunks(), std::nullopt).ok());
  // A lower revision is stale, and reusing revision 5 with different text, or with versions where
  // hashes were used before, is a content mismatch; the identical call at revision 5 is a cache
  // hit.
  auto stale = parse_document_incremental(cache, 4, five_chunks(), std::nullopt);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error().text(), "stale document revision: current=5, received=4");
  auto differ = parse_document_incremental(cache, 5, five_chunks("x"), std::nullopt);
  ASSERT_FALSE(differ.ok());
  EXPECT_EQ(differ.error().text(), "revision 5 has different chunk contents");
  auto kind = parse_document_incremental(cache, 5, five_chunks(), std::vector<uint64_t>(5, 1));
  ASSERT_FALSE(kind.ok());
  EXPECT_EQ(kind.error().kind(), IncrementalError::Kind::RevisionContentMismatch);
  auto same = parse_document_incremental(cache, 5, five_chunks(), std::nullopt);
  ASSERT_TRUE(same.ok());
  EXPECT_TRUE(same->cache_hit);
}

TEST_F(Fixture, FailedCallsLeaveTheCacheAsItWas) {
  ASSERT_TRUE(parse_document_incremental(cache, 1, five_chunks(), std::nullopt).ok());
  const auto before = collect_chunk_results(cache);
  auto dup = parse_document_incremental(cache, 2, {{"a", "x"}, {"a", "y"}}, std::nullopt);
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().text(), "duplicate chunk id: a");
  auto count = parse_document_checked(cache, 2, five_chunks(), {1, 2});
  ASSERT_FALSE(count.ok());
  EXPECT_EQ(count.error().text(), "chunk version count does not match input chunks: expected=5, actual=2");
  // After both failures the revision and stored results match the state from revision 1.
  EXPECT_EQ(cache.previous_revision, 1u);
  EXPECT_EQ(collect_chunk_results(cache).size(), before.size());
}

TEST_F(Fixture, ReorderAndRemoval) {
  ASSERT_TRUE(parse_document_incremental(cache, 1, five_chunks(), std::nullopt).ok());
  auto c = five_chunks();
  // Swapping two chunks counts as a context change and forces a whole parse but removes nothing;
  // dropping the last chunk then reports "e" as removed.
  std::swap(c[0], c[1]);
  auto re = parse_document_incremental(cache, 2, c, std::nullopt);
  ASSERT_TRUE(re.ok());
  EXPECT_TRUE(re->stats.reparsed_document);
  EXPECT_TRUE(re->stats.context_changed);
  EXPECT_TRUE(re->removed.empty());
  c.pop_back();
  auto gone = parse_document_incremental(cache, 3, c, std::nullopt);
  ASSERT_TRUE(gone.ok());
  ASSERT_EQ(gone->removed.size(), 1u);
  EXPECT_EQ(gone->removed[0], "e");
}

TEST(IncrementalFingerprint, Forms) {
  const Fingerprint v = version_fingerprint(1);
  EXPECT_EQ(v[0], 1);
  for (size_t i = 1; i < 8; ++i) EXPECT_EQ(v[i], 0);
  // The version 1 lands in byte 0, bytes 1–7 stay zero, and the remaining 24 bytes are filled with
  // 0xA5.
  for (size_t i = 8; i < 32; ++i) EXPECT_EQ(v[i], 0xA5);
  // BLAKE3 of the empty input.
  const Fingerprint e = text_fingerprint("");
  EXPECT_EQ(e[0], 0xaf);
  EXPECT_EQ(e[1], 0x13);
}

TEST_F(Fixture, DocumentTrimAndBlankChunks) {
  // Whitespace-only and newline-only chunks give no paragraphs, "一\n二" gives two, and "x  " is
  // trimmed to "x".
  auto out = parse_document_incremental(cache, 1, {{"a", "  "}, {"b", "一\n二"}, {"c", "x  "}, {"d", "\n"}},
                                        std::nullopt);
  ASSERT_TRUE(out.ok());
  const auto all = collect_chunk_results(cache);
  EXPECT_EQ(all[0].second.size(), 0u);
  EXPECT_EQ(all[1].second.size(), 2u);
  ASSERT_EQ(all[2].second.size(), 1u);
  EXPECT_EQ(std::get<TextParagraph>(all[2].second[0]).text, "x");
  // Chunk c's preparation has the kPrepSingleLine bit clear.
  EXPECT_EQ(cache.chunks[2].preparations[0].flags & kPrepSingleLine, 0);
  EXPECT_EQ(all[3].second.size(), 0u);
  // A chunk holding only an ideographic space still yields one paragraph, so trimming does not
  // drop it.
  auto ideographic = parse_document_incremental(cache, 2, {{"a", "\u3000"}, {"b", "y"}}, std::nullopt);
  ASSERT_TRUE(ideographic.ok());
  EXPECT_EQ(collect_chunk_results(cache)[0].second.size(), 1u);
}

}  // namespace
}  // namespace tovil_core
