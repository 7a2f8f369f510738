kovo_bench(NAME matching_bench SOURCES matching_bench.cpp DEPS matching)
