# Requests per second of POST /health over keep-alive connections, against
# the server running in-process on 127.0.0.1.
if(TARGET kovo_server_core)
  kovo_bench(NAME server_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_bench.cpp DEPS kovo_server_core)
  target_include_directories(server_bench PRIVATE ${PROJECT_SOURCE_DIR}/kovo-server/src)
endif()
