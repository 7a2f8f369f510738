# Law-text utilities and the law-link records: numerals, dates and
# promulgations over a long statute-like text, notation reading, and the
# link cache and JSON forms.
if(TARGET tovil_core)
  kovo_bench(NAME lawtext_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/lawtext_bench.cpp DEPS tovil_core halvren)
endif()
