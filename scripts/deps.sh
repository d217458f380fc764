#!/usr/bin/env bash
# Installs what the build needs when it is missing: a C++20 compiler, CMake,
# Ninja, GoogleTest and Python 3 (for the summary-file tools and bench
# generators). Debian packages; run as root or with sudo available.
#
#     bash scripts/deps.sh                  # the build group
#     bash scripts/deps.sh browser-tests    # the browser tests' group (tests/browser/)
set -euo pipefail

as_root=()
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then as_root=(sudo); fi

# ---- Test group: the browser tests of the run report ----------------------
# `deps.sh browser-tests` installs headless Chromium, Node and npm (Debian
# packages) for tests/browser/; the build and the example never need them.
if [ "${1:-}" = browser-tests ]; then
  browser_missing=()
  command -v chromium >/dev/null 2>&1 || [ -n "${RIVNET_CHROMIUM:-}" ] || browser_missing+=(chromium)
  command -v node >/dev/null 2>&1 || browser_missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || browser_missing+=(npm)
  [ ${#browser_missing[@]} -eq 0 ] && exit 0
  if [ "$(id -u)" -ne 0 ] && [ ${#as_root[@]} -eq 0 ]; then
    echo "need root (or sudo) to install: ${browser_missing[*]}" >&2
    exit 1
  fi
  echo "installing for the browser tests: ${browser_missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q "${browser_missing[@]}"
  exit 0
fi

# ---- Build group: what the build, the tests and the example need -----------
missing=()
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
if ! ls /usr/lib/*/libgtest.a /usr/lib/libgtest.a /usr/local/lib/libgtest.a >/dev/null 2>&1 &&
   ! ls /usr/lib/*/cmake/GTest /usr/local/lib/cmake/GTest >/dev/null 2>&1; then
  missing+=(libgtest-dev)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ] && [ ${#as_root[@]} -eq 0 ]; then
  echo "need root (or sudo) to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q "${missing[@]}"
