/*
 * Ranks and rescores retrieval hits. reciprocal_rank_fusion merges weighted result lists into one
 * score per chunk. The boost_hits_by_* functions scale or add to scores from query terms, source
 * title and recency, and caption or defined-term similarity, each re-sorting the hits, and
 * cap_hits_per_source limits hits per source. Similarity is Jaccard overlap of whitespace-free
 * character bigrams; CaptionIndex precomputes caption bigram postings so a query is compared only
 * with captions that share a bigram.
 */
#include "orvane_rag/scoring.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <tuple>

#include "kovo_regex/regex.h"
#include "kovo_unicode/utf.h"
#include "orvane_core/captions.h"
#include "orvane_core/text.h"

namespace orvane {
namespace {

using kovo::unicode::decode_utf8;
using kovo::unicode::is_white_space;

// Each list adds weight / (rank + 61) per hit: rank 0 with weight 1 adds about 0.0164, and rank 2
// adds about 0.0159.
constexpr int kRrfRankOffset = 60;
// Queries longer than this many characters, as counted by char_count, count as specific.
constexpr std::size_t kSpecificQueryChars = 49;

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(decode_utf8(text, pos));
  return out;
}

std::string encode(std::span<const char32_t> cps) {
  std::string out;
  for (char32_t c : cps) kovo::unicode::append_utf8(out, c);
  return out;
}

struct QueryRegexes {
  kovo::regex::Regex article;
  kovo::regex::Regex quote;
  kovo::regex::Regex urlish;
};

// The patterns are fixed texts, so a compile failure is a programming error
// caught by the tests; an unusable regex then simply never matches.
kovo::regex::Regex compile_or_never(std::string_view pattern) {
  auto compiled = kovo::regex::Regex::compile(pattern);
  if (compiled.ok()) return compiled.value();
  return kovo::regex::Regex::compile("(?!)").value();
}

const QueryRegexes& query_regexes() {
  static const QueryRegexes regexes{
      compile_or_never("第[0-9０-９一二三四五六七八九十百千]+条|Article\\s+[0-9IVXLCDM]+|Section\\s+[0-9]+|Sec\\.\\s*[0-9]+"),
      compile_or_never("\"[^\"]{2,}\"|「[^」]{2,}」|『[^』]{2,}』|“[^”]{2,}”"),
      compile_or_never("https?://|[\\w.+-]+@[\\w-]+\\.[\\w.-]+"),
  };
  return regexes;
}

bool is_ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return is_ascii_upper(c) || is_ascii_lower(c); }
bool is_ascii_word(char32_t c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }

// Removed before query bigrams are built, so these characters neither form bigrams nor keep their
// neighbours apart.
bool is_query_particle(char32_t c) {
  switch (c) {
    case U'?': case U'、': case U'。': case U'が': case U'で': case U'と': case U'に':
    case U'の': case U'は': case U'へ': case U'や': case U'を': case U'？':
      return true;
    default:
      return false;
  }
}

// Bigram overlap over union, from the two set sizes and the shared count.
float jaccard(std::size_t a, std::size_t b, std::size_t both) {
  // Callers keep the union nonzero: bigram_similarity returns early on an empty set, and
  // CaptionIndex visits only texts that share a bigram. Sets of 3 and 4 sharing 2 give 2 / 5 =
  // 0.4.
  return static_cast<float>(both) / static_cast<float>(a + b - both);
}

// Hiragana, katakana and the common CJK ideograph block; only pairs of these become Japanese
// bigram terms.
bool is_pair_char(char32_t c) {
  return (c >= 0x3041 && c <= 0x3093) || (c >= 0x30A1 && c <= 0x30F6) || (c >= 0x4E00 && c <= 0x9FA5);
}

}  // namespace

// Highest score first; the sort is stable, so ties keep their incoming order.
void sort_hits_by_score(std::vector<SearchHit>& hits) {
  std::stable_sort(hits.begin(), hits.end(),
                   [](const SearchHit& a, const SearchHit& b) { return a.score > b.score; });
}

