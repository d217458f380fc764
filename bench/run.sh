#!/usr/bin/env bash
# Builds the program and the benchmarks (Release, in their own build
# directory) and prints one table of measurements. Not part of the tests.
#
#   bench/run.sh [--runs N] [--keep]
#
# RIVNET_BENCH_BUILD overrides the build directory (default build-bench);
# the same program built at -O2 (as distributions build it) goes beside it
# in that directory's name with -O2 appended.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${RIVNET_BENCH_BUILD:-$ROOT/build-bench}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIVNET_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target rivnet floor_step records_bench peak_rss threads balance_bench >/dev/null
cmake --build "$BUILD" --target rivnet_baseline >/dev/null 2>&1 ||
  echo "bench/run.sh: rivnet_baseline did not build; the safe-run rows are left out" >&2
cmake -S "$ROOT" -B "$BUILD-O2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIVNET_TESTS=OFF \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build "$BUILD-O2" --target rivnet >/dev/null
python3 "$ROOT/bench/bench.py" --build "$BUILD" --o2 "$BUILD-O2/rivnet" "$@"
echo
exec python3 "$ROOT/bench/outputs_bench.py" --build "$BUILD" "$@"
