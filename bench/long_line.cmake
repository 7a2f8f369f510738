# One long line against the same text in short lines: the prh check and the
# byte-to-character span conversion, at growing sizes. Time per byte stays
# flat when the work is linear in the text.
if(TARGET prh_lint AND TARGET dravik_lint_core)
  kovo_bench(NAME long_line_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/long_line_bench.cpp DEPS prh_lint dravik_lint_core)
endif()
