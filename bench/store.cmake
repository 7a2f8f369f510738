# The SQLite chunk store at 100,000 chunks: ingest throughput (chunks per
# second through tokenizing, embedding and the transactional upsert) and the
# latency of keyword and vector search, each beside the raw FTS5 or vec0
# query on the same database file, and the toolkit's hybrid search over it.
pkg_check_modules(STORE_BENCH_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
kovo_bench(NAME store_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_bench.cpp
  DEPS orvane_store_sqlite orvane_rag orvane_embed orvane_chunker orvane_ingest_testing PkgConfig::STORE_BENCH_SQLITE)
target_compile_definitions(store_bench PRIVATE KOVO_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
