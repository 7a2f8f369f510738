#include "doc_similarity/box_catalog.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

namespace doc_similarity {
namespace {

struct Catalog : ::testing::Test {
  // Combining the process id and the test name keeps concurrent runs apart.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("kovo-box-catalog-" + std::to_string(::getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // The nested directory doesn't exist beforehand, so open has to create its parents.
  std::filesystem::path file = dir / "nested" / "box-catalog.sqlite";
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::shared_ptr<BoxCatalog> open() {
    auto c = BoxCatalog::open(file);
    if (!c.ok()) ADD_FAILURE() << c.error().show();
    // When opening fails, the failure is recorded and the returned pointer is whatever the failed
    // result holds.
    return c.value();
  }
  std::int64_t pragma_user_version() {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
    sqlite3_step(s);
    const std::int64_t v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return v;
  }
  void raw(const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  static BoxCatalogRecord record(std::string id, std::string scope = "100") {
    BoxCatalogRecord r;
    r.box_file_id = std::move(id);
    r.source_id = orvane::Uuid::random_v4();
    r.scope_folder_id = std::move(scope);
    r.name = "契約書.docx";
    r.box_path = "/法務/契約書.docx";
    r.indexed_at_unix = 1'700'000'000;
    return r;
  }
};

TEST_F(Catalog, SchemaAndUserVersion) {
  open();
  // A fresh catalog is stamped with user_version 1.
  EXPECT_EQ(pragma_user_version(), 1);
  auto again = open();  // nothing created twice
  EXPECT_EQ(again->count_records().value(), 0u);
  // A newer user_version is left as found when the catalog is reopened.
  raw("PRAGMA user_version = 2");
  open();
  EXPECT_EQ(pragma_user_version(), 2);
}

TEST_F(Catalog, UpsertAlwaysPendingAndSizes) {
  auto c = open();
  BoxCatalogRecord r = record("10");
  r.state = CatalogState::Committed;
  r.size = 18446744073709551615ull;
  // Upsert ignores the Committed state it is handed and stores Pending.
  ASSERT_FALSE(c->upsert(r));
  auto found = c->find_by_box_file_id("10").value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->state, CatalogState::Pending);
  // The largest unsigned size is stored as the largest signed 64-bit value SQLite can hold.
  EXPECT_EQ(found->size, 9223372036854775807ull);
  EXPECT_EQ(found->source_id, r.source_id);
  ASSERT_FALSE(c->mark_committed("10"));
  r.name = "新.docx";
  r.size.reset();
  // Upserting a committed row puts it back to Pending, and an absent size becomes NULL.
  ASSERT_FALSE(c->upsert(r));
  found = c->find_by_source_id(r.source_id).value();
  EXPECT_EQ(found->state, CatalogState::Pending);
  EXPECT_EQ(found->name, "新.docx");
  EXPECT_FALSE(found->size);
  raw("UPDATE box_files SET size = -5");
  // A negative size in the table reads back as 0.
  EXPECT_EQ(c->find_by_box_file_id("10").value()->size, 0u);
}

TEST_F(Catalog, ScopesNotFoundAndClear) {
  auto c = open();
  ASSERT_FALSE(c->upsert(record("9")));
  ASSERT_FALSE(c->upsert(record("10")));
  ASSERT_FALSE(c->upsert(record("11", "200")));
  auto rows = c->list_by_scope("100").value();
  ASSERT_EQ(rows.size(), 2u);
  // "10" comes before "9" even though it was inserted later, which matches text ordering of the
  // ids.
  EXPECT_EQ(rows[0].box_file_id, "10");
  // A scope string full of quotes matches nothing, so the scope is not spliced into the SQL text.
  EXPECT_TRUE(c->list_by_scope("x' OR '1'='1").value().empty());
  EXPECT_EQ(c->mark_committed("404")->show(), "record not found: box_file_id=404");
  EXPECT_EQ(c->update_version("404", "v", std::nullopt, "/p")->show(), "record not found: box_file_id=404");
  ASSERT_FALSE(c->update_version("9", "v2", std::string("2026-01-01T00:00:00Z"), "/新/p"));
  EXPECT_EQ(c->find_by_box_file_id("9").value()->box_file_version_id, "v2");
  // Removing an unknown id is not an error.
  EXPECT_FALSE(c->remove("404"));
  EXPECT_FALSE(c->find_by_source_id(orvane::Uuid::random_v4()).value());
  EXPECT_EQ(c->list_source_ids().value().size(), 3u);
  BoxCatalogRecord dup = record("12");
  dup.source_id = rows[0].source_id;
  // A second file id that reuses an existing source id is refused, and the error's kind is Sqlite.
  ASSERT_TRUE(c->upsert(dup));
  EXPECT_EQ(c->upsert(dup)->kind, CatalogError::Kind::Sqlite);
  ASSERT_FALSE(c->clear());
  EXPECT_EQ(c->count_records().value(), 0u);
}

TEST_F(Catalog, BadStoredValues) {
  auto c = open();
  // The row supplies twelve values in table order, with a source id that isn't a UUID.
  raw("INSERT INTO box_files VALUES ('1', 'not-a-uuid', 's', 'n', NULL, NULL, '/p', NULL, NULL, NULL, 'pending', 0)");
  EXPECT_EQ(c->list_source_ids().error().kind, CatalogError::Kind::InvalidUuid);
  EXPECT_EQ(c->list_by_scope("s").error().kind, CatalogError::Kind::InvalidUuid);
  EXPECT_EQ(parse_catalog_state("").error().show(), "unknown state value in catalog: ");
}

}  // namespace
}  // namespace doc_similarity
