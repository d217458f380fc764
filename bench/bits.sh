#!/usr/bin/env bash
# Whole-run bit comparison: builds the batch run twice (Release), once as it
# is and once taking the extended form of every formula (the target
# state_trace_extended, the sources built with bench/extended/ first on the
# include path), both as bench/state_trace.cpp, which folds every table the step writes into
# a digest after every cycle, runs the benchmark decks and the example decks
# with both, and compares the digests and the output files byte for byte.
#
#   bench/bits.sh            prints one line per deck; exit status 1 on a difference
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BASE=${RIVNET_BITS_BUILD:-$ROOT/build-bits}
cmake -S "$ROOT" -B "$BASE" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIVNET_TESTS=OFF >/dev/null
cmake --build "$BASE" --target state_trace state_trace_extended >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
python3 "$ROOT/bench/gen_bench.py" "$WORK/decks" >/dev/null
# Chains whose middle stays at rest (with a wind over the chain, heads
# stay equal but velocities move), and a delta with islands.
python3 "$ROOT/bench/gen_chain.py" "$WORK/decks/CHAIN.DAT" --junctions 3000 --cycles 2000
python3 "$ROOT/bench/gen_chain.py" "$WORK/decks/WINDCHN.DAT" --junctions 3000 --cycles 2000 --wind
python3 "$ROOT/bench/gen_delta.py" "$WORK/decks/D2000.DAT" --junctions 2000 --channels 2040 --cycles 2000
decks="$WORK/decks/LONG.DAT $WORK/decks/LISTING.DAT $WORK/decks/TIDES.DAT"
decks="$decks $WORK/decks/CHAIN.DAT $WORK/decks/WINDCHN.DAT $WORK/decks/D2000.DAT"
for d in "$ROOT"/examples/*/*.DAT; do decks="$decks $d"; done
status=0
for deck in $decks; do
  [ -f "$deck" ] || continue
  name=$(basename "$deck")
  for v in fast extended; do
    mkdir -p "$WORK/$v/$name"
    cp "$deck" "$WORK/$v/$name/"
    [ -f "$(dirname "$deck")/RESTART.INP" ] && cp "$(dirname "$deck")/RESTART.INP" "$WORK/$v/$name/"
    (cd "$WORK/$v/$name" && "$BASE/bench/$([ $v = fast ] && echo state_trace || echo state_trace_extended)" "$name" 2>digest.txt >/dev/null || true)
    rm -f "$WORK/$v/$name/$name"
  done
  if diff -r "$WORK/fast/$name" "$WORK/extended/$name" >/dev/null; then
    echo "$name: same ($(grep -h 'state digest' "$WORK/fast/$name/digest.txt" | tail -1))"
  else
    echo "$name: DIFFERENT"; status=1
  fi
done
exit $status