std::vector<SearchHit> reciprocal_rank_fusion(std::span<const WeightedHits> lists, std::size_t limit) {
  // Per chunk: the first hit seen, the summed contributions, and how many times the chunk
  // appeared.
  struct Entry {
    SearchHit hit;
    float total = 0;
    std::size_t count = 0;
  };
  // Entries in order of first sight, so equal totals keep a stable order.
  std::vector<Entry> entries;
  std::unordered_map<Uuid, std::size_t, UuidHash> index;
  for (const WeightedHits& list : lists) {
    // Lists with zero, negative or NaN weight contribute nothing.
    if (!(list.weight > 0)) continue;
    std::size_t rank = 0;
    for (const SearchHit& hit : list.hits) {
      // Low-content chunks are skipped without using up a rank, so the next hit takes that rank.
      if (is_low_content_text(hit.chunk.text)) continue;
      auto [it, inserted] = index.try_emplace(hit.chunk.id, entries.size());
      if (inserted) entries.push_back({hit, 0, 0});
      Entry& entry = entries[it->second];
      // A chunk at rank 0 in a weight-1 list and at rank 2 in a weight-0.5 list totals 1/61 +
      // 0.5/63 ≈ 0.0243.
      entry.total += list.weight / static_cast<float>((rank + kRrfRankOffset) + 1);
      entry.count += 1;
      // A later list's vector score replaces an earlier one; hits without one leave it unchanged.
      if (hit.vector_score) entry.hit.vector_score = hit.vector_score;
      ++rank;
    }
  }
  std::vector<SearchHit> out;
  out.reserve(entries.size());
  for (Entry& entry : entries) {
    entry.hit.score = entry.total;
    // Marks chunks that appeared more than once over all the lists.
    if (entry.count > 1) entry.hit.both_hit = true;
    out.push_back(std::move(entry.hit));
  }
  sort_hits_by_score(out);
  if (out.size() > limit) out.resize(limit);
  return out;
}

