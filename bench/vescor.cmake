# Japanese analyser throughput on the statutes (XML tags stripped), the
# per-user cache load (memory map) and the build of the cache file from the
# embedded blob, and the peak resident size of a process that loads and
# analyses; figures are compared with bench/vescor_baseline.tsv.
kovo_bench(NAME vescor_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/vescor_bench.cpp DEPS mecab_dict vescor)
target_compile_definitions(vescor_bench PRIVATE KOVO_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata"
                                               KOVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# The statute text reader shared with the analyser's differential test.
target_include_directories(vescor_bench PRIVATE ${PROJECT_SOURCE_DIR}/dravik-lint/mecab-dict/tests)
