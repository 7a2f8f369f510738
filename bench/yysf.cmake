# Prebuilt line check (compiled YYSF rules) next to the rule-language linter
# on the same few hundred KB of contracts, work rules and statutes.
if(TARGET youjiyougo_prebuilt AND TARGET mecab_dict)
  kovo_bench(NAME yysf_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/yysf_bench.cpp
             DEPS youjiyougo_prebuilt youjiyougo dravik_lint_core mecab_dict)
  target_compile_definitions(yysf_bench PRIVATE KOVO_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
endif()
