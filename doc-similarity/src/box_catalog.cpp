/*
 * Keeps the Box file catalog in one SQLite table: a row per Box file keyed by its id, tying it to
 * a unique source id, its scope folder, Box metadata and a pending or committed state. open
 * creates the parent folder, switches to WAL and lays down the schema while user_version is still
 * 0. Every later method runs its statement under the catalog's mutex, because the connection is
 * opened with SQLITE_OPEN_NOMUTEX and must not be used by two threads at once. upsert always
 * stores a row as pending, and mark_committed moves it to committed.
 */
#include "doc_similarity/box_catalog.h"

#include <sqlite3.h>

#include <limits>

#include "orvane_store_sqlite/sql.h"

namespace doc_similarity {
namespace {

using orvane::sql::Stmt;

// A statement meeting a locked database retries for up to five seconds before it fails as busy.
constexpr int kBusyTimeoutMs = 5000;

// The CHECK limits state to the two texts parse_catalog_state knows; user_version 1 marks the
// schema as laid down, so open skips it next time.
constexpr const char* kSchema =
    "CREATE TABLE box_files ("
    "box_file_id TEXT PRIMARY KEY, "
    "source_id TEXT NOT NULL UNIQUE, "
    "scope_folder_id TEXT NOT NULL, "
    "name TEXT NOT NULL, "
    "box_file_version_id TEXT, "
    "box_sha1 TEXT, "
    "box_path TEXT NOT NULL, "
    "box_owner_login TEXT, "
    "size INTEGER, "
    "modified_at TEXT, "
    "state TEXT NOT NULL CHECK (state IN ('pending','committed')), "
    "indexed_at_unix INTEGER NOT NULL);"
    "CREATE INDEX idx_box_files_scope ON box_files(scope_folder_id);"
    "PRAGMA user_version = 1;";

// Reads the connection's last message, so it must be called before any other call on the
// connection.
CatalogError sqlite_error(sqlite3* db) { return {CatalogError::Kind::Sqlite, sqlite3_errmsg(db)}; }

// Keeps SQL NULL apart from empty text.
std::optional<std::string> optional_text(const Stmt& s, int col) {
  if (s.type(col) == SQLITE_NULL) return std::nullopt;
  return s.text(col);
}

// Reads columns by position, 0 box_file_id to 11 indexed_at_unix, so kCatalogColumns must list
// them in that order; an unparsable source id, a size that is neither integer nor NULL, or an
// unknown state fails the row.
CatalogResult<BoxCatalogRecord> read_record(const Stmt& s) {
  BoxCatalogRecord r;
  r.box_file_id = s.text(0);
  const std::string source = s.text(1);
  auto uuid = orvane::Uuid::parse(source);
  if (!uuid) return CatalogError{CatalogError::Kind::InvalidUuid, "invalid uuid: " + source};
  r.source_id = *uuid;
  r.scope_folder_id = s.text(2);
  r.name = s.text(3);
  r.box_file_version_id = optional_text(s, 4);
  r.box_sha1 = optional_text(s, 5);
  r.box_path = s.text(6);
  r.box_owner_login = optional_text(s, 7);
  if (s.type(8) == SQLITE_INTEGER) {
    // A negative stored size reads as 0, e.g. -5 becomes 0.
    r.size = static_cast<std::uint64_t>(std::max<std::int64_t>(0, s.integer(8)));
  } else if (s.type(8) != SQLITE_NULL) {
    return CatalogError{CatalogError::Kind::Sqlite, "invalid column type at index 8 (size)"};
  }
  r.modified_at = optional_text(s, 9);
  auto state = parse_catalog_state(s.text(10));
  if (!state.ok()) return state.error();
  r.state = state.value();
  r.indexed_at_unix = s.integer(11);
  return r;
}

bool bind_optional(Stmt& s, int i, const std::optional<std::string>& v) { return v ? s.bind_text(i, *v) : s.bind_null(i); }

}  // namespace

// Exact lower-case match only: "Pending" gives UnknownState.
CatalogResult<CatalogState> parse_catalog_state(std::string_view text) {
  if (text == "pending") return CatalogState::Pending;
  if (text == "committed") return CatalogState::Committed;
  return CatalogError{CatalogError::Kind::UnknownState, std::string(text)};
}

CatalogResult<std::shared_ptr<BoxCatalog>> BoxCatalog::open(const std::filesystem::path& path) {
  std::error_code ec;
  // A failure here is ignored; a missing folder then surfaces as the open failure.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  const std::string& name = path.native();
  // c_str would end the name at the NUL and open a different file.
  if (name.find('\0') != std::string::npos) return CatalogError{CatalogError::Kind::Sqlite, "path holds a NUL character"};
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  // With no handle at all, db is null and the error is "out of memory"; a handle from a failed
  // open still has to be closed.
  auto fail = [&]() -> CatalogResult<std::shared_ptr<BoxCatalog>> {
    CatalogError e = db ? sqlite_error(db) : CatalogError{CatalogError::Kind::Sqlite, "out of memory"};
    sqlite3_close(db);
    return e;
  };
  if (rc != SQLITE_OK) return fail();
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  {
    Stmt wal;
    if (!wal.prepare(db, "PRAGMA journal_mode=WAL") || wal.step() != SQLITE_ROW) return fail();
  }
  std::int64_t version = 0;
  {
    Stmt uv;
    if (!uv.prepare(db, "PRAGMA user_version") || uv.step() != SQLITE_ROW) return fail();
    version = uv.integer(0);
  }
  // An existing catalog (version 1) is left as it is.
  if (version <= 0 && !orvane::sql::exec(db, kSchema)) return fail();
  return std::shared_ptr<BoxCatalog>(new BoxCatalog(db));
}

BoxCatalog::~BoxCatalog() { sqlite3_close(db_); }

CatalogResult<std::uint64_t> BoxCatalog::count_records() {
  std::lock_guard lock(mu_);
  Stmt s;
  if (!s.prepare(db_, "SELECT COUNT(*) FROM box_files") || s.step() != SQLITE_ROW) return sqlite_error(db_);
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, s.integer(0)));
}

