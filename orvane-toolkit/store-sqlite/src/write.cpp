/*
 * Writes and removes chunks in the SQLite store, keeping three places in step for each chunk id:
 * the `chunks` row, a `chunks_fts` row reached through `chunks_fts_map`, and a `chunks_vec` row.
 * `upsert` tokenizes every chunk outside `mu_`. Under the lock it then drops the keyword view,
 * begins a transaction and calls `write_chunk` for each chunk. `delete_where` clears each matching
 * id's full-text, link and vector rows before deleting the `chunks` rows. A failing step returns
 * before COMMIT is reached.
 */
#include "orvane_store_sqlite/sqlite_store.h"
#include "orvane_store_sqlite/sql.h"
#include "keyword_view.h"

namespace orvane {
namespace {

// The text a chunk is found by: its headings, a line feed, its text.
std::string index_source_text(const Chunk& c) {
  // Without headings the text is indexed alone, with no leading line feed.
  if (c.heading_path.empty()) return c.text;
  return join_headings(c.heading_path, " ") + "\n" + c.text;
}

// Gives nullopt both when no link row exists and when preparing, binding or stepping fails, so
// callers cannot tell the two apart.
std::optional<std::int64_t> fts_rowid_of(sqlite3* db, const std::string& chunk_id) {
  sql::Stmt s;
  if (!s.prepare(db, "SELECT fts_rowid FROM chunks_fts_map WHERE chunk_id = ?1") || !s.bind_text(1, chunk_id) ||
      s.step() != SQLITE_ROW)
    return std::nullopt;
  return s.integer(0);
}

// Binds the strings to ?1, ?2, … in order and succeeds only when one step gives SQLITE_DONE, so a
// statement that returns a row counts as failure.
bool run(sqlite3* db, const char* text, std::initializer_list<std::string_view> texts) {
  sql::Stmt s;
  if (!s.prepare(db, text)) return false;
  int i = 1;
  for (auto t : texts)
    if (!s.bind_text(i++, t)) return false;
  return s.step() == SQLITE_DONE;
}

Status write_chunk(sqlite3* db, const Chunk& c, const std::string& notebook, const std::string& index_text,
                   std::span<const float> embedding) {
  const std::string id = c.id.to_string();
  {
    sql::Stmt s;
    // Keyed on `id`, so rewriting a chunk replaces every column, and a rewrite can move a chunk to
    // another notebook.
    if (!s.prepare(db,
                   "INSERT OR REPLACE INTO chunks (id, notebook_id, source_id, ord, text, heading_path, page, bbox, summary)\n"
                   "                     VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"))
      return sql::fail("insert chunk: ", db);
    const std::string source = c.source_id.to_string();
    const std::string headings = sql::heading_path_json(c.heading_path);
    bool bound = s.bind_text(1, id) && s.bind_text(2, notebook) && s.bind_text(3, source) &&
                 s.bind_int(4, c.ord) && s.bind_text(5, c.text) && s.bind_text(6, headings);
    // An absent page, box or summary is stored as SQL NULL rather than an empty value.
    bound = bound && (c.page ? s.bind_int(7, *c.page) : s.bind_null(7));
    const std::string bbox = c.bbox ? sql::bbox_json(*c.bbox) : std::string();
    bound = bound && (c.bbox ? s.bind_text(8, bbox) : s.bind_null(8));
    bound = bound && (c.summary ? s.bind_text(9, *c.summary) : s.bind_null(9));
    if (!bound || s.step() != SQLITE_DONE) return sql::fail("insert chunk: ", db);
  }
  if (auto rowid = fts_rowid_of(db, id)) {
    // The chunk keeps its full-text row id; only the row's terms change.
    sql::Stmt del;
    // Deleting and reinserting under the same rowid keeps the link row valid, so `chunks_fts_map`
    // is left untouched.
    if (!del.prepare(db, "DELETE FROM chunks_fts WHERE rowid = ?1") || !del.bind_int(1, *rowid) ||
        del.step() != SQLITE_DONE)
      return sql::fail("fts del: ", db);
    sql::Stmt ins;
    if (!ins.prepare(db, "INSERT INTO chunks_fts (rowid, tokens) VALUES (?1, ?2)") || !ins.bind_int(1, *rowid) ||
        !ins.bind_text(2, index_text) || ins.step() != SQLITE_DONE)
      return sql::fail("fts ins: ", db);
  } else {
    // A new chunk lets the table pick the rowid, which is read at once, before another insert on
    // this connection can change it, and then recorded in the link table.
    if (!run(db, "INSERT INTO chunks_fts (tokens) VALUES (?1)", {index_text})) return sql::fail("fts ins: ", db);
    const std::int64_t new_rowid = sqlite3_last_insert_rowid(db);
    sql::Stmt map;
    if (!map.prepare(db, "INSERT INTO chunks_fts_map (fts_rowid, chunk_id) VALUES (?1, ?2)") ||
        !map.bind_int(1, new_rowid) || !map.bind_text(2, id) || map.step() != SQLITE_DONE)
      return sql::fail("fts map: ", db);
  }
  // vec0 refuses a second row with the same primary key instead of
  // replacing it, so the old vector goes first.
  if (!run(db, "DELETE FROM chunks_vec WHERE chunk_id = ?1", {id})) return sql::fail("vec insert: ", db);
  const std::string blob = sql::vector_to_blob(embedding);
  sql::Stmt vec;
  if (!vec.prepare(db, "INSERT OR REPLACE INTO chunks_vec (chunk_id, embedding) VALUES (?1, ?2)") ||
      !vec.bind_text(1, id) || !vec.bind_blob(2, blob.data(), blob.size()) || vec.step() != SQLITE_DONE)
    return sql::fail("vec insert: ", db);
  return ok_status();
}

}  // namespace

// A length mismatch is rejected before the database is touched, and nothing is written; empty
// spans pass and commit an empty transaction.
Status SqliteStore::upsert(const Uuid& notebook_id, std::span<const Chunk> chunks,
                           std::span<const Embedding> embeddings) {
  if (chunks.size() != embeddings.size()) return CoreError::store("chunks/embeddings length mismatch");
  const std::string notebook = notebook_id.to_string();
  std::vector<std::string> index_texts;
  index_texts.reserve(chunks.size());
  // Tokenizing happens before the lock is taken, so the mutex is held only for database work;
  // `index_texts[i]` belongs to `chunks[i]`.
  for (const Chunk& c : chunks) index_texts.push_back(tokenizer_->index_text(index_source_text(c)));

  std::lock_guard lock(mu_);
  // A write makes the in-memory view stale, so it is dropped and its counter zeroed; this happens
  // before BEGIN, so even a write that later fails discards the view.
  keyword_view_.reset();
  long_queries_without_view_ = 0;
  if (!sql::exec(db_, "BEGIN DEFERRED")) return sql::fail("tx: ", db_);
  sql::Transaction tx(db_);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // Checked inside the transaction: with dimension 3 and embedding sizes 3, 3, 2, chunks 0 and 1
    // are written before index 2 returns "embedding dim mismatch: got 2 expect 3", and COMMIT is
    // skipped.
    if (embeddings[i].size() != dim_)
      return CoreError::store("embedding dim mismatch: got " + std::to_string(embeddings[i].size()) + " expect " +
                              std::to_string(dim_));
    if (auto written = write_chunk(db_, chunks[i], notebook, index_texts[i], embeddings[i]); !written)
      return written.error();
  }
  if (!sql::exec(db_, "COMMIT")) return sql::fail("commit: ", db_);
  return ok_status();
}

