#!/usr/bin/env bash
# Prepares the IPADIC sources for the analyser's dictionary builder:
# $KOVO_CACHE/ipadic/{lexicon.csv,matrix.def,char.def,unk.def,COPYING}, all UTF-8.
# The package is only unpacked, never installed (it would pull in another
# analyser's tools). The result is keyed by the package's SHA-256 and this
# script's own hash, so a second run with the same inputs does nothing.
set -euo pipefail

source "$(dirname "$0")/../lib/data-package.sh"

cache="${KOVO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kovo-build}"
out="$cache/ipadic"
data_package_up_to_date mecab-ipadic "$out" lexicon.csv && exit 0

mkdir -p "$cache"
work=$(mktemp -d "$cache/ipadic.XXXXXX")
trap 'rm -rf "$work"' EXIT
data_package_fetch mecab-ipadic "$work"
src="$work/root/usr/share/mecab/dic/ipadic"
stage="$work/stage"
mkdir -p "$stage"

# Join the lexicon files in byte-wise file-name order; each file ends its last
# line so that no two lines run together.
: > "$stage/lexicon.csv"
while IFS= read -r f; do
  iconv -f EUC-JP -t UTF-8 "$src/$f" | awk '1' >> "$stage/lexicon.csv"
done < <(cd "$src" && ls -1 -- *.csv | LC_ALL=C sort)
for f in matrix.def char.def unk.def; do
  iconv -f EUC-JP -t UTF-8 "$src/$f" > "$stage/$f"
done
cp "$work/root/usr/share/doc/mecab-ipadic/copyright" "$stage/COPYING"
data_package_publish "$stage" "$out"
echo "ipadic: prepared $(wc -l < "$out/lexicon.csv") lexicon lines in $out" >&2
