if(TARGET sharepoint)
  kovo_bench(NAME sharepoint_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sharepoint_bench.cpp DEPS sharepoint)
endif()
