#!/usr/bin/env bash
# Installs what the build needs when it is missing: a C++20 compiler, CMake,
# Ninja, GoogleTest and Python 3 (for the summary-file tools and bench
# generators), the NetCDF library (the NetCDF output). Debian packages; run
# as root or with sudo available.
#
#   bash scripts/deps.sh           the build (what scripts/example.sh needs)
#   bash scripts/deps.sh python    the build and the test/python group
#   bash scripts/deps.sh browser-tests   the build and the test/browser group
set -euo pipefail

want_python=0
want_browser=0
for group in "$@"; do
  case "$group" in
    build) ;;
    python) want_python=1 ;;
    browser-tests) want_browser=1 ;;
    *) echo "deps.sh: unknown group $group (build, python, browser-tests)" >&2; exit 64 ;;
  esac
done

missing=()
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
# True when any of the (expanded) paths exists.
any_exists() { for f in "$@"; do [ -e "$f" ] && return 0; done; return 1; }
if ! any_exists /usr/lib/*/libgtest.a /usr/lib/libgtest.a /usr/local/lib/libgtest.a &&
   ! any_exists /usr/lib/*/cmake/GTest /usr/local/lib/cmake/GTest; then
  missing+=(libgtest-dev)
fi

# ---- group netcdf: the NetCDF C library and ncdump, for the NetCDF output
# (results/). Without them the program is built without its --netcdf option.
[ -f /usr/include/netcdf.h ] || missing+=(libnetcdf-dev)
command -v ncdump >/dev/null 2>&1 || missing+=(netcdf-bin)

# ---- group test/python: the Python module (pybind11, for Debian's
# /usr/bin/python3), its tests, examples and ensemble benchmark. Only the
# tests need it; the build skips the module when it is absent.
if [ "$want_python" -eq 1 ]; then
  for pkg in pybind11-dev python3-pybind11 python3-dev python3-numpy python3-distributed \
             python3-xarray python3-netcdf4 python3-pytest python3-scipy python3-matplotlib; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
fi

# ---- group test/browser: the run report's browser tests (tests/browser/):
# headless Chromium (RIVNET_CHROMIUM may name another), Node and npm; the
# node packages come from tests/browser/package-lock.json (npm ci).
if [ "$want_browser" -eq 1 ]; then
  command -v chromium >/dev/null 2>&1 || [ -n "${RIVNET_CHROMIUM:-}" ] || missing+=(chromium)
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}" >&2
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then as_root=(sudo); else
    echo "need root (or sudo) to install: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q "${missing[@]}"
