# Peak memory of ingesting hostile source files (a plain program, not a
# Google Benchmark: each case runs in its own process); see ingest_memory.sh.
add_executable(ingest_memory ${CMAKE_CURRENT_LIST_DIR}/ingest_memory.cpp)
find_package(mimalloc REQUIRED)
target_link_libraries(ingest_memory PRIVATE notebook doc_similarity orvane_rag orvane_embed orvane_ingest mimalloc)
