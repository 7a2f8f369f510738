#!/usr/bin/env bash
# /parse-ooxml of a large statute .docx: the parser against expat alone over
# the same document.xml (ooxml_bench), then the built server's reply time and
# resident memory over repeated parses and after it goes idle. Loopback only.
#
#   bench/parse_memory.sh [PARSES]      # default 120
#
# KOVO_BUILD picks the build folder (default build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KOVO_BUILD:-$root/build}"
parses="${1:-120}"
source "$root/bench/server_lib.sh"

python3 "$root/bench/make_statute_docx.py" "$work/statute.docx"
KOVO_BENCH_DOCX="$work/statute.docx" "$build/bench/ooxml_bench" --benchmark_filter='Docx|Expat' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E 'median|Benchmark'

start_server "$build/kovo-server/kovo_server"
rss() { awk '/VmRSS/ { printf "%.0f MiB", $2 / 1024 }' "/proc/$server_pid/status"; }
parse() {
  curl -s -o /dev/null -w '%{time_total}\n' -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "{\"file_path\":\"$work/statute.docx\"}" "http://127.0.0.1:$port/parse-ooxml"
}
rss_kib() { awk '/VmRSS/ { print $2 }' "/proc/$server_pid/status"; }
echo "server started: $(rss)"
parse >"$work/times"
first="$(rss_kib)"
echo "after 1 parse: $(rss)"
# Where the growth levels off, if it does.
for i in $(seq 2 "$parses"); do
  parse >>"$work/times"
  if (( i % 20 == 0 && i < parses )); then echo "after $i parses: $(rss)"; fi
done
echo "after $parses parses: $(rss) ($(awk -v a="$(rss_kib)" -v b="$first" 'BEGIN { printf "%.2f", a / b }')x the first);" \
  "reply time median $(sort -n "$work/times" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }') s"
sleep 5
echo "idle 5 s: $(rss)"
sleep 10
echo "idle 15 s: $(rss)"
