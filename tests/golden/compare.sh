#!/usr/bin/env bash
# Runs every golden deck (tests/golden/DECKS) with the given program and
# compares its listing, dump, restart deck and summary file byte for byte
# with the stored ones. Status 0 when all are equal, 1 otherwise.
#
#     bash tests/golden/compare.sh build-bare/rivnet
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
exe=$(realpath "${1:?usage: compare.sh RIVNET_EXE}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
while read -r deck name; do
  case "$deck" in ''|'#'*) continue ;; esac
  rm -rf "${work:?}"/*
  cp "$root/examples/$deck" "$work/DECK.DAT"
  (cd "$work" && "$exe" -q DECK.DAT) || { echo "compare.sh: $deck: the run failed" >&2; failed=1; continue; }
  for pair in OUT:DECK.OUT DMP:DECK.DMP RST:RESTART.OUT SUM:SUMRY2.OUT; do
    ext=${pair%%:*} got=$work/${pair#*:}
    if [ -f "$here/$name.$ext" ]; then
      cmp -s "$got" "$here/$name.$ext" || { echo "compare.sh: $deck: ${pair#*:} differs from tests/golden/$name.$ext" >&2; failed=1; }
    elif [ -f "$got" ] && [ "$ext" = SUM ]; then
      echo "compare.sh: $deck: writes SUMRY2.OUT, no tests/golden/$name.SUM stored" >&2; failed=1
    fi
  done
done <"$here/DECKS"
[ "$failed" -eq 0 ] && echo "golden outputs: all equal ($exe)"
exit "$failed"
