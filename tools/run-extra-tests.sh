#!/usr/bin/env bash
# Suites that need more than the unit build: documents written by LibreOffice
# (installed here when missing), then libFuzzer targets (clang only).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/build-env.sh
bash tools/install-libreoffice.sh
ctest --test-dir build --output-on-failure -L libreoffice
if command -v clang++ >/dev/null 2>&1; then
  # On fewer than four processors the clang build of every fuzz target's
  # libraries would take a CI run past its time: such a machine builds one of
  # three groups per run, in turn by commit count, so each target still runs
  # every third run. KOVO_FUZZ_GROUPS overrides the count.
  groups="${KOVO_FUZZ_GROUPS:-$([ "$(nproc)" -lt 4 ] && echo 3 || echo 1)}"
  group=$(( $(git rev-list --count HEAD 2>/dev/null || echo 0) % groups ))
  echo "fuzz targets: group $group of $groups" >&2
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" -DKOVO_FUZZ=ON \
    -DKOVO_FUZZ_GROUPS="$groups" -DKOVO_FUZZ_GROUP="$group"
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
