# Helpers that keep every folder's CMakeLists.txt to a few lines.
#
#   kovo_library(NAME json SOURCES a.cpp b.cpp DEPS other_lib PRIVATE_DEPS zstd)
#   kovo_test(NAME json_test SOURCES tests/x_test.cpp DEPS json [LABELS slow])
#   kovo_fuzzer(NAME json_fuzz SOURCES fuzz/json_fuzz.cpp DEPS json)
#   kovo_bench(NAME json_bench SOURCES json_bench.cpp DEPS json)   (from bench/*.cmake)
#
# Public headers live in <folder>/include and are the only ones other
# folders may include.

function(kovo_library)
  cmake_parse_arguments(K "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${K_NAME} STATIC ${K_SOURCES})
  target_include_directories(${K_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${K_NAME} PUBLIC ${K_DEPS} PRIVATE ${K_PRIVATE_DEPS})
  if(KOVO_FUZZ)
    target_compile_options(${K_NAME} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  endif()
endfunction()

function(kovo_test)
  cmake_parse_arguments(K "" "NAME;TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT KOVO_BUILD_TESTS)
    return()
  endif()
  add_executable(${K_NAME} ${K_SOURCES})
  target_include_directories(${K_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                               ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${K_NAME} PRIVATE ${K_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # A test's own code is glue around the libraries, which keep their
  # optimisation; unoptimised, the test files (half of a cold build) compile
  # a third faster, which is what keeps a two-core CI run within its time.
  if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
    target_compile_options(${K_NAME} PRIVATE -O0)
  endif()
  # One CTest entry per binary: fixtures that load large data do it once.
  add_test(NAME ${K_NAME} COMMAND ${K_NAME})
  set_tests_properties(${K_NAME} PROPERTIES
    ENVIRONMENT "KOVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};KOVO_TESTDATA_DIR=${PROJECT_SOURCE_DIR}/testdata"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(K_LABELS)
    set_tests_properties(${K_NAME} PROPERTIES LABELS "${K_LABELS}")
  endif()
  if(K_TIMEOUT)
    set_tests_properties(${K_NAME} PROPERTIES TIMEOUT ${K_TIMEOUT})
  else()
    set_tests_properties(${K_NAME} PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# libFuzzer targets exist only in the clang build (KOVO_FUZZ=ON). CTest runs
# each briefly under the "fuzz" label; the seed corpus folder is optional.
#
# A small CI machine cannot build every target's libraries with clang beside
# the test build in its time, so it builds one of KOVO_FUZZ_GROUPS groups per
# run (KOVO_FUZZ_GROUP, chosen by tools/run-extra-tests.sh in turn); a target's
# group follows from its name, so every target runs within that many runs.
set(KOVO_FUZZ_GROUPS 1 CACHE STRING "Number of groups the fuzz targets are split into")
set(KOVO_FUZZ_GROUP 0 CACHE STRING "The group of fuzz targets this build makes (0-based)")
function(kovo_fuzzer)
  cmake_parse_arguments(K "" "NAME;CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT KOVO_FUZZ)
    return()
  endif()
  string(MD5 name_hash "${K_NAME}")
  string(SUBSTRING "${name_hash}" 0 4 name_hash)
  math(EXPR group "0x${name_hash} % ${KOVO_FUZZ_GROUPS}")
  if(NOT group EQUAL KOVO_FUZZ_GROUP)
    return()
  endif()
  add_executable(${K_NAME} ${K_SOURCES})
  target_link_libraries(${K_NAME} PRIVATE ${K_DEPS})
  target_compile_options(${K_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${K_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  # libFuzzer writes new inputs into its first folder, so that one lives in
  # the build tree and the seeds stay read-only.
  set(work_corpus ${CMAKE_CURRENT_BINARY_DIR}/${K_NAME}_corpus)
  file(MAKE_DIRECTORY ${work_corpus})
  set(corpus_args ${work_corpus})
  if(K_CORPUS)
    list(APPEND corpus_args ${CMAKE_CURRENT_SOURCE_DIR}/${K_CORPUS})
  endif()
  add_test(NAME ${K_NAME}
           COMMAND ${K_NAME} -max_total_time=20 -rss_limit_mb=2048 -timeout=10 ${corpus_args})
  set_tests_properties(${K_NAME} PROPERTIES LABELS fuzz TIMEOUT 300)
  add_dependencies(kovo_fuzzers ${K_NAME})
endfunction()
if(KOVO_FUZZ AND NOT TARGET kovo_fuzzers)
  add_custom_target(kovo_fuzzers)
endif()

function(kovo_bench)
  cmake_parse_arguments(K "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${K_NAME} ${K_SOURCES})
  target_link_libraries(${K_NAME} PRIVATE ${K_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
