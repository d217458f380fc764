#!/usr/bin/env python3
"""Writes the example decks of examples/ (standard library only).

    python3 examples/make_decks.py          # rewrites every example deck

The decks are kept in the repository; this script documents how their
networks were laid out and rebuilds them after a change.
"""

import math
import os
import sys

sys.dont_write_bytecode = True     # leave no caches in the source tree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from deck import Network, deck, fitted, harmonic, tabulated, taper, ybase_for  # noqa: E402
from cards import write_deck  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


# ---------------------------------------------------------------------------
# The branched tidal estuary: 40 junctions, 44 channels.
#
#   main stem    junctions 1 (mouth) .. 25 (tidal limit), channels 1..24
#   tributary A  joins at junction 10, junctions 26..31
#   tributary B  joins at junction 18, junctions 32..36
#   side channel leaves at 4, runs through 37..40 and rejoins at 8 (a loop)
#   braids       a second channel beside the reach 12-13, bypasses 15-17 and
#                21-23, and a tidal creek from tributary A (28) to the stem (14)
# ---------------------------------------------------------------------------
def estuary_network():
    net = Network(40)
    for k in range(24):                       # main stem, mouth to tidal limit
        net.add(k + 1, k + 2, 3500.0 - 40.0 * k, round(taper(2000.0, 120.0, k, 23), 0),
                round(taper(15.0, 4.5, k, 23), 2), 0.022 + 0.0005 * k, 90.0 + 3.0 * (k % 5))
    chain = [10] + list(range(26, 32))        # tributary A
    for k in range(6):
        net.add(chain[k], chain[k + 1], 2800.0, round(taper(300.0, 80.0, k, 5), 0),
                round(taper(6.0, 3.0, k, 5), 2), 0.028 + 0.001 * k, 30.0)
    chain = [18] + list(range(32, 37))        # tributary B
    for k in range(5):
        net.add(chain[k], chain[k + 1], 2500.0, round(taper(150.0, 60.0, k, 4), 0),
                round(taper(4.0, 2.5, k, 4), 2), 0.030 + 0.001 * k, 150.0)
    chain = [4, 37, 38, 39, 40, 8]            # looped side channel
    for k in range(5):
        net.add(chain[k], chain[k + 1], 3000.0, 250.0, 4.0, 0.032, 70.0)
    net.add(12, 13, 3300.0, 180.0, 3.5, 0.034, 95.0)   # braid beside channel 12
    net.add(15, 17, 6000.0, 120.0, 3.0, 0.035, 80.0)   # bypass of 15-16-17
    net.add(21, 23, 5500.0, 60.0, 2.5, 0.035, 100.0)   # bypass of 21-22-23
    net.add(14, 28, 4000.0, 50.0, 2.0, 0.035, 20.0)    # tidal creek
    return net


def estuary():
    net = estuary_network()
    # Still water at mean sea level in the estuary, rising gently towards the
    # tidal limit; the heads are left blank and come from the base elevations.
    h0 = [0.0] * net.nj
    for j in range(1, 26):
        h0[j - 1] = 0.25 * ((j - 1) / 24.0) ** 2
    for j in range(26, 32):
        h0[j - 1] = h0[9] + 0.02 * (j - 25)
    for j in range(32, 37):
        h0[j - 1] = h0[17] + 0.02 * (j - 31)
    for j in range(37, 41):
        h0[j - 1] = (h0[3] + h0[7]) / 2.0
    tide = harmonic(12.42, 0.0, [0.0, 1.20, 0.15, 0.03, 0.20, -0.20, 0.0])
    lines = deck(
        "ESTUARY - BRANCHED TIDAL ESTUARY, 40 JUNCTIONS, 44 CHANNELS",
        "M2 TIDE AT THE MOUTH, RIVER AND TRIBUTARY INFLOWS, FLOOD ON TRIBUTARY A, WIND",
        net, ncyc=4800, delt=90.0, start=(1, 0, 0), end=(6, 0, 0),
        print_start=3.0, print_every=3.0, jprt=[1, 4, 8, 10, 14, 18, 22, 25, 31, 36, 38],
        sumry=2, sum_start=(1, 0, 0), sum_period=24.0, nodyn=40, nskip=4,
        ybase=[round(y, 3) for y in ybase_for(net, h0)],
        cflows=[(25, -150.0), (36, -25.0), (20, 8.0)],
        vflows=[(31, [(1, 0, 0, -40.0), (2, 0, 0, -40.0), (2, 18, 0, -350.0),
                      (3, 12, 0, -200.0), (4, 12, 0, -60.0), (7, 0, 0, -40.0)])],
        boundaries=[tide],
        wind=[(1, 0, 0, 4.0, 200.0), (2, 0, 0, 8.0, 230.0), (3, 0, 0, 14.0, 260.0),
              (4, 0, 0, 9.0, 280.0), (5, 0, 0, 5.0, 250.0), (7, 0, 0, 4.0, 200.0)])
    write_deck(os.path.join(HERE, "estuary", "ESTUARY.DAT"), lines)


