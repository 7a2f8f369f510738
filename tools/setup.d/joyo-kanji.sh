#!/usr/bin/env bash
# Prepares the table of 常用漢字 for the built-in usage rules:
# $KOVO_CACHE/joyo-kanji/joyo.txt, one character per line in code point order,
# UTF-8, with the dictionary's licence beside it (COPYING).
#
# The characters come from KANJIDIC, taken from Debian's `kanjidic` data
# package, which is only unpacked, never installed. A KANJIDIC line starts
# with the kanji; a field G1 to G6 (taught in primary school) or G8 (the rest
# of the table) marks a 常用漢字. The file covers JIS X 0208, which lacks four
# characters of the 2010 table (𠮟 塡 剝 頰, all from JIS X 0213); they are
# added by code point. Anything but exactly 2,136 distinct characters stops
# the set-up: a changed upstream file must be looked at, not embedded.
#
# The result is keyed by the package's SHA-256 and this script's own hash, so
# a second run with the same inputs does nothing.
set -euo pipefail

source "$(dirname "$0")/../lib/data-package.sh"

cache="${KOVO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kovo-build}"
out="$cache/joyo-kanji"
expected=2136
data_package_up_to_date kanjidic "$out" joyo.txt && exit 0

mkdir -p "$cache"
work=$(mktemp -d "$cache/joyo-kanji.XXXXXX")
trap 'rm -rf "$work"' EXIT
data_package_fetch kanjidic "$work"
deb=$data_package_deb
src="$work/root/usr/share/edict/kanjidic"
[ -f "$src" ] || { echo "joyo-kanji: $src is missing from the package" >&2; exit 1; }
stage="$work/stage"
mkdir -p "$stage"

{
  # Comment lines start with "#"; the first field of every other line is the
  # kanji itself.
  iconv -f EUC-JP -t UTF-8 "$src" |
    awk '!/^#/ { for (i = 2; i <= NF; i++) if ($i ~ /^G([1-6]|8)$/) { print $1; break } }'
  printf '%s\n' $'\U00020B9F' $'\U00005861' $'\U0000525D' $'\U00009830'
} > "$work/unsorted.txt"

# Code point order: in UTF-8, byte order is code point order.
LC_ALL=C sort -u "$work/unsorted.txt" > "$stage/joyo.txt"
count=$(wc -l < "$stage/joyo.txt")
all=$(wc -l < "$work/unsorted.txt")
if [ "$count" -ne "$expected" ] || [ "$all" -ne "$expected" ]; then
  echo "joyo-kanji: ERROR: expected $expected distinct 常用漢字, found $count ($all lines) in $deb" >&2
  exit 1
fi
# Every line must be one character: a kanji of three or four UTF-8 bytes.
if LC_ALL=C grep -qvxE $'[\xe0-\xef][\x80-\xbf]{2}|[\xf0-\xf4][\x80-\xbf]{3}' "$stage/joyo.txt"; then
  echo "joyo-kanji: ERROR: a line of the table is not a single kanji" >&2
  exit 1
fi
cp "$work/root/usr/share/doc/kanjidic/copyright" "$stage/COPYING"
data_package_publish "$stage" "$out"
echo "joyo-kanji: prepared $count characters in $out" >&2
