# Cost of log events that the filter rejects or lets through, and of spans.
if(TARGET kovo_log)
  kovo_bench(NAME log_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_bench.cpp DEPS kovo_log)
endif()
