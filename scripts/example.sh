#!/usr/bin/env bash
# Builds the program and runs the bundled estuary deck in build/estuary/.
# Installs what the program's own features need when it is missing (see
# scripts/deps.sh), never the test packages. RIVNET_BUILD_DIR names another
# build folder (its configuration is kept).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
b=${RIVNET_BUILD_DIR:-build}
cmake -S . -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$b" -j "$(nproc 2>/dev/null || echo 2)" --target rivnet
rm -rf "$b/estuary" && mkdir -p "$b/estuary"
cp examples/estuary/ESTUARY.DAT "$b/estuary/"
cd "$b/estuary"
echo "running the estuary deck in $b/estuary/"
exec ../rivnet "$@" ESTUARY.DAT
