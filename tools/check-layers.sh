#!/usr/bin/env bash
# The folders form a plain stack: each uses only folders on lower layers, so
# none needs another that needs it back, and a folder builds and tests with
# what lies below it. This configures a build folder of its own with CMake's
# file API and checks every link between two folders' targets against the
# layers below, which the README's Layout section lists the same way.
#
#   tools/check-layers.sh [build-folder]   (default: build-layers)
set -euo pipefail
cd "$(dirname "$0")/.."

# Lowest first, one line per layer.
layers='
common/result common/unicode common/testing
common/oauth_callback common/random common/hash common/fs common/regex common/json common/xml common/ac
common/log common/url common/zip common/lru common/http_client
common/telemetry
updater dravik-lint/shared matching numbering-matcher plimb rgo tovil-plus/halvren orvane-toolkit/core box-client sharepoint
ooxml-parser dravik-lint/tokenizer/vescor dravik-lint/dravik-lint-core tovil-plus/tovil-core orvane-toolkit/parsers orvane-toolkit/store-core orvane-toolkit/embed-dummy
style-proofreading dravik-lint/mecab-dict dravik-lint/tokenizer/english tovil-session orvane-toolkit/parser-docx orvane-toolkit/parser-pdf orvane-toolkit/store-memory orvane-toolkit/embed-static-jp
document-session docx-chunker dravik-lint/youjiyougo dravik-lint/voice-lint dravik-lint/law-name-lint variable-extractor orvane-toolkit/parser-pptx orvane-toolkit/chunker orvane-toolkit/store-sqlite
dravik-lint/youjiyougo/prebuilt dravik-lint/word-lint dravik-lint/reference-resolver orvane-toolkit/ingest
dravik-lint/notation-unify dravik-lint/prh-lint orvane-toolkit/jp-law-thesaurus
dravik-lint/dravik-lint orvane-toolkit/rag
doc-similarity
notebook
kovo-server
bench
'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' "$layers" | sed '/^$/d' >"$work/layers"

# The README's list is the one readers see; it must say the same.
awk '/^### Layers/ {section = 1; next}
     section && /^```/ {if (inside) exit; inside = 1; next}
     inside {print}' README.md >"$work/readme-layers"
if ! diff -u "$work/layers" "$work/readme-layers" >"$work/diff"; then
  echo "check-layers: the layers in README.md (### Layers) differ from tools/check-layers.sh:" >&2
  cat "$work/diff" >&2
  exit 1
fi

build=${1:-build-layers}
mkdir -p "$build/.cmake/api/v1/query"
touch "$build/.cmake/api/v1/query/codemodel-v2"
if [ -f tools/build-env.sh ]; then source tools/build-env.sh; fi
# Tests and benchmarks are targets too: a test that links a higher folder is
# as much a tangle as a library that does.
if ! cmake -S . -B "$build" -G Ninja -DKOVO_BUILD_TESTS=ON -DKOVO_BUILD_BENCH=ON >"$work/configure.log" 2>&1; then
  echo "check-layers: configuring $build failed (run tools/setup.sh first):" >&2
  tail -n 20 "$work/configure.log" >&2
  exit 1
fi
cmake -DBUILD_DIR="$build" -DLAYERS_FILE="$work/layers" -P tools/check-layers.cmake
