#!/usr/bin/env bash
# Suites that need more than the unit build: documents written by LibreOffice
# (installed here when missing), then libFuzzer targets (clang only).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/build-env.sh
bash tools/install-libreoffice.sh
ctest --test-dir build --output-on-failure -L libreoffice
if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" -DKOVO_FUZZ=ON
  # Read the whole target list first: grep -q stops reading at its first
  # match, and under pipefail the writer's SIGPIPE would skip the fuzzers.
  targets="$(cmake --build build-fuzz --target help)"
  if grep -q 'kovo_fuzzers' <<<"$targets"; then
    cmake --build build-fuzz -j "$(nproc)" --target kovo_fuzzers
    ctest --test-dir build-fuzz --output-on-failure -j "$(nproc)" -L fuzz
  fi
else
  echo "clang not found: fuzz targets skipped" >&2
fi
