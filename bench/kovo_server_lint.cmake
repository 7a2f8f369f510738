# POST /lint/check over loopback against the in-process route table: one
# contract paragraph (p50/p99), a ~300-page contract in one request, and the
# time until a fresh lint state is ready. Linked with mimalloc, as the server is.
if(TARGET kovo_server_core)
  find_package(mimalloc REQUIRED)
  kovo_bench(NAME kovo_server_lint_bench
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/kovo_server_lint_bench.cpp
                     ${PROJECT_SOURCE_DIR}/kovo-server/tests/golden_corpus.cpp
             DEPS kovo_server_core kovo_json kovo_xml mimalloc)
  target_include_directories(kovo_server_lint_bench PRIVATE ${PROJECT_SOURCE_DIR}/kovo-server/src
                                                            ${PROJECT_SOURCE_DIR}/kovo-server/tests)
  target_compile_definitions(kovo_server_lint_bench PRIVATE KOVO_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
endif()
