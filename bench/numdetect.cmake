kovo_bench(NAME numdetect_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/numdetect_bench.cpp
           DEPS ooxml_parser kovo_regex kovo_xml kovo_unicode)
# The detection entry point is internal to the document model.
target_include_directories(numdetect_bench PRIVATE ${PROJECT_SOURCE_DIR}/ooxml-parser/src)
