#!/usr/bin/env bash
# Runs the first day (RUN1.DAT), hands its restart deck to a second run that
# continues for another day (RUN2.DAT), and runs both days at once
# (WHOLE.DAT) for comparison.
#
#   examples/restart/run.sh [WORKDIR]
#
# The program is $RIVNET, else rivnet on the PATH, else a build in the
# source tree. Outputs stay in WORKDIR (default: a new temporary directory).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
RIVNET=${RIVNET:-}
if [ -z "$RIVNET" ]; then
  if command -v rivnet >/dev/null 2>&1; then
    RIVNET=$(command -v rivnet)
  else
    for b in "$ROOT"/build*/rivnet; do
      if [ -x "$b" ]; then RIVNET=$b; break; fi
    done
  fi
fi
if [ -z "$RIVNET" ] || [ ! -x "$RIVNET" ]; then
  echo "run.sh: cannot find the rivnet program; set RIVNET=/path/to/rivnet" >&2
  exit 2
fi
case "$RIVNET" in
  */*) RIVNET=$(cd "$(dirname "$RIVNET")" && pwd)/$(basename "$RIVNET") ;;   # survives the cd below
esac
WORK=${1:-$(mktemp -d -t rivnet-restart-XXXXXX)}
mkdir -p "$WORK/continued" "$WORK/whole"
WORK=$(cd "$WORK" && pwd)        # a relative WORKDIR survives the cd below
cp "$HERE/RUN1.DAT" "$HERE/RUN2.DAT" "$WORK/continued/"
cp "$HERE/WHOLE.DAT" "$WORK/whole/"

cd "$WORK/continued"
"$RIVNET" RUN1.DAT --quiet
mv SUMRY2.OUT SUMRY2.RUN1        # the second run writes its own summary file
cp RESTART.OUT RESTART.INP
"$RIVNET" RUN2.DAT --quiet
cd "$WORK/whole"
"$RIVNET" WHOLE.DAT --quiet

echo "first day:            $WORK/continued/RUN1.OUT"
echo "second day (restart): $WORK/continued/RUN2.OUT"
echo "both days in one run: $WORK/whole/WHOLE.OUT"
echo
echo "final heads, restart run against the single run (junction, metres):"
paste <(sed -n '4,15p' "$WORK/continued/RESTART.OUT" | cut -c1-15) \
      <(sed -n '4,15p' "$WORK/whole/RESTART.OUT" | cut -c6-15)
