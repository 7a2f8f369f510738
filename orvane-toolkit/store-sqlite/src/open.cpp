/*
 * Opens and prepares the SQLite connection behind a SqliteStore. It loads the sqlite-vec extension
 * once per process, opens the file, registers the keyword rank function, creates or migrates the
 * schema, and enlarges the page cache before handing the handle to the store. The schema step
 * reads the vector dimension stored in the chunks_vec declaration and empties the chunk tables
 * when it differs from the requested one. The store owns the handle and closes it in its
 * destructor, after dropping its keyword view. The count helpers lock the store's mutex around
 * each single-row query.
 */
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "common/log/log.h"
#include "kovo_regex/regex.h"
#include "kovo_unicode/utf.h"
#include "orvane_store_sqlite/sqlite_store.h"
#include "orvane_store_sqlite/sql.h"
#include "keyword_rank.h"
#include "keyword_view.h"

namespace orvane {
namespace {

constexpr std::string_view kLogTarget = "orvane_store_sqlite";

using VecInit = int (*)(sqlite3*, char**, const sqlite3_api_routines*);

// sqlite-vec is registered for every later connection of the process. A
// failed attempt (missing file) is not remembered, so a later opening with a
// corrected path can still succeed.
Status register_sqlite_vec(const std::filesystem::path& path) {
  // The mutex lets only one thread run the check-load-register sequence. The flag is set only
  // after the entry point was found and handed to SQLite, so every earlier return leaves a later
  // call free to try again.
  static std::mutex mu;
  static bool registered = false;
  std::lock_guard lock(mu);
  if (registered) return ok_status();
  // RTLD_NOW resolves every symbol at load time, so a broken library fails here rather than on a
  // later call. RTLD_LOCAL keeps its symbols out of the global namespace.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return CoreError::store("open: cannot load the sqlite-vec extension " + path.string() + ": " +
                            (why ? why : "unknown error") + " (run tools/setup.sh to fetch it)");
  }
  auto init = reinterpret_cast<VecInit>(::dlsym(handle, "sqlite3_vec_init"));
  if (init == nullptr) {
    ::dlclose(handle);
    return CoreError::store("open: " + path.string() + " has no sqlite3_vec_init entry point");
  }
  // An auto-extension is run by SQLite on each connection opened afterwards, so this store's
  // connection and later ones get vec0 without loading it per connection.
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(init));
  registered = true;  // the library stays loaded for the life of the process
  return ok_status();
}

