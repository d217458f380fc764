#!/usr/bin/python3
"""Generates a long chain whose middle stays still for the whole run.

    bench/gen_chain.py OUT.DAT --junctions N [--cycles C] [--wind]

writes one deck (standard library only): N junctions in a line, joined by
N - 1 channels of 2 km, a harmonic tide at junction 1 and a river flowing in
at junction N. Every head starts at 0 and every velocity at 0, so the water
between the two ends is at rest and stays at rest until the tide or the
river reaches it: a disturbance moves at most one junction a stage, and in
a chain of 20,000 junctions run for 1,000 cycles the middle 16,000 never
move (velocity 0, equal heads, every head change 0). With --wind a wind
table blows over the chain, so that nothing is at rest (the same network
and cost otherwise). The run has no printout and no summary; a cycle
count above 99999 is given by the ending time.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True     # leave no caches in the source tree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))

from cards import card, ffld, groups, ifld, text, when, write_deck  # noqa: E402

DELT = 36.0
LENGTH = 2000.0
WIDTH = 400.0
DEPTH = 8.0
ROUGH = 0.025


def deck_lines(nj, cycles, wind):
    nc = nj - 1
    hours = cycles * DELT / 3600.0
    end = (1 + int(hours // 24), int(hours % 24), int(round((hours % 1) * 60)))
    L = [text("STILL-WATER CHAIN OF %d JUNCTIONS" % nj),
         text("TIDE AT JUNCTION 1, RIVER AT JUNCTION %d, %d CYCLES" % (nj, cycles)),
         "PROGRAM CONTROL: NJ, NC, NCYC, DELT, JCUNIT, START, END",
         card(ifld(5, nj), ifld(5, nc), ifld(5, 0 if cycles > 99999 else cycles), ffld(5, DELT, 0),
              ifld(5, 0), when(1, 0, 0), when(*end)),
         "OUTPUT CONTROL: PRINT START (H), PRINT INTERVAL (H), NJPRT; PRINT LIST",
         card(ffld(10, 2.0 * hours + 1.0, 2), ffld(10, 1.0, 1), ifld(5, 0)),
         "",
         "SUMMARY: SUMRY, START, PERIOD (H), NODYN, NSKIP",
         card(ifld(5, 0), when(1, 0, 0), ffld(5, 0.0, 0), ifld(5, min(100, cycles)),
              ifld(5, min(100, cycles))),
         "JUNCTIONS: J, HEAD, SURFACE AREA, BASE ELEVATION, CHANNELS ENTERING"]
    for j in range(1, nj + 1):
        chans = [n for n in (j - 1, j) if 1 <= n <= nc]
        surf = len(chans) * LENGTH * WIDTH / 2.0
        L.append(card(ifld(5, j), ffld(10, 0.0, 4), ffld(10, surf, 0), ffld(10, 0.0, 3),
                      *(ifld(5, n) for n in chans)))
    L.append("CHANNELS: N, LENGTH, WIDTH, DEPTH, DIRECTION, MANNING N, VELOCITY, ENDS")
    for n in range(1, nc + 1):
        L.append(card(ifld(5, n), ffld(10, LENGTH, 1), ffld(10, WIDTH, 1), ffld(10, DEPTH, 3),
                      ffld(10, 90.0, 1), ffld(10, ROUGH, 4), ffld(10, 0.0, 4), ifld(5, n),
                      ifld(5, n + 1)))
    L += ["CONSTANT FLOWS (WITHDRAWALS POSITIVE, INPUTS NEGATIVE)", card(ifld(5, 1)),
          card(ifld(10, nj), ffld(10, -150.0, 3))]
    L += ["VARIABLE FLOWS (WITHDRAWALS POSITIVE, INPUTS NEGATIVE)", card(ifld(5, 0))]
    L += ["SEAWARD BOUNDARIES", card(ifld(5, 1)), card(ifld(5, 1)),
          card(ffld(10, 12.42, 2), ffld(10, 0.0, 2)),
          card(*(ffld(10, c, 4) for c in (0.0, 1.0, 0.1, 0.0, 0.1, -0.1, 0.0)))]
    points = []
    if wind:
        days = int(hours // 12) + 3
        points = [(1 + k // 2, 12 * (k % 2), 0, 6.0 + k % 3, 180.0 + 20.0 * (k % 5))
                  for k in range(min(days, 100))]
    L += ["WIND: DAY, HOUR, MINUTE, SPEED (M/S), DIRECTION (DEGREES)", card(ifld(5, len(points)))]
    L += groups(points, 4, lambda w: when(w[0], w[1], w[2]) + ffld(5, w[3], 1) + ffld(5, w[4], 0))
    return L


def main(argv=None):
    ap = argparse.ArgumentParser(description="Writes the deck of a chain whose middle stays still.")
    ap.add_argument("out")
    ap.add_argument("--junctions", type=int, required=True)
    ap.add_argument("--cycles", type=int, default=1000)
    ap.add_argument("--wind", action="store_true", help="a wind over the chain: nothing at rest")
    a = ap.parse_args(argv)
    if a.cycles < 1 or a.cycles % min(100, a.cycles):
        raise SystemExit("gen_chain.py: --cycles must be below 100 or a multiple of 100")
    if a.junctions < 3:
        raise SystemExit("gen_chain.py: a chain needs at least 3 junctions")
    write_deck(a.out, deck_lines(a.junctions, a.cycles, a.wind))


if __name__ == "__main__":
    main()
