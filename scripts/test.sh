#!/usr/bin/env bash
# Builds the program and its tests and runs them all: once as built (then
# installs that build into a temporary prefix and uses it from outside the
# tree, scripts/test_install.sh), once without any optional library
# (scripts/test_bare.sh), once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests browser-tests
jobs=${RIVNET_JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

bash scripts/test_install.sh build
bash scripts/test_bare.sh

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRIVNET_SANITIZE=ON -DRIVNET_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"
