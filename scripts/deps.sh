#!/usr/bin/env bash
# Installs what the project needs when it is missing (Debian packages, with
# apt-get; run as root or with sudo available). Does nothing at all when
# everything is present.
#
#   scripts/deps.sh           the build and the main job: a C++20 compiler,
#                             CMake, Ninja and Python 3 (summary tools, bench
#                             generators), toml++ (model descriptions), the
#                             NetCDF library (--netcdf), PROJ (its grid
#                             mapping) and pybind11, the Python headers and
#                             numpy (the Python package)
#   scripts/deps.sh --tests   the same, and the test groups tests and python
#                             (what scripts/test.sh needs)
#   scripts/deps.sh GROUP...  the build and the named test groups: tests
#                             (GoogleTest), python (the Python module, its
#                             tests, examples and ensemble benchmark),
#                             browser-tests (the run report's browser tests)
#
# A package is present when its command or file is found, or when dpkg
# knows it as installed. To add one, add a need_pkg line to its group.
set -euo pipefail

want_tests=0
want_python=0
want_browser=0
for a in "$@"; do
  case "$a" in
    --tests) want_tests=1; want_python=1 ;;
    build) ;;
    tests) want_tests=1 ;;
    python) want_tests=1; want_python=1 ;;
    browser-tests) want_tests=1; want_browser=1 ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) echo "deps.sh: unknown group $a (build, tests, python, browser-tests, --tests)" >&2; exit 64 ;;
  esac
done

missing=()

# need_pkg WHAT PACKAGE: PACKAGE is needed unless WHAT is found. WHAT is a
# command name, or a file path (it holds a /; globs allowed); several
# candidates may be given separated by ":" (any one will do); "-" leaves
# the decision to dpkg.
need_pkg() {
  local what=$1 pkg=$2 c
  local IFS=':'
  for c in $what; do
    if [[ $c == - ]]; then
      continue
    elif [[ $c == */* ]]; then
      if compgen -G "$c" >/dev/null; then return 0; fi
    elif command -v "$c" >/dev/null 2>&1; then
      return 0
    fi
  done
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then return 0; fi
  missing+=("$pkg")
}

# The build and the main job (scripts/example.sh): the program with its
# NetCDF output and the Python package. The build leaves out (with a
# message) whatever of the last two is missing.
build_group() {
  local pkg
  need_pkg g++ g++
  need_pkg cmake cmake
  need_pkg ninja ninja-build
  need_pkg /usr/bin/python3 python3
  need_pkg "/usr/include/netcdf.h" libnetcdf-dev
  for pkg in pybind11-dev python3-dev python3-numpy; do
    need_pkg - "$pkg"
  done
  # The CF grid mapping of --crs (the PROJ database); without it only the
  # EPSG code is written.
  need_pkg "/usr/include/proj.h" libproj-dev
  # The model description reader (model/) parses TOML with toml++.
  need_pkg /usr/include/toml++/toml.h libtomlplusplus-dev
}

# Only the tests (scripts/test.sh).
test_group() {
  need_pkg "/usr/lib/*/libgtest.a:/usr/lib/libgtest.a:/usr/local/lib/libgtest.a:/usr/local/lib/*/libgtest.a" libgtest-dev
  # ncdump, which the NetCDF output's tests read files with.
  need_pkg ncdump netcdf-bin
  # pkg-config, with which the install test builds a program against rivnet.pc.
  need_pkg pkg-config pkgconf
}

# test/python: the Python module (pybind11, for Debian's /usr/bin/python3),
# its tests, examples and ensemble benchmark; pyproj (GeoJSON in WGS84) and
# GDAL's ogrinfo and gdalsrsinfo (the map tests); iproute2's ip (the
# ensemble's cluster across network namespaces, skipped without it or
# without root). Only the tests need it; the build skips the module when it
# is absent. dpkg decides for these.
python_group() {
  local pkg
  for pkg in python3-pybind11 python3-distributed \
             python3-xarray python3-netcdf4 python3-pytest python3-scipy python3-matplotlib \
             python3-pyproj gdal-bin; do
    need_pkg - "$pkg"
  done
  need_pkg ip iproute2
}

# test/browser: the run report's browser tests (tests/browser/): headless
# Chromium (RIVNET_CHROMIUM may name another), Node and npm; the node
# packages come from tests/browser/package-lock.json (npm ci).
browser_group() {
  if [ -z "${RIVNET_CHROMIUM:-}" ]; then need_pkg chromium chromium; fi
  need_pkg node nodejs
  need_pkg npm npm
}

build_group
if [ "$want_tests" -eq 1 ]; then test_group; fi
if [ "$want_python" -eq 1 ]; then python_group; fi
if [ "$want_browser" -eq 1 ]; then browser_group; fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "deps.sh: installing ${missing[*]}" >&2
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