// The tail is appended to the column list and param is bound to ?1; any failure midway discards
// the rows read so far.
CatalogResult<std::vector<BoxCatalogRecord>> BoxCatalog::query_records(std::string_view tail, std::string_view param) {
  std::lock_guard lock(mu_);
  Stmt s;
  const std::string sql = "SELECT " + std::string(kCatalogColumns) + std::string(tail);
  if (!s.prepare(db_, sql) || !s.bind_text(1, param)) return sqlite_error(db_);
  std::vector<BoxCatalogRecord> out;
  for (;;) {
    const int rc = s.step();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return sqlite_error(db_);
    auto record = read_record(s);
    if (!record.ok()) return record.error();
    out.push_back(std::move(record.value()));
  }
  return out;
}

CatalogResult<std::vector<BoxCatalogRecord>> BoxCatalog::list_by_scope(std::string_view scope_folder_id) {
  return query_records(" FROM box_files WHERE scope_folder_id = ?1 ORDER BY box_file_id", scope_folder_id);
}

namespace {
// box_file_id is the primary key and source_id is unique, so each lookup matches at most one row.
CatalogResult<std::optional<BoxCatalogRecord>> first_of(CatalogResult<std::vector<BoxCatalogRecord>> rows) {
  if (!rows.ok()) return rows.error();
  auto& list = rows.value();
  if (list.empty()) return std::optional<BoxCatalogRecord>{};
  return std::optional<BoxCatalogRecord>(std::move(list.front()));
}
}  // namespace

CatalogResult<std::optional<BoxCatalogRecord>> BoxCatalog::find_by_box_file_id(std::string_view box_file_id) {
  return first_of(query_records(" FROM box_files WHERE box_file_id = ?1", box_file_id));
}

CatalogResult<std::optional<BoxCatalogRecord>> BoxCatalog::find_by_source_id(const orvane::Uuid& source_id) {
  return first_of(query_records(" FROM box_files WHERE source_id = ?1", source_id.to_string()));
}

// One unparsable source id fails the whole list.
CatalogResult<std::vector<orvane::Uuid>> BoxCatalog::list_source_ids() {
  std::lock_guard lock(mu_);
  Stmt s;
  if (!s.prepare(db_, "SELECT source_id FROM box_files ORDER BY source_id")) return sqlite_error(db_);
  std::vector<orvane::Uuid> out;
  for (;;) {
    const int rc = s.step();
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return sqlite_error(db_);
    const std::string text = s.text(0);
    auto uuid = orvane::Uuid::parse(text);
    if (!uuid) return CatalogError{CatalogError::Kind::InvalidUuid, "invalid uuid: " + text};
    out.push_back(*uuid);
  }
  return out;
}

