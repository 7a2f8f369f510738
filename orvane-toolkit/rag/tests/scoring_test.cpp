/*
 * Unit tests for the scoring helpers: reciprocal rank fusion, query analysis, bigram similarity,
 * caption weights and the caption index, the hit boosts and the per-source cap. Hits get ids that
 * differ only in the last byte, with source ids offset by 100, and the long kBody text keeps them
 * clear of fusion's thin-text skip.
 */
#include "orvane_rag/scoring.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane {
namespace {

// Only the last byte is set; the rest of the id stays as default-constructed.
Uuid id_of(std::uint8_t n) {
  Uuid id;
  id.bytes[15] = n;
  return id;
}

SearchHit hit(std::uint8_t chunk, std::uint8_t source, std::string text, float score = 1.0f,
              std::optional<float> vector_score = std::nullopt) {
  SearchHit h;
  h.chunk.id = id_of(chunk);
  h.chunk.source_id = id_of(static_cast<std::uint8_t>(100 + source));
  h.chunk.text = std::move(text);
  h.score = score;
  h.vector_score = vector_score;
  // A hit without a vector score is marked a keyword hit, so each helper-built hit is either
  // vector-only or keyword-only.
  h.keyword_hit = !vector_score.has_value();
  return h;
}

const std::string kBody = "本契約は、甲乙間の業務委託に関する基本的な事項を定めるものとする。";

TEST(Fusion, WeightsRanksAndKinds) {
  std::vector<WeightedHits> lists{
      {{hit(1, 1, kBody + "一", 0.9f, 0.9f), hit(2, 1, kBody + "二", 0.8f, 0.8f)}, 0.5f},
      {{hit(2, 1, kBody + "二"), hit(3, 2, kBody + "三")}, 0.5f},
  };
  auto fused = reciprocal_rank_fusion(lists, 10);
  ASSERT_EQ(fused.size(), 3u);
  // Each list adds weight / (60 + rank), with ranks counted from 1. Chunk 2 is second in the
  // vector list and first in the keyword list, so it gets 0.5/62 + 0.5/61.
  EXPECT_EQ(fused[0].chunk.id, id_of(2));  // 0.5/61 + 0.5/62 beats 0.5/61
  EXPECT_FLOAT_EQ(fused[0].score, 0.5f / 62 + 0.5f / 61);
  EXPECT_EQ(match_kind(fused[0]), MatchKind::Both);
  EXPECT_EQ(fused[0].vector_score, 0.8f);
  EXPECT_EQ(match_kind(fused[1]), MatchKind::Vector);
  EXPECT_EQ(match_kind(fused[2]), MatchKind::Keyword);

  // Keyword list first: the vector score still survives.
  std::vector<WeightedHits> reversed{lists[1], lists[0]};
  // The vector score is carried over whichever list is fused first.
  auto again = reciprocal_rank_fusion(reversed, 10);
  EXPECT_EQ(again[0].vector_score, 0.8f);
  EXPECT_TRUE(reciprocal_rank_fusion(lists, 0).empty());
}

TEST(Fusion, ZeroWeightLowContentAndRepeats) {
  std::vector<WeightedHits> lists{{{hit(1, 1, kBody)}, 0.0f}, {{hit(2, 1, kBody + "x")}, -1.0f}};
  // Lists with zero or negative weight contribute nothing.
  EXPECT_TRUE(reciprocal_rank_fusion(lists, 10).empty());
  // A thin first hit gives its rank to the next one.
  std::vector<WeightedHits> thin{{{hit(1, 1, "……"), hit(2, 1, kBody)}, 1.0f}};
  auto fused = reciprocal_rank_fusion(thin, 10);
  ASSERT_EQ(fused.size(), 1u);
  // The thin hit is skipped, so the body hit takes rank 1 and scores 1/61.
  EXPECT_FLOAT_EQ(fused[0].score, 1.0f / 61);
  // Listed twice in one list: counted twice and both.
  std::vector<WeightedHits> twice{{{hit(1, 1, kBody), hit(1, 1, kBody)}, 1.0f}};
  auto doubled = reciprocal_rank_fusion(twice, 10);
  ASSERT_EQ(doubled.size(), 1u);
  EXPECT_EQ(match_kind(doubled[0]), MatchKind::Both);
  EXPECT_FLOAT_EQ(doubled[0].score, 1.0f / 61 + 1.0f / 62);
}

TEST(QueryAnalysis, SpecificQueries) {
  struct Case {
    const char* query;
    bool specific;
  } cases[] = {
      {"第3条の解除", true}, {"第十条", true}, {"Sec.5", true}, {"Article 12", true},
      {"「解除」とは", true}, {"\"ab\"", true}, {"https://example.com を見て", true},
      {"連絡先 a.b@example.co.jp", true}, {"JSON の形式", true}, {"article 5", false},
      {"契約の解除", false}, {"「解」", false},
      {"あいうえおあいうえおあいうえおあいうえおあいうえおあいうえおあいうえおあいうえおあいうえおあいうえお", true},
  };
  // Article numbers, capitalised section markers, quoted terms of two or more characters, URLs,
  // mail addresses, code-like words and very long queries are specific; a one-character quote is
  // not.
  for (const Case& c : cases) EXPECT_EQ(is_specific_query(c.query), c.specific) << c.query;
}

TEST(QueryAnalysis, LooksLikeCode) {
  struct Case {
    const char* text;
    bool code;
  } cases[] = {{"JSON", true}, {"NDA", false}, {"f(x)", true}, {"a_b", false}, {"a_bc", true},
               {"McDonald", true}, {"ABcde", false}, {"iPhone", false}, {"普通の文", false}};
  for (const Case& c : cases) EXPECT_EQ(looks_like_code(c.text), c.code) << c.text;
}

TEST(QueryAnalysis, AdaptiveAlpha) {
  // Alpha outside 0..1 and blank queries pass through unchanged. Kana-only text adds 0.2 and
  // kanji-only text subtracts 0.2, with the result kept within 0.05..0.95, so 0.9 becomes 0.95 and
  // 0.0 becomes 0.05.
  EXPECT_FLOAT_EQ(adaptive_hybrid_alpha(1.5f, "あいう"), 1.5f);
  EXPECT_FLOAT_EQ(adaptive_hybrid_alpha(0.5f, "    "), 0.5f);
  EXPECT_FLOAT_EQ(adaptive_hybrid_alpha(0.5f, "ひらがなだけ"), 0.7f);
  EXPECT_FLOAT_EQ(adaptive_hybrid_alpha(0.9f, "ひらがなだけ"), 0.95f);
  EXPECT_FLOAT_EQ(adaptive_hybrid_alpha(0.5f, "契約解除"), 0.3f);
  EXPECT_FLOAT_EQ(adaptive_hybrid_alpha(0.0f, "契約解除"), 0.05f);
}

TEST(QueryAnalysis, QueryTerms) {
  // ASCII words are lowercased and listed first, then character bigrams; spaces are removed before
  // pairing, which is why "約解" appears.
  EXPECT_EQ(extract_query_terms("APIの契約解除とNDA"),
            (std::vector<std::string>{"api", "nda", "契約", "約解", "解除"}));
  EXPECT_TRUE(extract_query_terms("x").empty());
  EXPECT_EQ(extract_query_terms("ですか"), (std::vector<std::string>{"すか"}));
  EXPECT_EQ(extract_query_terms("契約 解除"), (std::vector<std::string>{"契約", "約解", "解除"}));
}

TEST(Similarity, BigramsAndJaccard) {
  EXPECT_EQ(char_bigrams("契 約解除"), (std::set<std::string>{"契約", "約解", "解除"}));
  EXPECT_FLOAT_EQ(query_text_similarity("契", "契約"), 0.0f);
  EXPECT_FLOAT_EQ(query_text_similarity("契約解除", "契約解除"), 1.0f);
  // Jaccard over bigram sets: {契約, 約解, 解除} and {契約, 約締, 締結} share 1 of 5, giving 0.2; a single
  // character has no bigrams and scores 0.
  EXPECT_FLOAT_EQ(query_text_similarity("契約解除", "契約締結"), 1.0f / 5);
  std::vector<ChunkIdText> rows{{id_of(1), "目的"}, {id_of(2), "契約の解除"}};
  EXPECT_FLOAT_EQ(max_caption_similarity("契約の解除", rows), 1.0f);
  EXPECT_FLOAT_EQ(max_caption_similarity("契約の解除", {}), 0.0f);
}

TEST(Captions, Weights) {
  std::vector<ChunkIdText> one{{id_of(1), "目的"}};
  EXPECT_FLOAT_EQ(caption_weights(one).at("目的"), 0.0f);
  std::vector<ChunkIdText> rows{{id_of(1), "目的"}, {id_of(2), "定義"}, {id_of(3), "定義"}};
  auto w = caption_weights(rows);
  // The expected values fit ln((N+1)/(df+1)) / ln((N+1)/2) for N rows, df of them sharing the
  // caption. With three rows, 目的 gives ln2/ln2 = 1 and 定義 gives ln(4/3)/ln2; a lone row is
  // expected to weigh 0.
  EXPECT_FLOAT_EQ(w.at("目的"), 1.0f);
  EXPECT_NEAR(w.at("定義"), std::log(4.0f / 3.0f) / std::log(2.0f), 1e-6);
  EXPECT_TRUE(caption_weights({}).empty());
}

TEST(Captions, BoostScoresAddAndInsert) {
  std::vector<SearchHit> hits{hit(1, 1, kBody, 0.5f)};
  std::vector<ChunkIdText> rows{{id_of(1), "契約の解除"}, {id_of(9), "契約の解除等"}, {id_of(7), "無関係"}};
  auto scores = caption_boost_scores("契約の解除", hits, rows, {}, 8, 1.5f);
  EXPECT_FLOAT_EQ(scores.at(id_of(1)), 0.5f + 1.5f);
  // Row 9 is not among the hits and gets weight times similarity alone; its caption shares 4 of 5
  // bigrams with the query, so 0.8 * 1.5.
  EXPECT_FLOAT_EQ(scores.at(id_of(9)), 0.8f * 1.5f);
  EXPECT_FALSE(scores.contains(id_of(7)));
  auto top1 = caption_boost_scores("契約の解除", hits, rows, {}, 1, 1.5f);
  // With top = 1 only the best-matching row survives.
  EXPECT_FALSE(top1.contains(id_of(9)));
}

// The index must rank exactly as scoring every row one by one: repeated
// captions (lower weight), equal scores (row order), rows sharing no bigram,
// and the top cut falling between equal scores.
TEST(Captions, IndexRanksAsEveryRowScoredInTurn) {
  std::vector<ChunkIdText> rows{{id_of(1), "契約の解除"}, {id_of(2), "契約の解除"}, {id_of(3), "解除の効果"},
                                {id_of(4), "契約の解除等"}, {id_of(5), "目的"},      {id_of(6), "解除の効果"},
                                {id_of(7), "解除"},       {id_of(8), ""}};
  const CaptionWeights weights = caption_weights(rows);
  const CaptionIndex index(rows, weights);
  for (const std::string query : {"契約の解除", "解除の効果について", "目的", "無関係", "", "解 除"}) {
    std::vector<std::pair<std::size_t, float>> expected;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      auto w = weights.find(rows[r].text);
      const float s = query_text_similarity(query, rows[r].text) * (w == weights.end() ? 1.0f : w->second);
      if (s >= 0.1f) expected.emplace_back(r, s);
    }
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    const auto got = index.matches(query, 0.1f);
    ASSERT_EQ(got.size(), expected.size()) << query;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].row, expected[i].first) << query << " #" << i;
      EXPECT_EQ(got[i].score, expected[i].second) << query << " #" << i;
    }
    float best = 0;
    for (const ChunkIdText& row : rows) best = std::max(best, query_text_similarity(query, row.text));
    // max_similarity is compared with the unweighted similarity, while matches applies the
    // weights.
    EXPECT_EQ(index.max_similarity(query), best) << query;
  }
  // Equal scores keep row order, so the top 1 of two equal rows is the first.
  const auto effect = index.matches("解除の効果", 0.1f);
  ASSERT_GE(effect.size(), 2u);
  // Rows 2 and 5 carry the same caption and score equally, so row order decides.
  EXPECT_EQ(effect[0].row, 2u);
  EXPECT_EQ(effect[1].row, 5u);
  std::vector<SearchHit> none;
  const auto top1 = caption_boost_scores("解除の効果", none, index, 1, 1.0f);
  EXPECT_TRUE(top1.contains(id_of(3)));
  EXPECT_FALSE(top1.contains(id_of(6)));
  EXPECT_TRUE(CaptionIndex({}, {}).matches("契約", 0.1f).empty());
}

