#!/usr/bin/env bash
# Builds the program and runs the bundled estuary deck in build/estuary/;
# "scripts/example.sh delta" runs the Delta model description for 30 days in
# build/delta/ instead, with its NetCDF file and report page. Installs what
# the program's own features need when it is missing (see scripts/deps.sh),
# never the test packages. RIVNET_BUILD_DIR names another build folder (its
# configuration is kept).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
b=${RIVNET_BUILD_DIR:-build}
cmake -S . -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$b" -j "$(nproc 2>/dev/null || echo 2)" --target rivnet
if [ "${1:-}" = delta ]; then
  shift
  rm -rf "$b/delta" && mkdir -p "$b/delta"
  outputs=(--csv "$b/delta/csv" --report "$b/delta/delta.html")
  if "./$b/rivnet" --help | grep -q -- --netcdf; then outputs+=(--netcdf "$b/delta/delta.nc"); fi
  status=0
  start=$(date +%s%N)
  "./$b/rivnet" -q --work-dir "$b/delta" --out-dir "$b/delta" --record-every 30 \
    "${outputs[@]}" "$@" \
    examples/delta/delta.toml || status=$?
  end=$(date +%s%N)
  echo "rivnet exit status $status, $(( (end - start) / 1000000 )) ms; outputs in $b/delta/:"
  ls -l "$b/delta"
  exit $status
fi
rm -rf "$b/estuary" && mkdir -p "$b/estuary"
cp examples/estuary/ESTUARY.DAT "$b/estuary/"
cd "$b/estuary"
echo "running the estuary deck in $b/estuary/"
exec ../rivnet "$@" ESTUARY.DAT
