/*
 * Keeps every chunk in memory in three parallel vectors (chunks_, vectors_, notebooks_), where
 * index i of each describes one stored chunk, all guarded by the reader–writer mutex mu_. Writes
 * (upsert, and the deletions through remove_where) take it exclusively; every query takes it
 * shared. Queries scan all entries in storage order and filter each index through in_scope. They
 * then rank what passes by cosine similarity (vector search), test it as a case-folded substring
 * (keyword search), or group it by source in first-seen order (browsing). Storage order is
 * insertion order until a deletion moves the last entry into the freed slot, so position-ordered
 * results can change after a delete.
 */
#include "orvane_store_memory/memory_store.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "kovo_unicode/utf.h"
#include "orvane_core/captions.h"
#include "orvane_core/text.h"

namespace orvane {

Status MemoryStore::upsert(const Uuid& notebook_id, std::span<const Chunk> chunks,
                           std::span<const Embedding> embeddings) {
  // The check runs before the lock is taken, so a mismatched call changes nothing. No ids are
  // compared, so upserting the same chunk twice stores two copies, as
  // UpsertAppendsAndRefusesUnequalLists checks.
  if (chunks.size() != embeddings.size()) return CoreError::store("chunks/embeddings length mismatch");
  std::unique_lock lock(mu_);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    chunks_.push_back(chunks[i]);
    vectors_.push_back(embeddings[i]);
    notebooks_.push_back(notebook_id);
  }
  return ok_status();
}

Result<std::vector<SearchHit>> MemoryStore::vector_search(const SearchScope& scope, std::span<const float> query,
                                                          std::size_t k) {
  std::shared_lock lock(mu_);
  std::vector<std::pair<float, std::size_t>> scored;
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    if (!in_scope(i, scope)) continue;
    const Embedding& v = vectors_[i];
    // Vectors of different lengths are compared over their common prefix only: a stored {1}
    // against the query {1, 0} gives dot 1, qq 1 and vv 1, so the score is 1.
    const std::size_t m = std::min(v.size(), query.size());
    float dot = 0, qq = 0, vv = 0;
    for (std::size_t j = 0; j < m; ++j) {
      dot += query[j] * v[j];
      qq += query[j] * query[j];
      vv += v[j] * v[j];
    }
    // An empty or all-zero vector on either side scores 0 rather than dividing by zero.
    const float score = (qq == 0 || vv == 0) ? 0.0f : dot / (std::sqrt(qq) * std::sqrt(vv));
    scored.emplace_back(score, i);
  }
  // The descending sort is stable, so equal scores keep storage order; with an all-zero query
  // every score is 0 and the first stored chunk comes first.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<SearchHit> hits;
  for (std::size_t n = 0; n < scored.size() && n < k; ++n)
    hits.push_back({chunks_[scored[n].second], scored[n].first, scored[n].first, false});
  return hits;
}

Result<std::vector<SearchHit>> MemoryStore::keyword_search(const SearchScope& scope, std::string_view query,
                                                           std::size_t k) {
  // The query is folded once, outside the lock, but every chunk's text is folded again on each
  // query. An empty needle matches every chunk, because find of an empty string returns 0.
  const std::string needle = to_lower_full(query);
  std::shared_lock lock(mu_);
  std::vector<SearchHit> hits;
  // The scan stops once k hits are found, so hits come in storage order, each with score 1 and no
  // vector score; k = 0 returns nothing.
  for (std::size_t i = 0; i < chunks_.size() && hits.size() < k; ++i) {
    if (!in_scope(i, scope)) continue;
    if (to_lower_full(chunks_[i].text).find(needle) == std::string::npos) continue;
    hits.push_back({chunks_[i], 1.0f, std::nullopt, true});
  }
  return hits;
}

template <class Pred>
std::size_t MemoryStore::remove_where(Pred pred) {
  std::unique_lock lock(mu_);
  std::size_t removed = 0;
  // Each removal shortens the loop bound, and the survivors' order changes: deleting A from A, B,
  // C leaves C, B.
  for (std::size_t i = 0; i < chunks_.size();) {
    if (!pred(i)) {
      ++i;
      continue;
    }
    // Swap-remove: the last entry takes the place, and the same slot is
    // examined again.
    chunks_[i] = std::move(chunks_.back());
    vectors_[i] = std::move(vectors_.back());
    notebooks_[i] = notebooks_.back();
    chunks_.pop_back();
    vectors_.pop_back();
    notebooks_.pop_back();
    ++removed;
  }
  return removed;
}

Result<std::size_t> MemoryStore::delete_source(const Uuid& source_id) {
  return remove_where([&](std::size_t i) { return chunks_[i].source_id == source_id; });
}

Result<std::size_t> MemoryStore::delete_notebook(const Uuid& notebook_id) {
  return remove_where([&](std::size_t i) { return notebooks_[i] == notebook_id; });
}

Result<std::size_t> MemoryStore::count_source_chunks(const Uuid& source_id) {
  std::shared_lock lock(mu_);
  return static_cast<std::size_t>(
      std::count_if(chunks_.begin(), chunks_.end(), [&](const Chunk& c) { return c.source_id == source_id; }));
}

Result<std::vector<std::string>> MemoryStore::source_text(const Uuid& source_id) {
  std::shared_lock lock(mu_);
  std::vector<const Chunk*> rows;
  for (const Chunk& c : chunks_)
    if (c.source_id == source_id) rows.push_back(&c);
  // Chunks are ordered by ord; equal ords keep storage order.
  std::stable_sort(rows.begin(), rows.end(), [](const Chunk* a, const Chunk* b) { return a->ord < b->ord; });
  std::vector<std::string> out;
  for (const Chunk* c : rows) out.push_back(c->text);
  return out;
}

