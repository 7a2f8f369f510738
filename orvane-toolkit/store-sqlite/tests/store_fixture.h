/*
 * Test helpers that pick a fresh database path under a per-process temporary folder and open a
 * SqliteStore with the store tokenizer; a failed open is recorded as a non-fatal test failure and
 * yields nullptr.
 */
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "orvane_store/chunk_store.h"
#include "orvane_store_testing/chunk_builder.h"
#include "orvane_store_memory/memory_store.h"
#include "orvane_store_sqlite/sqlite_store.h"

namespace orvane::testing {

inline std::filesystem::path temp_db_path(const std::string& name) {
  // The process id keeps concurrent test binaries in separate folders.
  auto dir = std::filesystem::temp_directory_path() / ("orvane-store-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The random UUID makes each call's name distinct; the file itself is not created here.
  auto path = dir / (name + "-" + Uuid::random_v4().to_string() + ".db");
  return path;
}

inline std::shared_ptr<SqliteStore> open_sqlite(const std::filesystem::path& path, std::size_t dim) {
  auto opened = SqliteStore::open(path.string(), dim, make_store_tokenizer());
  // EXPECT rather than ASSERT, so the test continues and callers must check for nullptr.
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().show());
  return opened ? opened.value() : nullptr;
}

}  // namespace orvane::testing
