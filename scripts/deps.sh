#!/usr/bin/env bash
# Installs what the build needs when it is missing: a C++20 compiler, CMake,
# Ninja, GoogleTest and Python 3 (for the summary-file tools and bench
# generators), the NetCDF library; with --test also what the tests use.
# Debian packages; run as root or with sudo available.
set -euo pipefail

missing=()
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
if ! ls /usr/lib/*/libgtest.a /usr/lib/libgtest.a /usr/local/lib/libgtest.a >/dev/null 2>&1 &&
   ! ls /usr/lib/*/cmake/GTest /usr/local/lib/cmake/GTest >/dev/null 2>&1; then
  missing+=(libgtest-dev)
fi

# NetCDF output (results/): the NetCDF C library and ncdump. Without them
# the program is built without its --netcdf option.
[ -f /usr/include/netcdf.h ] || missing+=(libnetcdf-dev)
command -v ncdump >/dev/null 2>&1 || missing+=(netcdf-bin)

# Test group (deps.sh --test): Debian's xarray and netCDF4 for /usr/bin/python3,
# used by the tests of the NetCDF output.
if [ "${1:-}" = "--test" ] && ! /usr/bin/python3 -c 'import xarray, netCDF4' >/dev/null 2>&1; then
  missing+=(python3-xarray python3-netcdf4)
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
