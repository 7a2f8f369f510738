// The Box source catalog: one row per Box file that the similarity index
// holds (its Box identity and version, the source id of its chunks, the
// configured folder it was found under, and whether indexing completed).
//
// One SQLite connection (WAL, busy timeout 5000 ms) behind a mutex; every
// operation is synchronous and holds the lock for its whole statement.
// All values are bound as parameters.
//
//   auto catalog = doc_similarity::BoxCatalog::open(path);
//   if (catalog.ok()) catalog.value()->count_records();
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result/result.h"
#include "doc_similarity/errors.h"
#include "orvane_core/uuid.h"

struct sqlite3;

namespace doc_similarity {

template <class T>
using CatalogResult = kovo::Result<T, CatalogError>;
using CatalogStatus = std::optional<CatalogError>;  // nothing = success

enum class CatalogState { Pending, Committed };

struct BoxCatalogRecord {
  std::string box_file_id;
  orvane::Uuid source_id;
  std::string scope_folder_id;
  std::string name;
  std::optional<std::string> box_file_version_id;
  std::optional<std::string> box_sha1;
  std::string box_path;
  std::optional<std::string> box_owner_login;
  std::optional<std::uint64_t> size;
  std::optional<std::string> modified_at;
  CatalogState state = CatalogState::Pending;
  std::int64_t indexed_at_unix = 0;
};

inline constexpr std::string_view kCatalogColumns =
    "box_file_id, source_id, scope_folder_id, name, box_file_version_id, box_sha1, box_path, box_owner_login, "
    "size, modified_at, state, indexed_at_unix";

CatalogResult<CatalogState> parse_catalog_state(std::string_view text);

class BoxCatalog {
 public:
  static CatalogResult<std::shared_ptr<BoxCatalog>> open(const std::filesystem::path& path);
  ~BoxCatalog();
  BoxCatalog(const BoxCatalog&) = delete;
  BoxCatalog& operator=(const BoxCatalog&) = delete;

  CatalogResult<std::uint64_t> count_records();
  CatalogResult<std::vector<BoxCatalogRecord>> list_by_scope(std::string_view scope_folder_id);
  CatalogResult<std::optional<BoxCatalogRecord>> find_by_box_file_id(std::string_view box_file_id);
  CatalogResult<std::optional<BoxCatalogRecord>> find_by_source_id(const orvane::Uuid& source_id);
  CatalogResult<std::vector<orvane::Uuid>> list_source_ids();
  // Always leaves the row pending, whatever record.state says.
  CatalogStatus upsert(const BoxCatalogRecord& record);
  CatalogStatus update_version(std::string_view box_file_id, std::string_view version_id,
                               const std::optional<std::string>& modified_at, std::string_view box_path);
  CatalogStatus mark_committed(std::string_view box_file_id);
  CatalogStatus remove(std::string_view box_file_id);
  // The row of one source, removed together with the source's chunks.
  CatalogStatus remove_by_source_id(const orvane::Uuid& source_id);
  CatalogStatus clear();

 private:
  explicit BoxCatalog(sqlite3* db) : db_(db) {}
  CatalogResult<std::vector<BoxCatalogRecord>> query_records(std::string_view tail, std::string_view param);
  CatalogStatus update_one(std::string_view sql, std::string_view id, std::string_view second);

  std::mutex mu_;
  sqlite3* db_;
};

}  // namespace doc_similarity