// Every statement here is idempotent, so it runs on each open. chunks_fts_map links a full-text
// rowid to its chunk id.
Status init_chunk_store_schema(sqlite3* db, std::size_t dim) {
  if (!sql::exec(db,
                 "CREATE TABLE IF NOT EXISTS chunks (\n"
                 "  id TEXT PRIMARY KEY,\n"
                 "  notebook_id TEXT NOT NULL DEFAULT '',\n"
                 "  source_id TEXT NOT NULL,\n"
                 "  ord INTEGER NOT NULL,\n"
                 "  text TEXT NOT NULL,\n"
                 "  heading_path TEXT NOT NULL,\n"
                 "  page INTEGER,\n"
                 "  bbox TEXT,\n"
                 "  summary TEXT\n"
                 ");\n"
                 "CREATE INDEX IF NOT EXISTS idx_chunks_source ON chunks(source_id);\n"
                 "CREATE VIRTUAL TABLE IF NOT EXISTS chunks_fts USING fts5(tokens, tokenize = 'unicode61 remove_diacritics 2');\n"
                 "CREATE TABLE IF NOT EXISTS chunks_fts_map (\n"
                 "  fts_rowid INTEGER PRIMARY KEY,\n"
                 "  chunk_id TEXT UNIQUE NOT NULL\n"
                 ");"))
    return sql::fail("schema: ", db);

  bool has_notebook = false;
  {
    sql::Stmt s;
    if (s.prepare(db, "SELECT 1 FROM pragma_table_info('chunks') WHERE name = 'notebook_id'"))
      has_notebook = s.step() == SQLITE_ROW;
  }
  // The new column defaults to '', so existing rows get an empty notebook. The notebook index is
  // created in both branches.
  if (!has_notebook) {
    if (!sql::exec(db,
                   "ALTER TABLE chunks ADD COLUMN notebook_id TEXT NOT NULL DEFAULT '';"
                   "CREATE INDEX IF NOT EXISTS idx_chunks_notebook ON chunks(notebook_id);"))
      return sql::fail("migrate notebook_id: ", db);
  } else if (!sql::exec(db, "CREATE INDEX IF NOT EXISTS idx_chunks_notebook ON chunks(notebook_id);")) {
    return sql::fail("schema: ", db);
  }

  // Holds the stored CREATE statement of chunks_vec. On a fresh database it is absent and nothing
  // is reset.
  std::optional<std::string> vec_sql;
  {
    sql::Stmt s;
    if (s.prepare(db, "SELECT sql FROM sqlite_master WHERE type='table' AND name='chunks_vec'") &&
        s.step() == SQLITE_ROW && s.type(0) == SQLITE_TEXT)
      vec_sql = s.text(0);
  }
  if (vec_sql) {
    // The stored dimension is read back from the declaration text, so "embedding float[384]"
    // yields "384" as group 1.
    static const auto pattern = kovo::regex::Regex::compile(R"(embedding\s+float\[(\d+)\])");
    kovo::regex::Match m;
    if (pattern.ok() && pattern.value().find(*vec_sql, 0, m) == kovo::regex::Status::matched) {
      std::string digits(m.group_text(*vec_sql, 1));
      char* end = nullptr;
      errno = 0;
      unsigned long long stored = std::strtoull(digits.c_str(), &end, 10);
      // A reset happens only when the digits parse completely without overflow and differ from
      // dim. For example, stored 384 with dim 768 drops chunks_vec and empties the chunk, FTS and
      // map tables, so the CREATE below rebuilds the table at 768. A declaration the pattern does
      // not match leaves all data in place.
      if (errno == 0 && end && *end == '\0' && stored != dim) {
        kovo::log::event(kovo::log::Level::Warn, kLogTarget,
                         "vector dim mismatch: stored=" + std::to_string(stored) + ", embedder=" +
                             std::to_string(dim) +
                             "; resetting chunks store (既存チャンクは消えますが、ソース自体は残るので ↻ "
                             "で再インデックスしてください)");
        if (!sql::exec(db,
                       "DROP TABLE IF EXISTS chunks_vec;"
                       "DELETE FROM chunks;"
                       "DELETE FROM chunks_fts;"
                       "DELETE FROM chunks_fts_map;"))
          return sql::fail("reset on dim change: ", db);
      }
    }
  }
  // When the stored dimension matched, IF NOT EXISTS makes this a no-op and the existing vectors
  // stay.
  const std::string create = "CREATE VIRTUAL TABLE IF NOT EXISTS chunks_vec USING vec0(chunk_id TEXT PRIMARY KEY, embedding float[" +
                             std::to_string(dim) + "]);";
  if (!sql::exec(db, create.c_str())) return sql::fail("vec table: ", db);
  return ok_status();
}

}  // namespace

// A compile-time path wins. Otherwise the base is XDG_CACHE_HOME when it is set and non-empty,
// else HOME/.cache. With HOME unset the base is a relative ".cache".
std::filesystem::path SqliteStoreOptions::default_vec_extension_path() {
#ifdef ORVANE_SQLITE_VEC_PATH
  return ORVANE_SQLITE_VEC_PATH;
#else
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::filesystem::path base = cache && *cache ? std::filesystem::path(cache)
                                               : std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "") / ".cache";
  return base / "kovo-build" / "sqlite-vec" / "vec0.so";
#endif
}