# ---------------------------------------------------------------------------
# A small estuary of 12 junctions and 12 channels, shared by the other
# examples: a stem 1..10 and a side channel 3-11-12-6 that forms a loop.
# ---------------------------------------------------------------------------
def small_network():
    net = Network(12)
    for k in range(9):
        net.add(k + 1, k + 2, 2500.0, round(taper(600.0, 120.0, k, 8), 0),
                round(taper(8.0, 4.0, k, 8), 2), 0.025, 60.0)
    for a, b in ((3, 11), (11, 12), (12, 6)):
        net.add(a, b, 2600.0, 100.0, 3.0, 0.030, 45.0)
    return net


def tide_table():
    net = small_network()
    # Low and high waters of one 24 h 50 min day; the last entry closes the
    # cycle and the table repeats.
    table = [(1, 0, 0, -1.0), (1, 6, 13, 1.2), (1, 12, 25, -0.9), (1, 18, 38, 1.3),
             (2, 0, 50, -1.0)]
    lines = deck(
        "TIDE TABLE - SMALL LOOPED ESTUARY DRIVEN BY TABULATED HIGH AND LOW WATERS",
        "TABLE OF 5 TURNING POINTS REPEATED EVERY 24 H 50 MIN, BINARY SUMMARY FILE",
        net, ncyc=4320, delt=60.0, start=(1, 0, 0), end=(4, 0, 0),
        print_start=6.0, print_every=6.0, jprt=[1, 3, 6, 10, 12],
        sumry=1, sum_start=(1, 0, 0), sum_period=24.0, nodyn=60, nskip=10,
        heads=[-1.0] * net.nj, cflows=[(10, -60.0)],
        boundaries=[tabulated(table)], wind=[])
    write_deck(os.path.join(HERE, "tide-table", "TIDETAB.DAT"), lines)


def fitted_tide():
    net = small_network()
    # Hourly heads observed over two days at the mouth: a tide of 12.42 h with
    # a quarter-diurnal overtide, and a few centimetres of scatter.
    w = 2.0 * math.pi / 12.42
    obs = []
    for k in range(49):
        t = float(k)
        y = (0.10 + 0.95 * math.sin(w * t) + 0.25 * math.cos(w * t)
             + 0.12 * math.sin(2 * w * t) + 0.03 * math.sin(2.7 * t))
        obs.append((1 + k // 24, k % 24, 0, round(y, 3)))
    lines = deck(
        "FITTED TIDE - SMALL LOOPED ESTUARY, BOUNDARY FITTED TO OBSERVED HEADS",
        "49 HOURLY OBSERVATIONS, LEAST-SQUARES FIT OF A 12.42 H TIDE WITH TWO OVERTIDES",
        net, ncyc=2880, delt=60.0, start=(1, 0, 0), end=(3, 0, 0),
        print_start=12.0, print_every=12.0, jprt=[1, 5, 10],
        sumry=0, sum_start=(1, 0, 0), sum_period=0.0, nodyn=1, nskip=1,
        heads=[0.35] * net.nj, cflows=[(10, -40.0)],
        boundaries=[fitted(12.42, 0.0, obs, maxit=500, maxres=0.0001)], wind=[])
    write_deck(os.path.join(HERE, "fitted-tide", "FITTED.DAT"), lines)


def restart_decks():
    net = small_network()
    common = dict(
        delt=60.0, print_every=6.0, jprt=[1, 6, 10, 12], sumry=2, sum_start=(1, 0, 0),
        sum_period=12.0, nodyn=30, nskip=5, heads=[0.0] * net.nj,
        cflows=[(10, -50.0), (7, 5.0)],
        # A ramp whose second point lies beyond both runs, so that the
        # continued run interpolates on the same line.
        vflows=[(12, [(1, 0, 0, -5.0), (4, 0, 0, -35.0)])],
        boundaries=[harmonic(12.42, 0.0, [0.0, 0.9, 0.1, 0.0, 0.0, 0.0, 0.0])],
        wind=[(1, 0, 0, 6.0, 240.0)])
    first = deck("RESTART EXAMPLE - FIRST DAY", "SMALL LOOPED ESTUARY, HARMONIC TIDE",
                 net, ncyc=1440, start=(1, 0, 0), end=(2, 0, 0), print_start=6.0,
                 **common)
    second = deck("RESTART EXAMPLE - SECOND DAY (TITLES COME FROM THE RESTART DECK)",
                  "SMALL LOOPED ESTUARY, HARMONIC TIDE", net, ncyc=1440, start=(1, 0, 0),
                  end=(3, 0, 0), print_start=30.0, jcunit=11, **common)
    whole = deck("RESTART EXAMPLE - BOTH DAYS IN ONE RUN", "SMALL LOOPED ESTUARY, HARMONIC TIDE",
                 net, ncyc=2880, start=(1, 0, 0), end=(3, 0, 0), print_start=6.0, **common)
    d = os.path.join(HERE, "restart")
    write_deck(os.path.join(d, "RUN1.DAT"), first)
    write_deck(os.path.join(d, "RUN2.DAT"), second)
    write_deck(os.path.join(d, "WHOLE.DAT"), whole)


if __name__ == "__main__":
    estuary()
    tide_table()
    fitted_tide()
    restart_decks()
