# Numbering detection and reference resolution over a generated contract,
# and the worst case of one very long paragraph.
if(TARGET numbering_matcher)
  find_package(TBB REQUIRED)
  kovo_bench(NAME numbering_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/numbering_bench.cpp DEPS numbering_matcher TBB::tbb)
endif()
