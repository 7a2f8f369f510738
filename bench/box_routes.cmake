# Box routes: decoding an upload's Base64 content (the one step of the /box
# routes that walks every byte the add-in sends).
if(TARGET kovo_server_core)
  kovo_bench(NAME box_routes_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/box_routes_bench.cpp DEPS kovo_server_core)
  target_include_directories(box_routes_bench PRIVATE ${PROJECT_SOURCE_DIR}/kovo-server/src)
endif()
