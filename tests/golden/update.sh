#!/usr/bin/env bash
# Rewrites the stored outputs of the golden decks from the built program
# (build/rivnet). Run it only after checking that a change of the outputs
# is intended, and say why in the commit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
exe=${RIVNET_EXE:-$root/build/rivnet}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
grep -v '^#' "$here/DECKS" | while read -r deck name; do
  [ -n "$deck" ] || continue
  rm -rf "$work"/*
  cp "$root/examples/$deck" "$work/DECK.DAT"
  (cd "$work" && "$exe" -q DECK.DAT)
  cp "$work/DECK.OUT" "$here/$name.OUT"
  cp "$work/DECK.DMP" "$here/$name.DMP"
  cp "$work/RESTART.OUT" "$here/$name.RST"
  rm -f "$here/$name.SUM"
  if [ -f "$work/SUMRY2.OUT" ]; then cp "$work/SUMRY2.OUT" "$here/$name.SUM"; fi
done
