#!/usr/bin/env bash
# A clone must build and test on its own: no tracked file outside data/ and
# testdata/ may point at a data folder beside the project.
set -euo pipefail
cd "$(dirname "$0")/.."
pattern='\.\./shared'
hits=$(git ls-files -z -- ':!data/' ':!testdata/' | xargs -0 grep -nE "$pattern" -- 2>/dev/null || true)
if [ -n "$hits" ]; then
  echo "check-no-shared: these files refer to a folder outside the project:" >&2
  echo "$hits" >&2
  exit 1
fi
