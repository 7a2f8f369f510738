#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/setup.sh
jobs=$(nproc)
source tools/build-env.sh
# The benchmarks are run by hand, never by the tests: a machine with fewer
# than four processors leaves them out, so a cold two-core CI run stays
# within its time (KOVO_BUILD_BENCH=ON builds them anyway).
bench=${KOVO_BUILD_BENCH:-$([ "$jobs" -lt 4 ] && echo OFF || echo ON)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DKOVO_BUILD_BENCH="$bench"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" -LE 'fuzz|libreoffice'