// Any one of four signs marks the text as code, tested in order below.
bool looks_like_code(std::string_view text) {
  const std::vector<char32_t> cps = code_points(text);
  std::size_t caps_run = 0;
  std::size_t symbols = 0;
  for (char32_t c : cps) {
    // Counts consecutive uppercase letters or underscores, so "HTTP" or "A_B_" reaches 4.
    caps_run = (is_ascii_upper(c) || c == '_') ? caps_run + 1 : 0;
    if (caps_run >= 4) return true;
    // Symbols need not be adjacent: "f(x)" already has two.
    if (std::u32string_view(U"%();<=>{}").find(c) != std::u32string_view::npos && ++symbols >= 2) return true;
  }
  for (std::size_t i = 0; i < cps.size();) {
    if (!is_ascii_word(cps[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    bool underscore = false;
    while (j < cps.size() && is_ascii_word(cps[j])) underscore |= cps[j++] == '_';
    // An ASCII word of four or more characters containing an underscore, such as "foo_bar".
    if (underscore && j - i >= 4) return true;
    i = j;
  }
  for (std::size_t i = 0; i < cps.size();) {
    if (!is_ascii_letter(cps[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < cps.size() && is_ascii_letter(cps[j])) ++j;
    // A letter run of five or more that starts uppercase and has another uppercase from its third
    // letter on, such as "JavaScript".
    if (j - i >= 5 && is_ascii_upper(cps[i])) {
      for (std::size_t k = i + 2; k < j; ++k)
        if (is_ascii_upper(cps[k])) return true;
    }
    i = j;
  }
  return false;
}

bool is_specific_query(std::string_view query) {
  const QueryRegexes& re = query_regexes();
  // Any one of these makes the query specific: an article or section reference, a quoted phrase of
  // two or more characters, a URL scheme or e-mail-like text, or code.
  if (re.article.search(query) || re.quote.search(query) || re.urlish.search(query)) return true;
  if (looks_like_code(query)) return true;
  return char_count(query) > kSpecificQueryChars;
}

float adaptive_hybrid_alpha(float base, std::string_view query) {
  const std::vector<char32_t> cps = code_points(query);
  // Under four code points the query is too short to judge, and base is returned unchanged.
  if (cps.size() < 4) return base;
  std::size_t total = 0, kana = 0, dense = 0;
  for (char32_t c : cps) {
    if (is_white_space(c)) continue;
    ++total;
    if (c >= 0x3040 && c <= 0x30FF) ++kana;
    if ((c >= 0x4E00 && c <= 0x9FFF) || is_ascii_letter(c) || is_ascii_digit(c) || (c >= 0xFF10 && c <= 0xFF19))
      ++dense;
  }
  if (total == 0) return base;
  const float t = static_cast<float>(total);
  // d is the kana share minus the share of ideographs, ASCII letters and digits among non-space
  // characters, so alpha moves by up to 0.2 and stays within [0.05, 0.95]. For base 0.5, an
  // all-kana query gives 0.7 and "ABC漢字" gives 0.3.
  const float d = std::clamp(static_cast<float>(kana) / t - static_cast<float>(dense) / t, -1.0f, 1.0f);
  return std::clamp(base + 0.2f * d, 0.05f, 0.95f);
}

// Gives sorted, unique terms from two sources. One is lowercased ASCII word runs of two or more
// characters that are not all underscores. The other is bigrams of adjacent kana or ideographs
// left after whitespace and particles are removed.
std::vector<std::string> extract_query_terms(std::string_view query) {
  const std::vector<char32_t> cps = code_points(query);
  std::vector<std::string> terms;
  for (std::size_t i = 0; i < cps.size();) {
    if (!is_ascii_word(cps[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    bool alnum = false;
    while (j < cps.size() && is_ascii_word(cps[j])) alnum |= cps[j++] != '_';
    if (j - i >= 2 && alnum) terms.push_back(kovo::unicode::to_ascii_lower(encode({cps.data() + i, j - i})));
    i = j;
  }
  std::vector<char32_t> kept;
  // Dropping particles joins their neighbours: "契約の解除" yields 契約, 約解 and 解除.
  for (char32_t c : cps)
    if (!is_white_space(c) && !is_query_particle(c)) kept.push_back(c);
  for (std::size_t i = 0; i + 1 < kept.size(); ++i)
    if (is_pair_char(kept[i]) && is_pair_char(kept[i + 1])) terms.push_back(encode({kept.data() + i, 2}));
  std::sort(terms.begin(), terms.end());
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  return terms;
}

// Bigrams of adjacent code points once whitespace is removed, so "a b c" gives ab and bc.
std::set<std::string> char_bigrams(std::string_view text) {
  std::vector<char32_t> kept;
  for (char32_t c : code_points(text))
    if (!is_white_space(c)) kept.push_back(c);
  std::set<std::string> out;
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) out.insert(encode({kept.data() + i, 2}));
  return out;
}

float query_text_similarity(std::string_view a, std::string_view b) { return bigram_similarity(char_bigrams(a), b); }

float bigram_similarity(const std::set<std::string>& sa, std::string_view b) {
  const std::set<std::string> sb = char_bigrams(b);
  // A text with fewer than two non-space characters has no bigrams and scores 0.
  if (sa.empty() || sb.empty()) return 0;
  // The shared count is the same from either side; the smaller set is walked.
  const auto& [small, large] = sa.size() <= sb.size() ? std::tie(sa, sb) : std::tie(sb, sa);
  std::size_t both = 0;
  for (const std::string& g : small) both += large.count(g);
  return jaccard(sa.size(), sb.size(), both);
}

float max_caption_similarity(std::string_view text, std::span<const ChunkIdText> captions) {
  // Builds a throwaway index with no weights; max_similarity does not use weights.
  return CaptionIndex(captions, {}).max_similarity(text);
}

// Scores each distinct caption text by how rare it is among the rows: w = log((n+1)/(count+1)) /
// log((n+1)/2), clamped to [0, 1]. With 3 rows, a text seen once gets 1, twice about 0.415, and
// three times 0.
CaptionWeights caption_weights(std::span<const ChunkIdText> captions) {
  CaptionWeights out;
  if (captions.empty()) return out;
  std::unordered_map<std::string, std::size_t> df;
  for (const ChunkIdText& row : captions) ++df[row.text];
  const float n = static_cast<float>(captions.size());
  // The floor keeps the divisor nonzero when n is 1.
  const float denom = std::max(std::log(0.5f * (n + 1.0f)), 0.000001f);
  for (const auto& [text, count] : df) {
    const float w = std::log((n + 1.0f) / (static_cast<float>(count) + 1.0f)) / denom;
    out.emplace(text, std::clamp(w, 0.0f, 1.0f));
  }
  return out;
}

// Identical caption texts share one Text holding their weight, bigram count and the row indices
// that carry them. postings_ maps each bigram id to the texts containing it, and row_ids_ maps a
// row index back to its chunk id.
CaptionIndex::CaptionIndex(std::span<const ChunkIdText> rows, const CaptionWeights& weights) {
  row_ids_.reserve(rows.size());
  std::unordered_map<std::string_view, std::uint32_t> text_ids;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const ChunkIdText& row = rows[r];
    row_ids_.push_back(row.chunk_id);
    auto [it, inserted] = text_ids.try_emplace(row.text, static_cast<std::uint32_t>(texts_.size()));
    if (inserted) {
      Text text;
      // Texts absent from weights keep Text's default weight.
      if (auto w = weights.find(row.text); w != weights.end()) text.weight = w->second;
      const std::set<std::string> grams = char_bigrams(row.text);
      text.bigrams = grams.size();
      for (const std::string& g : grams) {
        auto [gram, fresh] = bigram_ids_.try_emplace(g, static_cast<std::uint32_t>(postings_.size()));
        // Each new bigram gets the next postings slot; since grams is a set, a text is listed once
        // per bigram.
        if (fresh) postings_.emplace_back();
        postings_[gram->second].push_back(it->second);
      }
      texts_.push_back(std::move(text));
    }
    texts_[it->second].rows.push_back(static_cast<std::uint32_t>(r));
  }
}

// Counts shared bigrams per text through the postings and calls visit once for each text sharing
// at least one; texts sharing none are never visited. Returns the query's bigram count.
template <typename Visit>
std::size_t CaptionIndex::for_each_shared(std::string_view query, Visit&& visit) const {
  const std::set<std::string> grams = char_bigrams(query);
  std::unordered_map<std::uint32_t, std::size_t> shared;
  for (const std::string& g : grams) {
    auto it = bigram_ids_.find(g);
    if (it == bigram_ids_.end()) continue;
    for (std::uint32_t text : postings_[it->second]) ++shared[text];
  }
  for (const auto& [text, both] : shared) visit(texts_[text], both, grams.size());
  return grams.size();
}

namespace {
// Texts absent from weights count fully, at 1.0.
float weight_of(const CaptionWeights& weights, std::string_view text) {
  auto it = weights.find(std::string(text));
  return it == weights.end() ? 1.0f : it->second;
}
}  // namespace

std::vector<CaptionIndex::Match> CaptionIndex::matches(std::string_view query, float min_score) const {
  std::vector<Match> out;
  for_each_shared(query, [&](const Text& text, std::size_t both, std::size_t query_bigrams) {
    // Jaccard scaled by the caption weight; every row carrying the text gets the same score.
    const float s = jaccard(query_bigrams, text.bigrams, both) * text.weight;
    if (s >= min_score)
      for (std::uint32_t row : text.rows) out.push_back({row, s});
  });
  std::sort(out.begin(), out.end(),
            [](const Match& a, const Match& b) { return a.score != b.score ? a.score > b.score : a.row < b.row; });
  return out;
}

float CaptionIndex::max_similarity(std::string_view text) const {
  float best = 0;
  // Unweighted; stays 0 when no caption shares a bigram.
  for_each_shared(text, [&](const Text& row_text, std::size_t both, std::size_t query_bigrams) {
    best = std::max(best, jaccard(query_bigrams, row_text.bigrams, both));
  });
  return best;
}

std::unordered_map<Uuid, float, UuidHash> caption_boost_scores(std::string_view query,
                                                              std::span<const SearchHit> hits,
                                                              std::span<const ChunkIdText> rows,
                                                              const CaptionWeights& weights, std::size_t top,
                                                              float weight) {
  return caption_boost_scores(query, hits, CaptionIndex(rows, weights), top, weight);
}

std::unordered_map<Uuid, float, UuidHash> caption_boost_scores(std::string_view query,
                                                              std::span<const SearchHit> hits,
                                                              const CaptionIndex& index, std::size_t top,
                                                              float weight) {
  // Starts from each hit's score, then adds weight × match score for the first top caption matches
  // scoring at least 0.1. A matching chunk that is not among hits gets an entry holding only its
  // boost.
  std::unordered_map<Uuid, float, UuidHash> scores;
  for (const SearchHit& hit : hits) scores[hit.chunk.id] = hit.score;
  const std::vector<CaptionIndex::Match> kept = index.matches(query, 0.1f);
  for (std::size_t i = 0; i < kept.size() && i < top; ++i) scores[index.row_id(kept[i].row)] += kept[i].score * weight;
  return scores;
}

// Multiplies each score by 1 + weight × (terms found / terms): with 2 of 4 terms found and weight
// 0.4, a score grows by 20%. Terms are matched as substrings of the lowercased chunk text.
void boost_hits_by_query_terms(std::string_view query, std::vector<SearchHit>& hits, float weight) {
  if (hits.empty() || !(weight > 0)) return;
  const std::vector<std::string> terms = extract_query_terms(query);
  if (terms.empty()) return;
  const float n = static_cast<float>(terms.size());
  for (SearchHit& hit : hits) {
    const std::string lower = to_lower_full(hit.chunk.text);
    std::size_t m = 0;
    for (const std::string& term : terms) m += lower.find(term) != std::string::npos;
    hit.score = ((static_cast<float>(m) / n) * weight + 1.0f) * hit.score;
  }
  sort_hits_by_score(hits);
}

void boost_hits_by_source_info(std::string_view query, std::vector<SearchHit>& hits, const SourceInfo& info,
                               std::int64_t now_ms, bool title, bool recency) {
  // Seven days and thirty days in milliseconds.
  constexpr std::int64_t kWeekMs = 604'800'000;
  constexpr std::int64_t kMonthMs = 2'592'000'000;
  if (hits.empty() || (!title && !recency)) return;
  const std::vector<std::string> terms = extract_query_terms(query);
  const std::string q = to_lower_full(query);
  const std::size_t c = char_count(query);
  for (SearchHit& hit : hits) {
    const auto found = info.lookup(hit.chunk.source_id);
    if (!found) continue;
    float x = 0;
    if (title) {
      const std::string lower_title = to_lower_full(found->first);
      bool match = false;
      for (const std::string& term : terms) match |= !term.empty() && lower_title.find(term) != std::string::npos;
      // If no term matches, the whole lowercased query may still match the title, but only when it
      // is longer than two characters.
      if (!match && c > 2 && lower_title.find(q) != std::string::npos) match = true;
      x = match ? 0.15f : 0.0f;
    }
    // A timestamp of zero or less earns no recency bonus.
    if (recency && found->second > 0) {
      const std::int64_t age = now_ms - found->second;
      if (age < kWeekMs) {
        x += 0.1f;
      } else if (age < kMonthMs) {
        x += 0.05f;
      }
    }
    // Bonuses add up before scaling: a title match on a source three days old multiplies the score
    // by 1.25.
    if (x > 0) hit.score = (x + 1.0f) * hit.score;
  }
  sort_hits_by_score(hits);
}

// Adds to the score rather than multiplying it. The boost is the larger of two parts: label
// similarity scaled by weight and the label's caption weight, or the best defined-term similarity
// scaled by weight. Each part counts only at a similarity of 0.1 or more.
void boost_hits_by_captions(std::string_view query, std::vector<SearchHit>& hits, float weight,
                            const CaptionWeights& weights) {
  if (hits.empty() || !(weight > 0)) return;
  const std::set<std::string> query_bigrams = char_bigrams(query);
  for (SearchHit& hit : hits) {
    std::optional<std::string_view> label = leading_caption(hit.chunk.text);
    // A leading caption is preferred; the article label is used only when there is no caption.
    if (!label) label = leading_article_label(hit.chunk.text);
    float m = 0, w = 1;
    if (label) {
      m = bigram_similarity(query_bigrams, *label);
      w = weight_of(weights, *label);
    }
    float b = 0;
    for (std::string_view term : extract_defined_terms(hit.chunk.text))
      b = std::max(b, bigram_similarity(query_bigrams, term));
    const float from_label = m >= 0.1f ? (weight * m) * w : 0.0f;
    const float from_term = b >= 0.1f ? weight * b : 0.0f;
    // With weight 0.3, a label similarity of 0.5 and caption weight 0.8 give 0.12, and a term
    // similarity of 0.2 gives 0.06, so 0.12 is added.
    hit.score += std::max(from_label, from_term);
  }
  sort_hits_by_score(hits);
}

// Keeps the first limit hits of each source in their current order and drops the rest; limit 0
// leaves hits unchanged.
void cap_hits_per_source(std::vector<SearchHit>& hits, std::size_t limit) {
  if (limit == 0 || hits.empty()) return;
  std::unordered_map<Uuid, std::size_t, UuidHash> counts;
  std::vector<SearchHit> kept;
  kept.reserve(hits.size());
  for (SearchHit& hit : hits) {
    std::size_t& n = counts[hit.chunk.source_id];
    if (n >= limit) continue;
    ++n;
    kept.push_back(std::move(hit));
  }
  hits = std::move(kept);
}

}  // namespace orvane
