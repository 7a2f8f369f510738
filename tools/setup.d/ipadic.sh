#!/usr/bin/env bash
# Prepares the IPADIC sources for the analyser's dictionary builder:
# $KOVO_CACHE/ipadic/{lexicon.csv,matrix.def,char.def,unk.def,COPYING}, all UTF-8.
# The package is only unpacked, never installed (it would pull in another
# analyser's tools). The result is keyed by the package's SHA-256 and this
# script's own hash, so a second run with the same inputs does nothing.
set -euo pipefail

cache="${KOVO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kovo-build}"
out="$cache/ipadic"
self_hash=$(sha256sum "$0" | cut -d' ' -f1)

# The archive's hash is known from the package index without downloading it.
pkg_hash=$(apt-cache show --no-all-versions mecab-ipadic 2>/dev/null | sed -n 's/^SHA256: //p' | head -n1 || true)
if [ -f "$out/.key" ] && [ -f "$out/lexicon.csv" ]; then
  if [ -z "$pkg_hash" ] || [ "$(cat "$out/.key")" = "$pkg_hash $self_hash" ]; then
    exit 0
  fi
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/ipadic.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -q mecab-ipadic >/dev/null 2>&1) || {
  # apt refuses to write as _apt into some folders; a plain download as the
  # current user works everywhere.
  (cd "$work" && apt-get download -q -o APT::Sandbox::User="$(id -un)" mecab-ipadic >/dev/null)
}
deb=$(ls "$work"/mecab-ipadic_*.deb)
got_hash=$(sha256sum "$deb" | cut -d' ' -f1)
if [ -n "$pkg_hash" ] && [ "$got_hash" != "$pkg_hash" ]; then
  echo "ipadic: downloaded package hash $got_hash does not match the index ($pkg_hash)" >&2
  exit 1
fi
dpkg-deb -x "$deb" "$work/root"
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
echo "$got_hash $self_hash" > "$stage/.key"

rm -rf "$out.old"
[ -d "$out" ] && mv "$out" "$out.old"
mv "$stage" "$out"
rm -rf "$out.old"
echo "ipadic: prepared $(wc -l < "$out/lexicon.csv") lexicon lines in $out" >&2
