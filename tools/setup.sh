#!/usr/bin/env bash
# Installs what the build needs and prepares data that does not live in the
# repository. Safe to run again: every step checks before it acts.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache="${XDG_CACHE_HOME:-$HOME/.cache}/kovo-build"
mkdir -p "$cache"

packages=(
  build-essential g++ cmake ninja-build pkg-config ccache git ca-certificates curl
  libboost1.81-dev libnghttp2-dev libcurl4-openssl-dev
  libpcre2-dev libre2-dev libonig-dev libicu-dev libexpat1-dev libzip-dev libzstd-dev zstd
  libsqlite3-dev libssl-dev libmimalloc-dev libtbb-dev libcld2-dev libcmark-dev
  libpoppler-cpp-dev poppler-data
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  rapidjson-dev nlohmann-json3-dev b3sum
  unicode-data
)
# npm only fetches the sqlite-vec package; a machine that already has one keeps it.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# sqlite-vec ships its loadable extension inside an npm package. The version is
# pinned and the library checked, so a later publish cannot change what we load.
vec_version=0.1.9
vec_sha256=5923730861b86c707cca5602b5f91092f9e52a46706dbc6e269fd4bb9c4498e8
vec_dir="$cache/sqlite-vec"
vec_ok() { [ -f "$vec_dir/vec0.so" ] && echo "$vec_sha256  $vec_dir/vec0.so" | sha256sum -c --status; }
if ! vec_ok; then
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "sqlite-vec-linux-x64@$vec_version" >/dev/null && tar xzf sqlite-vec-linux-x64-*.tgz)
  if ! echo "$vec_sha256  $tmp/package/vec0.so" | sha256sum -c --status; then
    echo "setup: sqlite-vec-linux-x64@$vec_version: vec0.so does not have the expected SHA-256" >&2
    rm -rf "$tmp"
    exit 1
  fi
  mkdir -p "$vec_dir"
  cp "$tmp/package/vec0.so" "$vec_dir/vec0.so.new"
  mv "$vec_dir/vec0.so.new" "$vec_dir/vec0.so"
  rm -rf "$tmp"
fi

# Generated data steps register themselves as scripts in tools/setup.d.
if [ -d "$root/tools/setup.d" ]; then
  for step in "$root"/tools/setup.d/*.sh; do
    [ -e "$step" ] || continue
    KOVO_CACHE="$cache" bash "$step"
  done
fi
