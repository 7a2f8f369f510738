// Small RAII layer over sqlite3 statements, shared by the SQLite-backed stores.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <string_view>

#include "orvane_core/error.h"
#include "orvane_core/records.h"

namespace orvane::sql {

inline std::string errmsg(sqlite3* db) { return sqlite3_errmsg(db); }
inline CoreError fail(std::string_view tag, sqlite3* db) { return CoreError::store(std::string(tag) + errmsg(db)); }

class Stmt {
 public:
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { sqlite3_finalize(s_); }

  // Prepares `text`; false on failure (sqlite3_errmsg holds the reason).
  bool prepare(sqlite3* db, std::string_view text) {
    sqlite3_finalize(s_);
    s_ = nullptr;
    return sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &s_, nullptr) == SQLITE_OK;
  }
  bool bind_text(int i, std::string_view v) {
    return sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
  }
  bool bind_blob(int i, const void* p, std::size_t n) {
    return sqlite3_bind_blob(s_, i, p, static_cast<int>(n), SQLITE_TRANSIENT) == SQLITE_OK;
  }
  bool bind_int(int i, std::int64_t v) { return sqlite3_bind_int64(s_, i, v) == SQLITE_OK; }
  bool bind_null(int i) { return sqlite3_bind_null(s_, i) == SQLITE_OK; }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(s_); }
  // Ready to run again with new bindings.
  void reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  sqlite3_stmt* get() const { return s_; }

  int type(int col) const { return sqlite3_column_type(s_, col); }
  std::string text(int col) const {
    const unsigned char* p = sqlite3_column_text(s_, col);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s_, col)))
             : std::string();
  }
  std::int64_t integer(int col) const { return sqlite3_column_int64(s_, col); }
  double real(int col) const { return sqlite3_column_double(s_, col); }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// Runs a batch of statements without results.
inline bool exec(sqlite3* db, const char* batch) { return sqlite3_exec(db, batch, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Rolls the open transaction back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {}
  ~Transaction() {
    if (!sqlite3_get_autocommit(db_)) exec(db_, "ROLLBACK");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  sqlite3* db_;
};

// Row decoding shared by the lookups, the searches and browsing.
enum class RowMode { Strict, List };
struct LoadedChunk {
  Chunk chunk;
  std::optional<std::string> notebook_id;
};
// Decodes columns 0..7 (id, source_id, ord, text, heading_path, page, bbox,
// summary). Strict: a bad UUID is an error (its message); List: all-zero.
// A NULL or wrong-typed id, source_id, ord, text or heading_path is an
// error carrying the library's text `type_error`.
Result<Chunk> decode_chunk_row(const Stmt& s, RowMode mode);

// Steps through the remaining rows of a chunk-list statement (row-list
// rules), appending each chunk; "row: " errors.
Status collect_chunk_rows(sqlite3* db, Stmt& s, std::vector<Chunk>& out);

std::string heading_path_json(const std::vector<std::string>& headings);
std::optional<std::vector<std::string>> parse_heading_path(std::string_view json);
std::string bbox_json(const BBox& box);
std::optional<BBox> parse_bbox(std::string_view json);
std::string vector_to_blob(std::span<const float> v);

// SELECT ... FROM chunks WHERE id = ?1 with the notebook id. Absent when no
// such row. `s` is prepared on first use and reused by later calls, for a
// search that reads one chunk per result row.
Result<std::optional<LoadedChunk>> load_chunk_by_id(sqlite3* db, Stmt& s, const std::string& id);

}  // namespace orvane::sql
