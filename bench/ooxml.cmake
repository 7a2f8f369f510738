pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
kovo_bench(NAME ooxml_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ooxml_bench.cpp DEPS ooxml_parser kovo_zip PkgConfig::EXPAT)
