#!/usr/bin/env bash
# Builds the program and runs the bundled estuary deck in build/estuary/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target rivnet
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
