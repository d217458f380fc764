#!/usr/bin/env bash
# The build without any optional library (CI runs it): every optional
# package hidden at configure time. It must build, pass the tests that need
# none of them, run the estuary example as scripts/example.sh does with
# outputs equal to the golden ones, and refuse --netcdf with status 64.
set -euo pipefail
cd "$(dirname "$0")/.."
b=build-bare
jobs=${RIVNET_JOBS:-$(nproc 2>/dev/null || echo 2)}
rm -f "$b/CMakeCache.txt"   # the hidden packages are exactly these, whatever was configured before
cmake -S . -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRIVNET_BENCH=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_netCDF=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=TRUE \
  -DRIVNET_PYTEST=OFF -DRIVNET_BROWSER_TESTS=OFF | grep -Ei 'left out|skipped|without' || true
cmake --build "$b" -j "$jobs"
ctest --test-dir "$b" --output-on-failure --no-tests=error -j "$jobs"

RIVNET_BUILD_DIR=$b bash scripts/example.sh
for pair in ESTUARY.OUT:ESTUARY.OUT ESTUARY.DMP:ESTUARY.DMP RESTART.OUT:ESTUARY.RST SUMRY2.OUT:ESTUARY.SUM; do
  cmp "$b/estuary/${pair%%:*}" "tests/golden/${pair#*:}"
done
echo "bare build: the estuary example's files equal tests/golden/ESTUARY.*"
bash tests/golden/compare.sh "$b/rivnet"

status=0
(cd "$b/estuary" && ../rivnet -q --netcdf x.nc ESTUARY.DAT) 2>"$b/netcdf.err" || status=$?
if [ "$status" -ne 64 ] || ! grep -q "built without NetCDF" "$b/netcdf.err" || [ -e "$b/estuary/x.nc" ]; then
  echo "bare build: --netcdf gave status $status, not 64 with a message:" >&2
  cat "$b/netcdf.err" >&2
  exit 1
fi
echo "bare build: --netcdf refused with status 64: $(head -1 "$b/netcdf.err")"
