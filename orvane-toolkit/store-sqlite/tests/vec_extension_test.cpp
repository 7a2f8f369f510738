// Its own binary: the sqlite-vec registration is process-wide, so the
// failing opening has to come before any successful one.
#include <gtest/gtest.h>

#include "store_fixture.h"

namespace orvane {
namespace {

TEST(SqliteVecExtension, MissingFileIsAClearErrorAndALaterOpeningStillWorks) {
  SqliteStoreOptions options;
  options.vec_extension_path = "/nonexistent/sqlite-vec/vec0.so";
  auto path = testing::temp_db_path("vec");
  auto failed = SqliteStore::open(path.string(), 4, make_store_tokenizer(), options);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().show().rfind("store: open: cannot load the sqlite-vec extension /nonexistent/sqlite-vec/vec0.so: ", 0), 0u)
      << failed.error().show();
  EXPECT_NE(failed.error().show().find("tools/setup.sh"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path));
  auto opened = SqliteStore::open(path.string(), 4, make_store_tokenizer());
  ASSERT_TRUE(opened) << opened.error().show();
}

}  // namespace
}  // namespace orvane
