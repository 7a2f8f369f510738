# SharePoint routes: a large upload through a Graph upload session (the one
# step of the /sharepoint routes that walks every byte the add-in sends),
# against the loopback stand-in of Graph.
if(TARGET kovo_server_core AND TARGET sharepoint_testing)
  kovo_bench(NAME sharepoint_routes_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sharepoint_routes_bench.cpp
             DEPS kovo_server_core sharepoint sharepoint_testing)
  target_include_directories(sharepoint_routes_bench PRIVATE ${PROJECT_SOURCE_DIR}/kovo-server/src)
endif()
