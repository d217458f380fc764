#!/usr/bin/env python3
"""What the links of a model description (structures, section tables,
storage) cost, and what they cost a run that has none.

    bench/links_bench.py RIVNET [BASELINE_RIVNET] [--runs N]

- the Delta example, rectangular (delta.toml) against the version with its
  structures, section tables and storage (delta_structures.toml), 30 days:
  wall time and ns per channel-step of each, alternating, and the median of
  the ratios;
- with BASELINE_RIVNET (a build without the links, e.g. main's): the long
  run of gen_bench.py (no model description, so no links) with both builds,
  alternating; the median of the ratios this build / baseline.
Not part of the tests; nothing asserts.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timed(exe, folder, name):
    w = tempfile.mkdtemp(prefix="links-bench-")
    try:
        for f in os.listdir(folder):
            src = os.path.join(folder, f)
            (shutil.copytree if os.path.isdir(src) else shutil.copy)(src, os.path.join(w, f))
        t = time.perf_counter()
        r = subprocess.run([exe, "-q", name], cwd=w, capture_output=True)
        wall = time.perf_counter() - t
        if r.returncode != 0:
            raise SystemExit(f"{exe} {name}: status {r.returncode}: {r.stderr.decode()[-300:]}")
        return wall
    finally:
        shutil.rmtree(w, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("rivnet")
    ap.add_argument("baseline", nargs="?")
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    a.rivnet = os.path.abspath(a.rivnet)
    a.baseline = a.baseline and os.path.abspath(a.baseline)
    delta = os.path.join(ROOT, "examples", "delta")
    steps = 43200
    rect, links, ratios = [], [], []
    for _ in range(a.runs):
        r = timed(a.rivnet, delta, "delta.toml")
        s = timed(a.rivnet, delta, "delta_structures.toml")
        rect.append(r)
        links.append(s)
        ratios.append(s / r)
    mr, ms = statistics.median(rect), statistics.median(links)
    print(f"Delta, 30 days: rectangular {mr:.2f} s ({1e9 * mr / (steps * 535):.0f} ns per channel-step, 535 channels); "
          f"with structures {ms:.2f} s ({1e9 * ms / (steps * 536):.0f} ns per channel-step, 536 links); "
          f"ratio {statistics.median(ratios):.3f} (range {min(ratios):.3f}-{max(ratios):.3f})")
    if a.baseline:
        decks = tempfile.mkdtemp(prefix="links-decks-")
        subprocess.run(["python3", os.path.join(ROOT, "bench", "gen_bench.py"), decks], check=True, capture_output=True)
        ratios = []
        for i in range(a.runs):
            pair = (a.rivnet, a.baseline) if i % 2 == 0 else (a.baseline, a.rivnet)
            t = {exe: timed(exe, decks, "LONG.DAT") for exe in pair}
            ratios.append(t[a.rivnet] / t[a.baseline])
        shutil.rmtree(decks, ignore_errors=True)
        print(f"long run (no links): this build / baseline {statistics.median(ratios):.3f} "
              f"(range {min(ratios):.3f}-{max(ratios):.3f}, {a.runs} pairs)")


if __name__ == "__main__":
    main()
