pkg_check_modules(RGO_BENCH_ZIP REQUIRED IMPORTED_TARGET libzip)
find_package(TBB REQUIRED)
kovo_bench(NAME rgo_bench SOURCES rgo_bench.cpp DEPS rgo PkgConfig::RGO_BENCH_ZIP TBB::tbb)
