#!/usr/bin/env bash
# Installs what is missing, builds the server and starts it on port 50051.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/setup.sh
source tools/build-env.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVO_BUILD_TESTS=OFF -DKOVO_BUILD_BENCH=OFF
cmake --build build-release -j "$(nproc)" --target kovo_server
exec ./build-release/kovo-server/kovo_server 50051 "$@"
