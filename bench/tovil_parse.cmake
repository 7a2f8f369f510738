# Law-link parse: parse_text over whole statutes of testdata/statutes (the
# structure pass, the abbreviation pass and the paragraph pass together),
# and the structure pass alone.
if(TARGET tovil_core AND TARGET tovil_jp_dictionary)
  kovo_bench(NAME tovil_parse_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tovil_parse_bench.cpp DEPS tovil_core)
  add_dependencies(tovil_parse_bench tovil_jp_dictionary)
  target_include_directories(tovil_parse_bench PRIVATE ${PROJECT_SOURCE_DIR}/tovil-plus/tovil-core/tests)
  target_compile_definitions(tovil_parse_bench PRIVATE PROJECT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TOVIL_JP_DICTIONARY="${CMAKE_BINARY_DIR}/tovil-plus/tovil-core/JP.vxqd"
    TOVIL_JP_CONFIG_TEXT="${CMAKE_BINARY_DIR}/tovil-plus/tovil-core/JP.config.txt")
endif()
