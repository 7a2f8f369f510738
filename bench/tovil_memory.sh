#!/usr/bin/env bash
# Memory of one law-link parse, by body size: a fresh built server (started
# with --enable-tovil) per size gets one /tovil/parse of lines dense with
# citations of the Civil Code (bench/tovil_memory.py); printed are the reply's
# size and time, the server's peak resident memory, its resident memory after
# the reply, 5 s and 15 s later, and the longest wait of requests on other
# connections meanwhile (a reply built on a connection thread holds up that
# thread's connections).
# Loopback only.
#
#   bench/tovil_memory.sh [MIB[:names|:sync|:names-sync] ...]   # default 1 3 4 16 3:names 3:sync
#
# 3 MiB is the largest body the routes accept; MIB:names sends one law name a
# line instead, the text whose parse takes the most memory for its size, and
# MIB:sync the citations as a /tovil/sync snapshot (its session keeps them),
# MIB:names-sync the names as one.
#
# KOVO_BUILD picks the build folder (default build). A body above the
# server's limit gets its refusal; the line says so by its tiny reply.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KOVO_BUILD:-$root/build}"
sizes=("$@")
[ "${#sizes[@]}" -eq 0 ] && sizes=(1 3 4 16 3:names 3:sync)
source "$root/bench/server_lib.sh"
export KOVO_BENCH_SERVER_FLAGS="--enable-tovil ${KOVO_BENCH_SERVER_FLAGS:-}"
for size in "${sizes[@]}"; do
  kind=citations
  [[ "$size" == *:* ]] && kind="${size#*:}"
  python3 "$root/bench/tovil_memory.py" body "$work/body.json" "${size%%:*}" "$kind"
  start_server "$build/kovo-server/kovo_server"
  python3 "$root/bench/tovil_memory.py" run "$port" "$token" "$server_pid" "$work/body.json"
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
done