// On a conflict every column is replaced and state is reset to 'pending' whatever r.state says, so
// a caller must call mark_committed afterwards; a source id already held by another row breaks the
// UNIQUE rule and returns a sqlite error.
CatalogStatus BoxCatalog::upsert(const BoxCatalogRecord& r) {
  static constexpr const char* kSql =
      "INSERT INTO box_files (box_file_id, source_id, scope_folder_id, name, box_file_version_id, box_sha1, box_path, "
      "box_owner_login, size, modified_at, state, indexed_at_unix) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
      "?11, ?12) ON CONFLICT(box_file_id) DO UPDATE SET source_id = excluded.source_id, scope_folder_id = "
      "excluded.scope_folder_id, name = excluded.name, box_file_version_id = excluded.box_file_version_id, box_sha1 "
      "= excluded.box_sha1, box_path = excluded.box_path, box_owner_login = excluded.box_owner_login, size = "
      "excluded.size, modified_at = excluded.modified_at, state = excluded.state, indexed_at_unix = "
      "excluded.indexed_at_unix";
  std::lock_guard lock(mu_);
  Stmt s;
  // SQLite integers are signed 64-bit, so a larger size is stored as the maximum, e.g. 2^64-1
  // becomes 9223372036854775807.
  const std::int64_t size_max = std::numeric_limits<std::int64_t>::max();
  const bool bound =
      s.prepare(db_, kSql) && s.bind_text(1, r.box_file_id) && s.bind_text(2, r.source_id.to_string()) &&
      s.bind_text(3, r.scope_folder_id) && s.bind_text(4, r.name) && bind_optional(s, 5, r.box_file_version_id) &&
      bind_optional(s, 6, r.box_sha1) && s.bind_text(7, r.box_path) && bind_optional(s, 8, r.box_owner_login) &&
      (r.size ? s.bind_int(9, *r.size > static_cast<std::uint64_t>(size_max) ? size_max
                                                                              : static_cast<std::int64_t>(*r.size))
              : s.bind_null(9)) &&
      bind_optional(s, 10, r.modified_at) && s.bind_text(11, "pending") && s.bind_int(12, r.indexed_at_unix);
  if (!bound || s.step() != SQLITE_DONE) return sqlite_error(db_);
  return std::nullopt;
}

// Changes only the version, modification time and path; the state and source id stay as they were.
CatalogStatus BoxCatalog::update_version(std::string_view box_file_id, std::string_view version_id,
                                         const std::optional<std::string>& modified_at, std::string_view box_path) {
  std::lock_guard lock(mu_);
  Stmt s;
  const bool bound =
      s.prepare(db_, "UPDATE box_files SET box_file_version_id = ?2, modified_at = ?3, box_path = ?4 WHERE box_file_id = ?1") &&
      s.bind_text(1, box_file_id) && s.bind_text(2, version_id) && bind_optional(s, 3, modified_at) &&
      s.bind_text(4, box_path);
  if (!bound || s.step() != SQLITE_DONE) return sqlite_error(db_);
  // sqlite3_changes counts the rows of this connection's last statement; the held lock keeps other
  // statements out, so zero means no row has that id.
  if (sqlite3_changes(db_) == 0) return CatalogError{CatalogError::Kind::NotFound, std::string(box_file_id)};
  return std::nullopt;
}

// ?2 is bound only when second is non-empty, so remove and remove_by_source_id bind ?1 alone; no
// row count is checked.
CatalogStatus BoxCatalog::update_one(std::string_view sql, std::string_view id, std::string_view second) {
  std::lock_guard lock(mu_);
  Stmt s;
  if (!s.prepare(db_, sql) || !s.bind_text(1, id) || (!second.empty() && !s.bind_text(2, second)) ||
      s.step() != SQLITE_DONE)
    return sqlite_error(db_);
  return std::nullopt;
}

CatalogStatus BoxCatalog::mark_committed(std::string_view box_file_id) {
  std::lock_guard lock(mu_);
  Stmt s;
  if (!s.prepare(db_, "UPDATE box_files SET state = ?2 WHERE box_file_id = ?1") || !s.bind_text(1, box_file_id) ||
      !s.bind_text(2, "committed") || s.step() != SQLITE_DONE)
    return sqlite_error(db_);
  // Unlike remove, a missing row is an error here.
  if (sqlite3_changes(db_) == 0) return CatalogError{CatalogError::Kind::NotFound, std::string(box_file_id)};
  return std::nullopt;
}

CatalogStatus BoxCatalog::remove(std::string_view box_file_id) {
  // Deleting an id that is not catalogued still succeeds.
  return update_one("DELETE FROM box_files WHERE box_file_id = ?1", box_file_id, {});
}

CatalogStatus BoxCatalog::remove_by_source_id(const orvane::Uuid& source_id) {
  return update_one("DELETE FROM box_files WHERE source_id = ?1", source_id.to_string(), {});
}

// Removes every row; the table, its index and user_version stay.
CatalogStatus BoxCatalog::clear() {
  std::lock_guard lock(mu_);
  if (!orvane::sql::exec(db_, "DELETE FROM box_files")) return sqlite_error(db_);
  return std::nullopt;
}

}  // namespace doc_similarity
