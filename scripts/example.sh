#!/usr/bin/env bash
# Builds the program and runs the bundled estuary deck in build/estuary/;
# "scripts/example.sh delta" runs the Delta model description for 30 days in
# build/delta/ instead, with its NetCDF file and report page.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target rivnet
if [ "${1:-}" = delta ]; then
  shift
  rm -rf build/delta && mkdir -p build/delta
  outputs=(--csv build/delta/csv --report build/delta/delta.html)
  if ./build/rivnet --help | grep -q -- --netcdf; then outputs+=(--netcdf build/delta/delta.nc); fi
  status=0
  start=$(date +%s%N)
  ./build/rivnet -q --work-dir build/delta --out-dir build/delta --record-every 30 \
    "${outputs[@]}" "$@" \
    examples/delta/delta.toml || status=$?
  end=$(date +%s%N)
  echo "rivnet exit status $status, $(( (end - start) / 1000000 )) ms; outputs in build/delta/:"
  ls -l build/delta
  exit $status
fi
rm -rf build/estuary && mkdir -p build/estuary
cp examples/estuary/ESTUARY.DAT build/estuary/
cd build/estuary
status=0
../rivnet "$@" ESTUARY.DAT || status=$?
echo
echo "rivnet exit status $status; outputs in build/estuary/:"
for f in ESTUARY.OUT ESTUARY.DMP ESTUARY.BAL SUMRY2.OUT RESTART.OUT SCRATCH.TMP; do
  [ -f "$f" ] && printf '  %-12s %8d bytes\n' "$f" "$(wc -c <"$f")"
done
exit $status
