/*
 * Read-only queries over the chunks table: a batch fetch by id, a window of neighbouring chunks of
 * one source, a source's whole text, and three per-chunk lists derived from chunk text. Each
 * method takes the store mutex and prepares its own statement. Step failures are reported through
 * sql::fail, and column type mismatches abort the call. The three lists share id_text_rows, which
 * picks the scoped or unscoped query and post-processes each row according to a RowKind.
 */
#include "orvane_core/captions.h"
#include "orvane_store_sqlite/sqlite_store.h"
#include "orvane_store_sqlite/sql.h"

namespace orvane {
namespace {

// Selects the post-processing in id_text_rows. Any value other than the first two is treated as
// defined terms.
enum RowKind { kCaptions = 0, kHeadingPaths = 1, kDefinedTerms = 2 };

}  // namespace

Result<std::vector<Chunk>> SqliteStore::get_many(std::span<const Uuid> ids) {
  std::vector<Chunk> out;
  if (ids.empty()) return out;
  // One placeholder is built per id, so three ids give "?1,?2,?3". Rows come back in SQLite's
  // order, not the order of ids. Ids without a chunk are simply absent, and a repeated id yields
  // one row.
  std::string text = "SELECT id, source_id, ord, text, heading_path, page, bbox, summary FROM chunks WHERE id IN (";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text.push_back(',');
    text += "?" + std::to_string(i + 1);
  }
  text.push_back(')');
  std::lock_guard lock(mu_);
  sql::Stmt s;
  if (!s.prepare(db_, text)) return sql::fail("prepare: ", db_);
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (!s.bind_text(static_cast<int>(i + 1), ids[i].to_string())) return sql::fail("query: ", db_);
  out.reserve(ids.size());
  if (auto rows = sql::collect_chunk_rows(db_, s, out); !rows) return rows.error();
  return out;
}

Result<std::vector<OrdText>> SqliteStore::neighbours(const Uuid& source_id, std::uint32_t ord, std::uint32_t radius) {
  // The window is clamped at both ends: ord 2 with radius 5 gives 0..7. The upper bound is
  // computed in 64 bits, so an ord near UINT32_MAX does not wrap.
  const std::int64_t low = radius > ord ? 0 : ord - radius;
  const std::int64_t high = std::min<std::int64_t>(std::int64_t{ord} + radius, UINT32_MAX);
  std::lock_guard lock(mu_);
  sql::Stmt s;
  if (!s.prepare(db_, "SELECT ord, text FROM chunks WHERE source_id = ?1 AND ord BETWEEN ?2 AND ?3 ORDER BY ord ASC"))
    return sql::fail("prepare: ", db_);
  if (!s.bind_text(1, source_id.to_string()) || !s.bind_int(2, low) || !s.bind_int(3, high))
    return sql::fail("query: ", db_);
  std::vector<OrdText> out;
  while (true) {
    int rc = s.step();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return sql::fail("row: ", db_);
    if (s.type(0) != SQLITE_INTEGER || s.type(1) != SQLITE_TEXT) return CoreError::store("row: column type mismatch");
    out.push_back({static_cast<std::uint32_t>(s.integer(0)), s.text(1)});
  }
  return out;
}

Result<std::vector<std::string>> SqliteStore::source_text(const Uuid& source_id) {
  std::lock_guard lock(mu_);
  sql::Stmt s;
  if (!s.prepare(db_, "SELECT text FROM chunks WHERE source_id = ?1 ORDER BY ord ASC"))
    return sql::fail("prepare: ", db_);
  if (!s.bind_text(1, source_id.to_string())) return sql::fail("query: ", db_);
  std::vector<std::string> out;
  while (true) {
    int rc = s.step();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return sql::fail("row: ", db_);
    if (s.type(0) != SQLITE_TEXT) return CoreError::store("row: text is not text");
    out.push_back(s.text(0));
  }
  return out;
}

Result<std::vector<ChunkIdText>> SqliteStore::id_text_rows(const SearchScope& scope, const char* unscoped,
                                                           const char* scoped, int kind) {
  std::lock_guard lock(mu_);
  sql::Stmt s;
  if (!s.prepare(db_, scope ? scoped : unscoped)) return sql::fail("prepare: ", db_);
  if (scope && !s.bind_text(1, scope->to_string())) return sql::fail("query: ", db_);
  // All rows are read before any parsing. A row whose id is not a valid UUID is skipped silently,
  // while a non-text column fails the whole call.
  std::vector<std::pair<std::string, std::string>> rows;
  while (true) {
    int rc = s.step();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return sql::fail("row: ", db_);
    if (s.type(0) != SQLITE_TEXT || s.type(1) != SQLITE_TEXT) return CoreError::store("row: column is not text");
    rows.emplace_back(s.text(0), s.text(1));
  }
  std::vector<ChunkIdText> out;
  for (const auto& [id_text, text] : rows) {
    auto id = Uuid::parse(id_text);
    if (!id) continue;
    if (kind == kCaptions) {
      auto caption = leading_caption(text);
      // Falls back to an article label when the text has no leading caption. A chunk with neither
      // adds no entry.
      if (!caption) caption = leading_article_label(text);
      if (caption) out.push_back({*id, std::string(*caption)});
    } else if (kind == kHeadingPaths) {
      auto headings = sql::parse_heading_path(text);
      // An unparsable or empty heading path contributes nothing. Headings are joined with "/", so
      // ["A","B"] gives "A/B".
      if (headings && !headings->empty()) out.push_back({*id, join_headings(*headings, "/")});
    } else {
      // Each extracted term becomes its own entry, so one chunk can appear several times or not at
      // all.
      for (auto term : extract_defined_terms(text)) out.push_back({*id, std::string(term)});
    }
  }
  return out;
}

Result<std::vector<ChunkIdText>> SqliteStore::captions(const SearchScope& scope) {
  // Only the first 200 characters are fetched for caption detection; defined terms look at the
  // first 400.
  return id_text_rows(scope, "SELECT id, substr(text, 1, 200) FROM chunks",
                      "SELECT id, substr(text, 1, 200) FROM chunks WHERE notebook_id = ?1", kCaptions);
}

Result<std::vector<ChunkIdText>> SqliteStore::heading_paths(const SearchScope& scope) {
  return id_text_rows(scope, "SELECT id, heading_path FROM chunks",
                      "SELECT id, heading_path FROM chunks WHERE notebook_id = ?1", kHeadingPaths);
}

Result<std::vector<ChunkIdText>> SqliteStore::defined_terms(const SearchScope& scope) {
  return id_text_rows(scope, "SELECT id, substr(text, 1, 400) FROM chunks",
                      "SELECT id, substr(text, 1, 400) FROM chunks WHERE notebook_id = ?1", kDefinedTerms);
}

}  // namespace orvane