Result<std::vector<OrdText>> MemoryStore::neighbours(const Uuid& source_id, std::uint32_t ord, std::uint32_t radius) {
  // The window is clamped instead of wrapping: ord 2 with radius 5 gives low 0, and ord UINT32_MAX
  // - 1 with radius 5 gives high UINT32_MAX.
  const std::uint32_t low = radius > ord ? 0 : ord - radius;
  const std::uint32_t high = radius > UINT32_MAX - ord ? UINT32_MAX : ord + radius;
  std::shared_lock lock(mu_);
  std::vector<OrdText> out;
  for (const Chunk& c : chunks_)
    if (c.source_id == source_id && c.ord >= low && c.ord <= high) out.push_back({c.ord, c.text});
  std::stable_sort(out.begin(), out.end(), [](const OrdText& a, const OrdText& b) { return a.ord < b.ord; });
  return out;
}

std::vector<Chunk> MemoryStore::browse_groups(const SearchScope& scope, std::size_t limit,
                                              const std::string_view* query) {
  std::vector<Chunk> out;
  // A zero limit returns before the lock is taken.
  if (limit == 0) return out;
  std::shared_lock lock(mu_);
  std::vector<Uuid> order;
  // order records each source at its first in-scope chunk, so output follows storage order rather
  // than hash-map order.
  std::unordered_map<Uuid, std::vector<Chunk>, UuidHash> groups;
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    if (!in_scope(i, scope)) continue;
    auto [it, fresh] = groups.try_emplace(chunks_[i].source_id);
    if (fresh) order.push_back(chunks_[i].source_id);
    it->second.push_back(chunks_[i]);
  }
  for (const Uuid& source : order) {
    auto& group = groups[source];
    std::stable_sort(group.begin(), group.end(), [](const Chunk& a, const Chunk& b) { return a.ord < b.ord; });
    // Each ord-sorted group is passed the full limit separately, so the total is not capped here.
    auto chosen = query ? browse_filter_by_text(group, limit, *query) : browse_pick_one_per_source(group, limit);
    for (auto& c : chosen) out.push_back(std::move(c));
  }
  return out;
}

Result<std::vector<Chunk>> MemoryStore::browse(const SearchScope& scope, std::size_t limit) {
  return browse_groups(scope, limit, nullptr);
}

Result<std::vector<Chunk>> MemoryStore::browse_matching(const SearchScope& scope, std::size_t limit,
                                                        std::string_view query) {
  // The pointer refers to this call's parameter and is used only within browse_groups.
  return browse_groups(scope, limit, &query);
}

Result<std::vector<ChunkIdText>> MemoryStore::captions(const SearchScope& scope) {
  std::shared_lock lock(mu_);
  std::vector<ChunkIdText> out;
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    if (!in_scope(i, scope)) continue;
    std::string_view t = kovo::unicode::trim_leading_white_space(chunks_[i].text);
    // Only text that opens with '(' after leading white space can carry a caption.
    if (t.empty() || t.front() != '(') continue;
    std::size_t close = t.find(')', 1);
    if (close == std::string_view::npos) continue;
    // The caption runs up to the first ')': "  (目的) 本文" gives "目的", "()空" gives an empty caption
    // that is still returned, and an unclosed '(' is skipped.
    out.push_back({chunks_[i].id, std::string(t.substr(1, close - 1))});
  }
  return out;
}

Result<std::vector<Chunk>> MemoryStore::get_many(std::span<const Uuid> ids) {
  std::vector<Chunk> out;
  if (ids.empty()) return out;
  // Duplicate ids collapse here. The output follows storage order, not the order of ids, and every
  // stored copy with a wanted id is returned.
  std::unordered_set<Uuid, UuidHash> wanted(ids.begin(), ids.end());
  std::shared_lock lock(mu_);
  for (const Chunk& c : chunks_)
    if (wanted.count(c.id)) out.push_back(c);
  return out;
}

Result<std::vector<ChunkIdText>> MemoryStore::heading_paths(const SearchScope& scope) {
  std::shared_lock lock(mu_);
  std::vector<ChunkIdText> out;
  for (std::size_t i = 0; i < chunks_.size(); ++i)
    if (in_scope(i, scope) && !chunks_[i].heading_path.empty())
      out.push_back({chunks_[i].id, join_headings(chunks_[i].heading_path, "/")});
  return out;
}

Result<std::vector<ChunkIdText>> MemoryStore::defined_terms(const SearchScope& scope) {
  std::shared_lock lock(mu_);
  std::vector<ChunkIdText> out;
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    if (!in_scope(i, scope)) continue;
    // Only the start of each text, as cut by take_chars at 400, is searched for defined terms.
    for (auto term : extract_defined_terms(take_chars(chunks_[i].text, 400)))
      out.push_back({chunks_[i].id, std::string(term)});
  }
  return out;
}

Result<std::size_t> MemoryStore::count_chunks(const SearchScope& scope) {
  std::shared_lock lock(mu_);
  std::size_t n = 0;
  for (std::size_t i = 0; i < chunks_.size(); ++i) n += in_scope(i, scope) ? 1 : 0;
  return n;
}

Result<std::size_t> MemoryStore::count_sources(const SearchScope& scope) {
  std::shared_lock lock(mu_);
  std::unordered_set<Uuid, UuidHash> sources;
  for (std::size_t i = 0; i < chunks_.size(); ++i)
    if (in_scope(i, scope)) sources.insert(chunks_[i].source_id);
  return sources.size();
}

}  // namespace orvane
