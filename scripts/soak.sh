#!/usr/bin/env bash
# A longer random key storm than the test suite's: builds the storm driver
# with AddressSanitizer and UndefinedBehaviorSanitizer in build/soak and types
# KEYS random keys into each program of wiring/program_table.h in turn (the
# lessons in the table's order, then the launcher), checking every invariant
# the test suite's storms check. A failed storm keeps its data folder and says
# where it is.
#
#   scripts/soak.sh [KEYS] [SEED]     (default 2000000 keys, seed from the clock)
set -euo pipefail

keys="${1:-2000000}"
seed="${2:-$(date +%s)}"
if ! [[ "$keys" =~ ^[0-9]+$ ]] || [ "$keys" -eq 0 ] || ! [[ "$seed" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/soak.sh [KEYS] [SEED]" >&2
  exit 2
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/soak"
jobs="$(nproc 2>/dev/null || echo 2)"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$jobs" --target storm_soak

echo "storm of $keys keys per program, seed $seed"
# halt_on_error: the first sanitizer report ends the storm with a failure.
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
exec "$build/storm_soak" "$keys" "$seed"
