# Japanese analyser throughput on the statutes (XML tags stripped), the
# per-user cache load (memory map) and the build of the cache file from the
# embedded blob.
kovo_bench(NAME vescor_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/vescor_bench.cpp DEPS mecab_dict vescor)
target_compile_definitions(vescor_bench PRIVATE KOVO_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
