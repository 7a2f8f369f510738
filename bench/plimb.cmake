kovo_bench(NAME plimb_bench SOURCES plimb_bench.cpp ${PROJECT_SOURCE_DIR}/plimb/tests/fixture.cpp
           DEPS plimb kovo_json kovo_unicode)
target_include_directories(plimb_bench PRIVATE ${PROJECT_SOURCE_DIR}/plimb/tests)
