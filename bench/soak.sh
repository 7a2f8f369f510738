#!/usr/bin/env bash
# Starts kovo_server on 127.0.0.1, runs one mode of bench/soak_driver.py
# against it, prints the server's memory, descriptors and threads before,
# during and after, and stops the server. Traffic goes to 127.0.0.1 only;
# every run is bounded in time.
#
#   bench/soak.sh                           # 60 s of mixed load (soak), with
#                                           # notebook and similarity clients
#   KOVO_SOAK_STATIC_MODEL=1 bench/soak.sh  # the same over a small generated
#                                           # static model: SQLite stores and
#                                           # index caches on disk
#   bench/soak.sh soak --seconds 120
#   bench/soak.sh refused-body --proto h2 --mib 300
#   bench/soak.sh refused-body --path /tovil/parse --auth --chunked --mib 100
#   bench/soak.sh stalled-reply --proto h1 --clients 4   # law-link replies
#                                           # nobody reads (--proto h2: a
#                                           # stream that never opens its window)
#   KOVO_SOAK_NOFILE=1024 bench/soak.sh silent --count 1100
#   bench/soak.sh rapid-reset --streams 5000
#   bench/soak.sh fairness --rounds 10      # a small request beside a large one,
#                                           # and beside one on another server
#
# KOVO_SERVER_BIN picks the binary (default build/kovo-server/kovo_server),
# KOVO_SOAK_PORT the port (default: a free one), KOVO_SOAK_NOFILE a descriptor
# limit for the server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${KOVO_SERVER_BIN:-$root/build/kovo-server/kovo_server}"
mode="${1:-soak}"
[ $# -gt 0 ] && shift
source "$root/bench/server_lib.sh"
control=()
if [ "$mode" = fairness ]; then
  # A second server takes the same large requests as a control: what they
  # cost a small request there is what they cost the machine, not what
  # sharing a server with them costs.
  KOVO_BENCH_PORT="" start_server "$bin" "" control
  control=(--control-port "$port" --control-token "$token")
fi
KOVO_BENCH_PORT="${KOVO_SOAK_PORT:-}"
second=()
second_more=()
if [ "$mode" = soak ]; then
  # The notebook and similarity clients work on files of this run only; the
  # development engines serve them (no model is configured).
  export NOTEBOOK_DATA_DIR="$work/notebooks" DOC_SIMILARITY_CONFIG_PATH="$work/doc-similarity-config.json"
  export DOC_SIMILARITY_BOX_CATALOG_PATH="$work/box-catalog.sqlite"
  unset DOC_SIMILARITY_MODEL_DIR DOC_SIMILARITY_DB_PATH DOC_SIMILARITY_CACHE_PATH DOC_SIMILARITY_MODEL_META_PATH
  if [ -n "${KOVO_SOAK_STATIC_MODEL:-}" ]; then
    python3 "$root/bench/doc_similarity_files.py" --write-model "$work/model"
    export DOC_SIMILARITY_MODEL_DIR="$work/model" DOC_SIMILARITY_DB_PATH="$work/index.sqlite"
    export DOC_SIMILARITY_CACHE_PATH="$work/index-cache.json" DOC_SIMILARITY_MODEL_META_PATH="$work/meta.json"
    export DOC_SIMILARITY_DIM=16
    second_more=(--index-every-loop)
  fi
  KOVO_BENCH_SERVER_FLAGS="--enable-doc-similarity"
fi
# The law links: the refused bodies may be sent there, the stalled replies are.
case "$mode" in refused-body | stalled-reply) KOVO_BENCH_SERVER_FLAGS="--enable-tovil" ;; esac
start_server "$bin" "${KOVO_SOAK_NOFILE:-}"
KOVO_BENCH_SERVER_FLAGS=""
if [ "$mode" = soak ]; then
  second=(--second-token "$(sed -n 's/^DOC_SIMILARITY_NONCE=//p' "$work/stdout")" "${second_more[@]}")
fi
# Let the background start-up (analyser dictionary, lint state) settle.
sleep "${KOVO_SOAK_SETTLE:-3}"
status=0
python3 "$root/bench/soak_driver.py" --port "$port" --token "$token" --pid "$server_pid" "${control[@]}" "$mode" \
  "${second[@]}" "$@" ||
  status=$?
if ! kill -0 "$server_pid" 2>/dev/null; then
  wait "$server_pid" && code=0 || code=$?
  server_pid=""
  echo "the server ended during the run (exit status $code); the end of its log:"
  tail -5 "$work/stderr"
  status=1
fi
echo "server log: $(grep -c 'accept failed' "$work/stderr" || true) \"accept failed\" lines, $(wc -l <"$work/stderr") lines in all; most frequent:"
# Timestamps dropped, so that equal events count together.
cut -d' ' -f2- "$work/stderr" | cut -c1-120 | sort | uniq -c | sort -rn | head -5
exit "$status"
