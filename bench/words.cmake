# Word, voice, term and reference checks over real Japanese contract and statute text.
kovo_bench(NAME words_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/words_bench.cpp
  DEPS word_lint voice_lint prh_lint notation_unify reference_resolver mecab_dict)
target_compile_definitions(words_bench PRIVATE KOVO_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
