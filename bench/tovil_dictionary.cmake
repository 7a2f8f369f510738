# Law dictionary: building and opening the Japanese dictionary from the whole
# law list, and law-name walks over every position of a whole statute.
if(TARGET tovil_core)
  kovo_bench(NAME tovil_dictionary_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tovil_dictionary_bench.cpp DEPS tovil_core)
  target_compile_definitions(tovil_dictionary_bench PRIVATE PROJECT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
