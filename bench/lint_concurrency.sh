#!/usr/bin/env bash
# POST /lint/check over 1, 8 and 32 keep-alive connections, each request one
# statute paragraph, every wrk thread on its own paragraphs, against one or
# more built servers in turn (say, an older build beside today's). Loopback only.
#
#   bench/lint_concurrency.sh [BIN ...]    # default build/kovo-server/kovo_server
#
# KOVO_LINT_DURATION sets each run's length (10s). Needs wrk (installed here
# when missing and run as root). The in-process kovo_server_lint_bench also
# checks every reply against the one-at-a-time answer; this one compares builds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
duration="${KOVO_LINT_DURATION:-10s}"
[ "$#" -gt 0 ] || set -- "$root/build/kovo-server/kovo_server"

source "$root/bench/server_lib.sh"
need_commands wrk:wrk

# One JSON request body per line: the main provisions' paragraphs of every
# statute in the test data.
python3 - "$root/testdata/statutes" >"$work/bodies.jsonl" <<'PY'
import json, pathlib, sys, xml.etree.ElementTree as ET
for path in sorted(pathlib.Path(sys.argv[1]).glob("*/*.xml")):
    body = ET.parse(path).getroot().find("LawBody/MainProvision")
    if body is None:
        continue
    for para in body.iter("Paragraph"):
        text = "".join("".join(s.itertext()) for s in para.iter("Sentence")).strip()
        if text:
            print(json.dumps({"lintId": "bench", "texts": [text]}, ensure_ascii=False))
PY
echo "$(wc -l <"$work/bodies.jsonl") statute paragraphs"

cat >"$work/lint.lua" <<'LUA'
local bodies = {}
local counter = 0
local threads = {}
function setup(thread)
  thread:set("id", counter)
  counter = counter + 1
  table.insert(threads, thread)
end
function init(args)
  for line in io.lines(args[1]) do bodies[#bodies + 1] = line end
  -- Every thread starts at its own place so no two send the same text at once.
  next_body = (id * 997) % #bodies
  wrk.method = "POST"
  wrk.headers["Authorization"] = "Bearer " .. args[2]
  wrk.headers["Content-Type"] = "application/json"
end
function request()
  next_body = next_body % #bodies + 1
  return wrk.format(nil, "/lint/check", nil, bodies[next_body])
end
function response(status, headers, body)
  if status ~= 200 or not string.find(body, '"status":"success"', 1, true) then failed = (failed or 0) + 1 end
end
function done(summary, latency, requests)
  local total = 0
  for _, thread in ipairs(threads) do total = total + (thread:get("failed") or 0) end
  io.write(string.format("failed checks: %d\n", total))
end
LUA

for bin in "$@"; do
  [ -x "$bin" ] || { echo "no server binary at $bin" >&2; exit 1; }
  start_server "$bin"
  # The lint state builds in the background: wait for a successful check.
  for _ in $(seq 1 600); do
    reply="$(head -n 1 "$work/bodies.jsonl" | curl -s -H "Authorization: Bearer $token" \
      -H 'Content-Type: application/json' --data-binary @- "http://127.0.0.1:$port/lint/check" || true)"
    case "$reply" in *'"status":"success"'*) break ;; esac
    sleep 0.1
  done
  echo "== $bin"
  for c in 1 8 32; do
    t=$((c < 4 ? c : 4))
    out="$(wrk -t"$t" -c"$c" -d"$duration" --latency -s "$work/lint.lua" "http://127.0.0.1:$port" -- "$work/bodies.jsonl" "$token")"
    rps="$(awk '/Requests\/sec/ { print $2 }' <<<"$out")"
    p50="$(awk '$1 == "50%" { print $2 }' <<<"$out")"
    errors="$(grep -E 'Non-2xx|Socket errors|failed checks: [1-9]' <<<"$out" | tr '\n' ' ' || true)"
    printf '%2d connections: %10s req/s  p50 %s %s\n' "$c" "$rps" "$p50" "$errors"
  done
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""
done
