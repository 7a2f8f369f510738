# Rule-language linter throughput over contracts, work rules and statute text
# (cold: every line new to the line cache; warm: every line a cache hit), and
# the cost of compiling the built-in rule texts.
if(TARGET youjiyougo AND TARGET youjiyougo_prebuilt AND TARGET mecab_dict)
  kovo_bench(NAME lint_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/lint_bench.cpp
             DEPS youjiyougo youjiyougo_prebuilt dravik_lint_core mecab_dict)
  target_compile_definitions(lint_bench PRIVATE KOVO_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
endif()
