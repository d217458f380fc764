#!/usr/bin/env bash
# The run report's browser tests (CTest runs this): installs Chromium, Node
# and the pinned node packages when they are missing, then runs the tests
# on the given program, writing pages and screenshots under OUT_DIR.
#
#     bash tests/browser/run.sh build/rivnet build/browser
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "${1:?usage: run.sh RIVNET_EXE OUT_DIR}")
out=$(realpath -m "${2:?usage: run.sh RIVNET_EXE OUT_DIR}")

bash "$here/../../scripts/deps.sh" browser-tests
cd "$here"
# puppeteer-core drives the installed Chromium and downloads no browser.
if [ ! -f node_modules/puppeteer-core/package.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
mkdir -p "$out"
RIVNET_EXE="$exe" RIVNET_BROWSER_OUT="$out" exec node --test report.test.mjs quality.test.mjs
