#!/usr/bin/env bash
# Builds the test suite with a sanitizer in a build folder of its own and runs
# it (everything but the fuzz and libreoffice labels).
#
#   tools/sanitize.sh                      # AddressSanitizer + UBSan, build-asan, every test
#   tools/sanitize.sh asan kovo_server     # only the tests whose names match the regex
#   tools/sanitize.sh tsan kovo_server     # ThreadSanitizer, build-tsan
#
# The second argument is a ctest -R regex; only the test binaries it names are
# built (all of them without it). KOVO_SANITIZE_JOBS sets the build's -j (4).
# The compiler cache is the shared one (tools/build-env.sh): the sanitizer
# flags are part of every object's key, so these builds never mix with the
# ordinary ones. Not run by CI: an ASan build of the whole tree takes long.
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-asan}"
filter="${2:-}"
jobs="${KOVO_SANITIZE_JOBS:-4}"
source tools/build-env.sh

case "$kind" in
  asan)
    build=build-asan
    sanitizer=address
    # Leaks are reported at exit; a failed UBSan check stops the test.
    export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:abort_on_error=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ;;
  tsan)
    build=build-tsan
    sanitizer=thread
    export TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp:second_deadlock_stack=1:halt_on_error=0"
    ;;
  *)
    echo "usage: tools/sanitize.sh [asan|tsan] [ctest -R regex]" >&2
    exit 2
    ;;
esac

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g" \
    -DKOVO_SANITIZER="$sanitizer" -DKOVO_BUILD_BENCH=OFF
fi

if [ -n "$filter" ]; then
  # The test binaries the regex names, plus the server that process tests spawn.
  mapfile -t targets < <(ctest --test-dir "$build" -N -R "$filter" -LE 'fuzz|libreoffice' |
                         sed -n 's/^ *Test *#[0-9]*: *//p')
  if grep -qx 'kovo_server_process_test\|kovo_server_startup_test' < <(printf '%s\n' "${targets[@]}"); then
    targets+=(kovo_server)
  fi
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  ctest --test-dir "$build" -R "$filter" -LE 'fuzz|libreoffice' --output-on-failure -j "$jobs"
else
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" -LE 'fuzz|libreoffice' --output-on-failure -j "$jobs"
fi
