#!/usr/bin/env python3
"""Generates the benchmark network and its decks (standard library only).

    python3 bench/gen_bench.py OUTDIR

writes into OUTDIR:
  LONG.DAT     the long run: 99900 cycles, no printout, one summary period
  LISTING.DAT  the same network printing every cycle for all 200 junctions
  TIDES.DAT    the same network, tides and wind for 96000 cycles counted on
               the control card, the binary summary of one period (one
               scratch entry per quality step of 100 cycles)
  NET.TXT      the same network and forcing as plain numbers, read by the
               plain-float step (floor_step)

The network is a delta of 200 junctions and 200 channels: three mouths
(junctions 1 to 3, tidal boundaries), a main stem from mouth 1 that the
distributaries from mouths 2 and 3 join, a side channel that leaves and
rejoins the stem (a loop), and five tributaries, one branching off another.
"""

import math
import os
import sys

sys.dont_write_bytecode = True     # leave no caches in the source tree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))

from cards import ffld, write_deck  # noqa: E402
from deck import Network, deck, harmonic, taper  # noqa: E402

# 100000 cycles of 36 s are 1000 hours. The control card's cycle count has
# five columns, so the deck gives 0 there and the ending time instead, and
# the summary is the binary one, whose cycle numbers are not limited by a
# field width (the scratch file and the restart deck widen theirs).
LONG_CYCLES = 100000
DELT = 36.0
LISTING_CYCLES = 400
TIDES_CYCLES = 96000


def network():
    net = Network(200)
    nxt = [4]                    # next free junction number

    def new():
        j = nxt[0]
        nxt[0] += 1
        return j

    def chain(start, count, w0, w1, d0, d1, length, rough, cdir, end=None):
        """count new junctions hanging from `start`; closes on `end` if given."""
        prev = start
        js = []
        for k in range(count):
            j = new()
            js.append(j)
            f = k / max(count - 1, 1)
            net.add(prev, j, length * (1.0 + 0.3 * math.sin(1.7 * j)),
                    round(taper(w0, w1, f, 1), 0), round(taper(d0, d1, f, 1), 2),
                    rough, cdir + 10.0 * math.sin(j))
            prev = j
        if end is not None:
            net.add(prev, end, length, round(w1, 0), round(d1, 2), rough, cdir)
        return js

    # Main stem: mouth 1, then 100 junctions 4..103.
    stem = [1] + chain(1, 100, 1500.0, 100.0, 12.0, 4.0, 2200.0, 0.024, 90.0)
    chain(2, 8, 600.0, 300.0, 8.0, 6.0, 2000.0, 0.026, 60.0, end=stem[12])    # distributary
    chain(3, 10, 500.0, 250.0, 7.0, 5.0, 2100.0, 0.027, 120.0, end=stem[25])  # distributary
    chain(stem[40], 6, 200.0, 200.0, 5.0, 5.0, 2500.0, 0.030, 70.0, end=stem[50])  # loop
    trib1 = chain(stem[60], 20, 300.0, 60.0, 5.0, 2.5, 2000.0, 0.030, 20.0)
    chain(stem[75], 18, 250.0, 60.0, 4.5, 2.5, 2000.0, 0.031, 160.0)
    chain(stem[90], 15, 200.0, 50.0, 4.0, 2.0, 1800.0, 0.032, 40.0)
    chain(trib1[9], 10, 120.0, 40.0, 3.0, 2.0, 1800.0, 0.033, 350.0)
    chain(stem[30], 10, 200.0, 60.0, 4.0, 2.5, 2000.0, 0.031, 200.0)
    assert nxt[0] == 201 and net.nc == 200, (nxt[0], net.nc)
    return net, stem, trib1


