# Request-body decoding throughput: the streaming record decoder against the
# DOM parsers of RapidJSON and nlohmann::json on the same bytes. The server
# runs on mimalloc process-wide, so the benchmark links it too (all three
# parsers allocate through it).
kovo_bench(NAME json_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_bench.cpp DEPS kovo_json)
target_compile_definitions(json_bench PRIVATE KOVO_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
find_library(KOVO_JSON_BENCH_MIMALLOC NAMES mimalloc)
if(KOVO_JSON_BENCH_MIMALLOC)
  target_link_libraries(json_bench PRIVATE ${KOVO_JSON_BENCH_MIMALLOC})
endif()
