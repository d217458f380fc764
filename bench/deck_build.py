#!/usr/bin/env python3
"""The cost of rivnet-deck's build as the network grows (standard library only).

    python3 bench/deck_build.py [--runs 3]

Builds the deck of a chain of N junctions and N - 1 channels (junction cards
derived from the channels) for N = 5,000 to 40,000, and prints the CPU
seconds (best of --runs) and the ratio to the build of half the size: about
2 where the build is linear in the network, about 4 where it is quadratic.
Nothing here asserts.
"""

import argparse
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))

from rivdeck.build import build  # noqa: E402
from rivdeck.tomlio import from_document  # noqa: E402


def chain(n):
    return from_document({"title": ["CHAIN", ""], "run": {"cycles": 1, "step": 10, "start": [1, 0, 0]},
                          "network": {"junctions": [{"head": 0.0} for _ in range(n)],
                                      "channels": [{"ends": [j, j + 1], "length": 100, "width": 10, "depth": 2,
                                                    "manning": 0.03} for j in range(1, n)]}})


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    before = None
    print(f"{'junctions':>10} {'CPU s':>8} {'x half':>7}")
    for n in (5_000, 10_000, 20_000, 40_000):
        model = chain(n)
        best = float("inf")
        for _ in range(args.runs):
            t = time.process_time()
            build(model)
            best = min(best, time.process_time() - t)
        ratio = f"{best / before:7.2f}" if before else " " * 7
        print(f"{n:>10} {best:8.3f} {ratio}")
        before = best


if __name__ == "__main__":
    main()