def forcing(stem, trib1):
    tides = [harmonic(12.42, 0.0, [0.0, 1.0, 0.12, 0.0, 0.10, -0.10, 0.0]),
             harmonic(12.42, 0.5, [0.02, 0.95, 0.10, 0.0, 0.12, -0.12, 0.0]),
             harmonic(12.42, 1.0, [0.03, 0.90, 0.10, 0.0, 0.08, -0.08, 0.0])]
    tide_numbers = [(12.42, 0.0, [0.0, 1.0, 0.12, 0.0, 0.10, -0.10, 0.0]),
                    (12.42, 0.5, [0.02, 0.95, 0.10, 0.0, 0.12, -0.12, 0.0]),
                    (12.42, 1.0, [0.03, 0.90, 0.10, 0.0, 0.08, -0.08, 0.0])]
    cflows = [(stem[-1], -200.0), (200, -20.0), (180, -15.0), (165, -12.0), (trib1[-1], -30.0),
              (stem[70], 6.0)]
    # Two hydrographs and a wind table with a point every 12 hours, past the
    # end of the run.
    days = [(1 + k // 2, 12 * (k % 2), 0) for k in range(90)]
    vflows = [(stem[-1], [d + (round(-80.0 - 60.0 * math.sin(0.31 * k) ** 2, 2),)
                          for k, d in enumerate(days)]),
              (trib1[-1], [d + (round(-20.0 - 40.0 * math.sin(0.17 * k) ** 4, 2),)
                           for k, d in enumerate(days)])]
    wind = [d + (round(6.0 + 5.0 * math.sin(0.4 * k), 1), round(180.0 + 90.0 * math.sin(0.23 * k), 0))
            for k, d in enumerate(days)]
    return tides, tide_numbers, cflows, vflows, wind


def main(out):
    os.makedirs(out, exist_ok=True)
    net, stem, trib1 = network()
    tides, tide_numbers, cflows, vflows, wind = forcing(stem, trib1)
    heads = [0.0] * net.nj
    common = dict(delt=DELT, start=(1, 0, 0), heads=heads, cflows=cflows, vflows=vflows,
                  boundaries=tides, wind=wind)
    hours = LONG_CYCLES * DELT / 3600.0
    long_deck = deck("BENCHMARK - LONG RUN OF A 200-JUNCTION DELTA",
                     "NO PRINTOUT, ONE SUMMARY PERIOD COVERING THE RUN",
                     net, ncyc=0, end=(1 + int(hours // 24), int(hours % 24), 0),
                     print_start=2.0 * hours, print_every=1.0, jprt=[],
                     sumry=1, sum_start=(1, 0, 0), sum_period=hours, nodyn=100, nskip=100,
                     **common)
    write_deck(os.path.join(out, "LONG.DAT"), long_deck)
    # The summary starts long after the end, so that no scratch entry is
    # written and the run's output is the listing and the dump.
    listing_deck = deck("BENCHMARK - LISTING OF A 200-JUNCTION DELTA",
                        "EVERY CYCLE PRINTED FOR EVERY JUNCTION",
                        net, ncyc=LISTING_CYCLES, end=(1, 0, 0), print_start=0.0, print_every=0.0,
                        jprt=list(range(1, 201)), sumry=0, sum_start=(100, 0, 0), sum_period=0.0,
                        nodyn=1, nskip=1, **common)
    write_deck(os.path.join(out, "LISTING.DAT"), listing_deck)
    tide_hours = TIDES_CYCLES * DELT / 3600.0
    tides_deck = deck("BENCHMARK - WIND AND TIDES OVER A 200-JUNCTION DELTA",
                      "96000 CYCLES COUNTED ON THE CONTROL CARD, ONE SUMMARY PERIOD",
                      net, ncyc=TIDES_CYCLES, end=(1, 0, 0), print_start=2.0 * tide_hours,
                      print_every=1.0, jprt=[], sumry=1, sum_start=(1, 0, 0), sum_period=tide_hours,
                      nodyn=100, nskip=100, **common)
    write_deck(os.path.join(out, "TIDES.DAT"), tides_deck)

    # The same numbers, as the deck's fields hold them.
    def num(w, v, d):
        return ffld(w, v, d).strip()

    L = [f"{net.nj} {net.nc} {LONG_CYCLES} {num(5, DELT, 0)} {len(tides)}"]
    for j in range(1, net.nj + 1):
        ch = net.jchan(j)
        L.append(" ".join([num(10, heads[j - 1], 4), num(10, net.surf(j), 0), str(len(ch))] +
                          [str(n) for n in ch]))
    for c in net.channels:
        L.append(" ".join([num(10, c.length, 1), num(10, c.width, 1), num(10, c.depth, 3),
                           num(10, c.cdir, 1), num(10, c.rough, 4), num(10, c.vel, 4),
                           str(c.j1), str(c.j2)]))
    for period, tb0, coef in tide_numbers:
        L.append(" ".join([num(10, period, 2), num(10, tb0, 2)] + [num(10, x, 4) for x in coef]))
    L.append(str(len(cflows)))
    L += [f"{j} {num(10, q, 3)}" for j, q in cflows]
    L.append(str(len(vflows)))
    for j, pts in vflows:
        L.append(f"{j} {len(pts)}")
        L += [f"{d} {h} {m} {num(10, q, 2)}" for d, h, m, q in pts]
    L.append(str(len(wind)))
    L += [f"{d} {h} {m} {num(5, s, 1)} {num(5, a, 0)}" for d, h, m, s, a in wind]
    with open(os.path.join(out, "NET.TXT"), "w") as f:
        f.write("\n".join(L) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
