# Term checks: the Aho-Corasick automaton, the law-name index and its look-up.
kovo_bench(NAME terms_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/terms_bench.cpp DEPS kovo_ac law_name_lint word_lint)
target_compile_definitions(terms_bench PRIVATE KOVO_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