Result<std::shared_ptr<SqliteStore>> SqliteStore::open(const std::string& path, std::size_t dim,
                                                       std::shared_ptr<const FtsTokenizer> tokenizer,
                                                       const SqliteStoreOptions& options) {
  // Registration must come before sqlite3_open_v2, because an auto-extension only applies to
  // connections opened after it.
  if (auto registered = register_sqlite_vec(options.vec_extension_path); !registered) return registered.error();
  if (!kovo::unicode::is_valid_utf8(path)) return CoreError::store("open: path is not valid UTF-8");
  sqlite3* db = nullptr;
  // NOMUTEX leaves the connection unserialized. The store's methods lock mu_ around each use of
  // db_.
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  // sqlite3_open_v2 can hand back a handle even on failure, so the message is taken from it when
  // present. sqlite3_close accepts a null handle.
  if (rc != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return CoreError::store("open: " + why);
  }
  // Other connections' locks are waited on for up to 5 seconds before a statement returns
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  // Until the store is constructed nothing owns db, so each failure path closes it explicitly.
  if (!sql::register_keyword_rank(db)) {
    std::string why = sqlite3_errmsg(db);
    sqlite3_close(db);
    return CoreError::store("open: keyword rank: " + why);
  }
  if (auto schema = init_chunk_store_schema(db, dim); !schema) {
    sqlite3_close(db);
    return schema.error();
  }
  // A vector search reads every vector of the table; with SQLite's default
  // page cache (2 MiB) an index of a few thousand chunks no longer fits,
  // and every query read its pages from the file again. The cache takes
  // pages as they are read, so a small store stays small.
  if (!sql::exec(db, "PRAGMA cache_size = -32768")) {  // KiB
    std::string why = sqlite3_errmsg(db);
    sqlite3_close(db);
    return CoreError::store("open: " + why);
  }
  // From here the store owns db and closes it in its destructor.
  return std::shared_ptr<SqliteStore>(new SqliteStore(db, dim, std::move(tokenizer), options.keyword_view_terms));
}

SqliteStore::SqliteStore(sqlite3* db, std::size_t dim, std::shared_ptr<const FtsTokenizer> tokenizer,
                         std::size_t view_terms)
    : db_(db), dim_(dim), tokenizer_(std::move(tokenizer)), keyword_view_terms_(view_terms) {}

SqliteStore::~SqliteStore() {
  keyword_view_.reset();  // its tokenizer belongs to the connection's FTS5 module
  sqlite3_close(db_);
}

// This is shared by the count methods. It runs one query with at most one text parameter and
// returns column 0 of the first row. A query that yields no row is reported as an error carrying
// the tag.
Result<std::size_t> SqliteStore::count(const char* text, const std::string* param, const char* tag) {
  std::lock_guard lock(mu_);
  sql::Stmt s;
  if (!s.prepare(db_, text)) return sql::fail(tag, db_);
  if (param && !s.bind_text(1, *param)) return sql::fail(tag, db_);
  if (s.step() != SQLITE_ROW) return sql::fail(tag, db_);
  return static_cast<std::size_t>(s.integer(0));
}

Result<std::size_t> SqliteStore::count_source_chunks(const Uuid& source_id) {
  const std::string id = source_id.to_string();
  return count("SELECT COUNT(*) FROM chunks WHERE source_id = ?1", &id, "count: ");
}

// Without a scope every chunk is counted; with one, only chunks whose notebook_id equals the
// scope's string form.
Result<std::size_t> SqliteStore::count_chunks(const SearchScope& scope) {
  if (!scope) return count("SELECT COUNT(*) FROM chunks", nullptr, "count: ");
  const std::string id = scope->to_string();
  return count("SELECT COUNT(*) FROM chunks WHERE notebook_id = ?1", &id, "count: ");
}

Result<std::size_t> SqliteStore::count_sources(const SearchScope& scope) {
  if (!scope) return count("SELECT COUNT(DISTINCT source_id) FROM chunks", nullptr, "count sources: ");
  const std::string id = scope->to_string();
  return count("SELECT COUNT(DISTINCT source_id) FROM chunks WHERE notebook_id = ?1", &id, "count sources: ");
}

}  // namespace orvane