// Both statements must take `key` as ?1 and pick the same rows, and `ids_sql` must give the chunk
// id in its first column; the result is how many `chunks` rows `delete_sql` removed.
Result<std::size_t> SqliteStore::delete_where(const char* ids_sql, const char* delete_sql, const std::string& key) {
  std::lock_guard lock(mu_);
  keyword_view_.reset();
  long_queries_without_view_ = 0;
  if (!sql::exec(db_, "BEGIN DEFERRED")) return sql::fail("tx: ", db_);
  sql::Transaction tx(db_);
  std::vector<std::string> ids;
  {
    sql::Stmt s;
    if (!s.prepare(db_, ids_sql)) return sql::fail("prep: ", db_);
    if (!s.bind_text(1, key)) return sql::fail("query: ", db_);
    int rc;
    // Ids that are not text are skipped, so their full-text and vector rows are kept.
    while ((rc = s.step()) == SQLITE_ROW)
      if (s.type(0) == SQLITE_TEXT) ids.push_back(s.text(0));
    // Stopping at a failed step would delete `chunks` rows whose full-text
    // and vector rows stay behind, so a failed read undoes the whole call.
    if (rc != SQLITE_DONE) return sql::fail("query: ", db_);
  }
  for (const std::string& id : ids) {
    // Without a link row the full-text row cannot be found, but the vector row below is still
    // deleted.
    if (auto rowid = fts_rowid_of(db_, id)) {
      sql::Stmt del;
      // Neither this delete nor the link delete is checked; only a failed vector delete ends the
      // call.
      if (del.prepare(db_, "DELETE FROM chunks_fts WHERE rowid = ?1") && del.bind_int(1, *rowid)) del.step();
      run(db_, "DELETE FROM chunks_fts_map WHERE chunk_id = ?1", {id});
    }
    if (!run(db_, "DELETE FROM chunks_vec WHERE chunk_id = ?1", {id})) return sql::fail("vec del: ", db_);
  }
  sql::Stmt del;
  if (!del.prepare(db_, delete_sql) || !del.bind_text(1, key) || del.step() != SQLITE_DONE)
    return sql::fail("chunk del: ", db_);
  // Read right after the DELETE and before COMMIT, so it counts only that statement's rows: five
  // chunks of one source give 5, and an unknown key gives 0.
  const std::size_t removed = static_cast<std::size_t>(sqlite3_changes(db_));
  if (!sql::exec(db_, "COMMIT")) return sql::fail("commit: ", db_);
  return removed;
}

Result<std::size_t> SqliteStore::delete_source(const Uuid& source_id) {
  return delete_where("SELECT id FROM chunks WHERE source_id = ?1", "DELETE FROM chunks WHERE source_id = ?1",
                      source_id.to_string());
}

Result<std::size_t> SqliteStore::delete_notebook(const Uuid& notebook_id) {
  return delete_where("SELECT id FROM chunks WHERE notebook_id = ?1", "DELETE FROM chunks WHERE notebook_id = ?1",
                      notebook_id.to_string());
}

}  // namespace orvane
