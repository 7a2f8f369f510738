# Box client: decoding a full folder-listing page, the central response
# check on an HTML error page, and one listing request over loopback.
if(TARGET box_client_api)
  kovo_bench(NAME box_client_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/box_client_bench.cpp
             DEPS box_client_api box_client_testing)
endif()