TEST(Boosts, QueryTermsSourceInfoCaptionsAndCap) {
  std::vector<SearchHit> hits{hit(1, 1, "関係のない本文です。", 1.0f), hit(2, 2, "契約の解除について定める。", 1.0f)};
  boost_hits_by_query_terms("x", hits, 0.5f);
  EXPECT_EQ(hits[0].chunk.id, id_of(1));  // no terms: untouched
  boost_hits_by_query_terms("契約解除", hits, 0.0f);
  EXPECT_EQ(hits[0].chunk.id, id_of(1));
  boost_hits_by_query_terms("契約解除", hits, 0.5f);
  EXPECT_EQ(hits[0].chunk.id, id_of(2));
  // Chunk 2 contains two of the query's three terms (契約 and 解除, not 約解), so its score is 1 * (1 +
  // 0.5 * 2/3) and it moves first.
  EXPECT_FLOAT_EQ(hits[0].score, (2.0f / 3 * 0.5f + 1) * 1.0f);

  struct Info : SourceInfo {
    std::optional<std::pair<std::string, std::int64_t>> lookup(const Uuid& id) const override {
      if (id == id_of(101)) return std::make_pair(std::string("契約書"), std::int64_t{2'000'000'000'000});
      if (id == id_of(102)) return std::make_pair(std::string("その他"), std::int64_t{0});
      return std::nullopt;
    }
  } info;
  std::vector<SearchHit> s{hit(2, 2, kBody, 1.0f), hit(1, 1, kBody, 1.0f)};
  boost_hits_by_source_info("契約", s, info, 1'000'000'000'000, true, true);  // future time: recent
  EXPECT_EQ(s[0].chunk.id, id_of(1));
  // Source 101's title contains the query, and its timestamp lies after now, so its hit reaches
  // 1.25; source 102 gains nothing.
  EXPECT_FLOAT_EQ(s[0].score, 1.25f);
  EXPECT_FLOAT_EQ(s[1].score, 1.0f);

  std::vector<SearchHit> c{hit(1, 1, kBody, 0.1f), hit(2, 2, "(契約の解除)\n第十条　甲は解除できる。", 0.1f)};
  boost_hits_by_captions("契約の解除", c, 1.0f, {});
  EXPECT_EQ(c[0].chunk.id, id_of(2));
  // The parenthesised first line matches the query, adding the full weight 1.0 to the 0.1 score.
  EXPECT_FLOAT_EQ(c[0].score, 1.1f);

  std::vector<SearchHit> capped{hit(1, 1, kBody), hit(2, 1, kBody), hit(3, 2, kBody), hit(4, 1, kBody)};
  // A cap of 0 means no cap.
  cap_hits_per_source(capped, 0);
  EXPECT_EQ(capped.size(), 4u);
  cap_hits_per_source(capped, 2);
  // The third hit from source 1 is dropped and the survivors keep their order, so source 2's hit
  // is now third.
  ASSERT_EQ(capped.size(), 3u);
  EXPECT_EQ(capped[2].chunk.id, id_of(3));
  cap_hits_per_source(capped, 1);
  EXPECT_EQ(capped.size(), 2u);
}

}  // namespace
}  // namespace orvane
