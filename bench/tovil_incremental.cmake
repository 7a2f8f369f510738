# Law-link sessions on the Companies Act: a whole-document parse against an
# incremental sync after a one-paragraph change, with the ratio of the two.
if(TARGET tovil_session)
  kovo_bench(NAME tovil_incremental_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tovil_incremental_bench.cpp
             DEPS tovil_session)
  add_dependencies(tovil_incremental_bench tovil_jp_dictionary)
  target_include_directories(tovil_incremental_bench PRIVATE ${PROJECT_SOURCE_DIR}/tovil-plus/tovil-core/tests)
  target_compile_definitions(tovil_incremental_bench PRIVATE PROJECT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TOVIL_DATA_DIR="${CMAKE_BINARY_DIR}/tovil-plus/tovil-core")
endif()
