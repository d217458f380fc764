#!/usr/bin/env bash
# The installed program (CI runs it after the full build): cmake --install
# into a temporary prefix, then, from outside the source tree, with nothing
# of the tree on any path:
#  - the installed rivnet runs the estuary deck; its files equal the golden
#    ones (tests/golden/ESTUARY.*);
#  - a C++ program (tests/install/) is built against the installed CMake
#    package (find_package(rivnet), rivnet::rivnet) and with pkg-config, and
#    runs the estuary deck;
#  - a fresh /usr/bin/python3 imports the installed Python package and runs
#    the estuary deck; an interpreter that cannot load it gets one line;
#  - the installed rivnet-deck builds the estuary deck from its TOML;
#  - each installed command answers --help.
#     bash scripts/test_install.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
say() { echo "install: $*"; }

# The program and its message file.
mkdir "$tmp/run" && cp "$root/examples/estuary/ESTUARY.DAT" "$tmp/run/"
(cd "$tmp/run" && env -u PYTHONPATH "$prefix/bin/rivnet" ESTUARY.DAT >console.txt)
grep -q "^completed: cycle 4800" "$tmp/run/console.txt"
for pair in ESTUARY.OUT:ESTUARY.OUT ESTUARY.DMP:ESTUARY.DMP RESTART.OUT:ESTUARY.RST SUMRY2.OUT:ESTUARY.SUM; do
  cmp "$tmp/run/${pair%%:*}" "$root/tests/golden/${pair#*:}"
done
[ -f "$prefix/share/rivnet/RIVMES.DAT" ]
say "bin/rivnet ran the estuary deck; its files equal tests/golden/ESTUARY.*"

# The C++ API: a user's project, configured from a copy outside the tree.
cp -r "$root/tests/install" "$tmp/app"
cmake -S "$tmp/app" -B "$tmp/app/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$tmp/app/build" >/dev/null
mkdir "$tmp/api" && cp "$root/examples/estuary/ESTUARY.DAT" "$tmp/api/"
(cd "$tmp/api" && "$tmp/app/build/app" ESTUARY.DAT) | tee "$tmp/api/out.txt"
grep -q "40 junctions, cycle 4800" "$tmp/api/out.txt"
cmp "$tmp/api/ESTUARY.OUT" "$root/tests/golden/ESTUARY.OUT"
say "a C++ program built with find_package(rivnet) ran the estuary deck"
pc=$(find "$prefix" -name rivnet.pc)
# shellcheck disable=SC2046
c++ -o "$tmp/app/app-pc" "$tmp/app/app.cpp" $(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs rivnet)
(cd "$tmp/api" && "$tmp/app/app-pc" ESTUARY.DAT) | grep -q "40 junctions, cycle 4800"
say "the same program built with pkg-config --cflags --libs rivnet ran it"

# The Python package, when it was built: a fresh process outside the tree.
site=$(find "$prefix" -type d -name rivnet -path '*-packages/rivnet' | head -1)
if [ -n "$site" ]; then
  site=$(dirname "$site")
  mkdir "$tmp/py" && cp "$root/examples/estuary/ESTUARY.DAT" "$tmp/py/"
  (cd "$tmp/py" && PYTHONPATH=$site /usr/bin/python3 -c '
import sys, rivnet
assert rivnet.__file__.startswith(sys.argv[1]), rivnet.__file__
sim = rivnet.Simulation("ESTUARY.DAT", workdir="w")
sim.run()
assert sim.status == rivnet.RunStatus.Completed and sim.cycle == 4800, sim.result
print("rivnet", rivnet.__version__, "from", rivnet.__file__, "cycle", sim.cycle)
' "$site")
  cmp "$tmp/py/w/ESTUARY.OUT" "$root/tests/golden/ESTUARY.OUT"   # a working folder holds every file
  say "the installed Python package ran the estuary deck"
  # An interpreter that cannot see numpy (no site folders): one line.
  status=0
  (cd "$tmp/py" && PYTHONPATH=$site /usr/bin/python3 -S -m rivnet ESTUARY.DAT) 2>"$tmp/py/err.txt" || status=$?
  if [ "$status" -ne 1 ] || [ "$(wc -l <"$tmp/py/err.txt")" -ne 1 ] || ! grep -q "run it with /usr/bin/python3" "$tmp/py/err.txt"; then
    echo "install: python3 -m rivnet in an interpreter without numpy: status $status," >&2
    cat "$tmp/py/err.txt" >&2
    exit 1
  fi
  say "the wrong interpreter is told in one line: $(cat "$tmp/py/err.txt")"
fi

# The installed deck builder reads the installed description of the cards:
# the estuary's TOML builds the estuary deck byte for byte.
mkdir "$tmp/deck" && cp "$root/examples/estuary/estuary.toml" "$tmp/deck/"
(cd "$tmp/deck" && env -u PYTHONPATH "$prefix/bin/rivnet-deck" build estuary.toml -o ESTUARY.DAT)
cmp "$tmp/deck/ESTUARY.DAT" "$root/examples/estuary/ESTUARY.DAT"
[ -f "$prefix/share/rivnet/python/rivdeck/cards.tsv" ]
say "bin/rivnet-deck built the estuary deck from its TOML with the installed share/rivnet/python/rivdeck/cards.tsv"

# Each installed command answers --help, started by its own interpreter
# even when the python3 first on PATH is another one.
mkdir "$tmp/fakebin"
printf '#!/bin/sh\necho "not this python3" >&2\nexit 99\n' >"$tmp/fakebin/python3"
chmod +x "$tmp/fakebin/python3"
for cmd in rivnet rivnet-deck rivnet-summary rivnet-ensemble rivnet-analysis rivnet-skill rivnet-export; do
  if [ ! -x "$prefix/bin/$cmd" ]; then
    case "$cmd" in rivnet|rivnet-deck|rivnet-summary) ;; *) [ -z "$site" ] && continue ;; esac
    echo "install: bin/$cmd missing" >&2
    exit 1
  fi
  (cd "$tmp" && PATH="$tmp/fakebin:$PATH" "$prefix/bin/$cmd" --help >"$tmp/help.txt")
  grep -q "usage: " "$tmp/help.txt"
  say "bin/$cmd --help: $(head -1 "$tmp/help.txt")"
done

# Under the system's own prefixes the package goes where the interpreter
# looks (no PYTHONPATH needed): staged with DESTDIR, never onto this system.
if [ -n "$site" ]; then
  for sys_prefix in /usr /usr/local; do
    rm -rf "$tmp/stage"
    DESTDIR=$tmp/stage cmake --install "$build" --prefix "$sys_prefix" >/dev/null
    staged=$(find "$tmp/stage$sys_prefix" -type d -name rivnet -path '*-packages/rivnet' | head -1)
    folder=${staged#"$tmp/stage"}
    folder=${folder%/rivnet}
    if ! /usr/bin/python3 -E -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' "$folder"; then
      echo "install: with --prefix $sys_prefix the package went to $folder, which /usr/bin/python3 does not search" >&2
      exit 1
    fi
    say "with --prefix $sys_prefix the package goes to $folder, on the interpreter's path"
  done
fi
