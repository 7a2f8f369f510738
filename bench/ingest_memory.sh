#!/usr/bin/env bash
# Peak memory and outcome of ingesting each hostile source file of
# make_hostile_sources.py and the hostile workbooks of testdata/workbooks
# (millions of cells in 70 KB; a worksheet cut short), one process per case,
# then of a folder holding them all beside one ordinary file (notebook folder
# route and similarity index job), then of five ingests of the workbook of
# millions of cells at once. Figures come from /usr/bin/time -v; each peak
# should stay below 600 MiB.
#
#   bench/ingest_memory.sh [SIZE_MIB] [MARKDOWN_MIB]     # default 250 250
#
# 250 MiB parts stay under the package caps but not under the part caps;
# 60 30 gives parts under them, whose text then meets the text budget.
#
# KOVO_BUILD picks the build folder (default build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KOVO_BUILD:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/make_hostile_sources.py" "$work" "${1:-250}" "${2:-250}"
python3 "$root/testdata/workbooks/make_workbooks.py" "$work"
run() {
  /usr/bin/time -v "$build/bench/ingest_memory" "$@" 2>"$work/time" | sed 's/; peak .*//'
  awk -F': ' '/Maximum resident set size/ { peak = $2 / 1024 } /Elapsed \(wall clock\)/ { wall = $2 }
              END { printf "    peak %.0f MiB, %s wall\n", peak, wall }' "$work/time"
}
for f in sparse.txt part.docx part.pptx part.xlsx paragraphs.md cells.xlsx cut-sheet.xlsx; do
  run file "$work/$f"
done
run notebook-folder "$work"
run index-folder "$work"
run concurrent 5 "$work/cells.xlsx"
