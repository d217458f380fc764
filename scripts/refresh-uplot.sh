#!/usr/bin/env bash
# Refreshes the vendored uPlot (the run report's plotting library) from the
# npm registry: the minified script, its style sheet and its licence go to
# report/vendor/uplot/, with the version and the tarball's checksum in
# VERSION. The build inlines these files into every report page; the page
# never loads anything from the network.
#
#     bash scripts/refresh-uplot.sh            # the pinned version
#     bash scripts/refresh-uplot.sh 1.6.33     # another one (then commit)
set -euo pipefail
cd "$(dirname "$0")/.."
dest=report/vendor/uplot
version=${1:-$(sed -n 's/^version=//p' "$dest/VERSION")}
[ -n "$version" ] || { echo "refresh-uplot: no version given and none in $dest/VERSION" >&2; exit 1; }
command -v npm >/dev/null 2>&1 || { echo "refresh-uplot: npm is needed (apt-get install npm)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && npm pack --silent "uplot@$version" >/dev/null)
tarball=$(ls "$tmp"/uplot-*.tgz)
tar -xzf "$tarball" -C "$tmp"
for f in dist/uPlot.iife.min.js dist/uPlot.min.css LICENSE; do
  [ -f "$tmp/package/$f" ] || { echo "refresh-uplot: $f missing from uplot@$version" >&2; exit 1; }
  cp "$tmp/package/$f" "$dest/$(basename "$f")"
done
{
  echo "version=$version"
  echo "sha256=$(sha256sum "$tarball" | cut -d' ' -f1)"
} >"$dest/VERSION"
echo "uPlot $version in $dest/"
