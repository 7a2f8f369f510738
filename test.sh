#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/setup.sh
jobs=$(nproc)
export CCACHE_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/kovo-build/ccache"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" -LE 'fuzz|libreoffice'
