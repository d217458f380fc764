#!/usr/bin/python3
"""Generates large branched and looped networks: a tidal delta with islands.

    bench/gen_delta.py OUT.DAT --junctions N [--channels M] [--cycles C]
                       [--print] [--sumry S] [--title TEXT] [--restart]

writes one deck (standard library only). The network has N junctions and M
channels (M >= N; M = N when not given):

  - five mouths (junctions 1 to 5, harmonic tidal boundaries) whose
    distributaries run inland and meet at the apex of the delta;
  - the river above the apex, fed by a constant inflow at its head;
  - tidal creeks branching off every chain, and creeks off creeks, each
    level narrower and shallower, until there are N junctions;
  - M - N + 1 islands: a side arm that leaves a chain and rejoins it two
    junctions further on (the rest of the network is a tree).

Junctions and channels are numbered chain by chain, from the mouths inland,
so that the two ends of a channel and the channels of a junction have
nearby numbers. The run has no printout unless --print is given (then
the first 200 junctions are printed, and every junction dumped, at the
last cycle); the summary covers the whole run (binary, NODYN and NSKIP of
100 or the cycle count, unless --sumry says otherwise). With --restart the
deck continues from RESTART.INP: the same network, its cards left out.
"""

import argparse
import math
import os
import sys

sys.dont_write_bytecode = True     # leave no caches in the source tree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))

from cards import card, ffld, groups, ifld, text, when, write_deck  # noqa: E402

DELT = 36.0
MOUTHS = 5
MAXJC = 10


class Delta:
    def __init__(self):
        self.nj = 0
        self.channels = []        # (j1, j2, length, width, depth, rough, cdir)
        self.jchan = {}           # junction -> channel numbers, in the order added

    def junction(self):
        self.nj += 1
        self.jchan[self.nj] = []
        return self.nj

    def channel(self, j1, j2, length, width, depth, rough, cdir):
        self.channels.append((j1, j2, round(length, 0), round(width, 0), round(depth, 2), rough,
                              round(cdir % 360.0, 1)))
        n = len(self.channels)
        self.jchan[j1].append(n)
        self.jchan[j2].append(n)
        return n

    def surf(self, j):
        return sum(self.channels[n - 1][2] * self.channels[n - 1][3] / 2.0 for n in self.jchan[j])


def taper(a, b, f):
    return a * math.pow(b / a, f)


def build(nj, nc):
    if nj < 40:
        raise SystemExit("gen_delta.py: a delta needs at least 40 junctions")
    if nc < nj:
        raise SystemExit("gen_delta.py: a delta has at least as many channels as junctions")
    d = Delta()
    mouths = [d.junction() for _ in range(MOUTHS)]
    # Distributaries: from each mouth inland; the first one makes the apex,
    # the others end on it. Their length grows slowly with the network.
    span = max(6, int(round(2.0 * math.sqrt(nj) / MOUTHS)))
    chains = []               # (junctions of the chain, level), in numbering order
    apex = None
    for k, m in enumerate(mouths):
        prev, js = m, []
        for i in range(span - 1 if apex else span):
            j = d.junction()
            f = i / span
            d.channel(prev, j, 2200.0 * (1 + 0.2 * math.sin(1.3 * j)), taper(1200.0, 500.0, f),
                      taper(12.0, 9.0, f), 0.025, 20.0 + 35.0 * k + 8.0 * math.sin(j))
            prev, js = j, js + [j]
        if apex is None:
            apex = prev
        else:
            d.channel(prev, apex, 2200.0, 500.0, 9.0, 0.025, 20.0 + 35.0 * k)
        chains.append((js, 0))
    # The river above the apex.
    prev, river = apex, []
    for i in range(2 * span):
        j = d.junction()
        f = i / (2 * span)
        d.channel(prev, j, 2500.0 * (1 + 0.2 * math.sin(0.7 * j)), taper(700.0, 250.0, f),
                  taper(10.0, 7.0, f), 0.027, 90.0 + 15.0 * math.sin(0.3 * j))
        prev, river = j, river + [j]
    chains.append((river, 0))
    heads = [river[-1]]

    # Creeks, chain by chain: every second junction of a chain gets a creek
    # of the next level, and the creek is numbered right after its chain.
    left = nj - d.nj
    queue = list(chains)
    qi = 0
    while left > 0:
        if qi == len(queue):
            raise SystemExit("gen_delta.py: the creeks cannot take %d more junctions" % left)
        js, level = queue[qi]
        qi += 1
        for i, root in enumerate(js):
            if left <= 0:
                break
            if i % 2 == 1 or len(d.jchan[root]) > MAXJC - 3:
                continue
            size = min(left, max(3, int(12 - 2 * level + 4 * math.sin(0.9 * root) ** 2)))
            w0 = max(30.0, 300.0 * 0.6 ** level)
            dep = max(3.0, 7.0 - 0.8 * level)
            prev, creek = root, []
            for c in range(size):
                j = d.junction()
                d.channel(prev, j, 1500.0 + 300.0 * math.sin(1.1 * j), taper(w0, max(25.0, w0 * 0.4), c / size),
                          dep - 0.5 * c / size, 0.028 + 0.001 * min(level, 5),
                          (137.5 * j) % 360.0)
                prev, creek = j, creek + [j]
            left -= size
            queue.append((creek, level + 1))
            if len(heads) < 6:
                heads.append(creek[-1])

    # Islands: a side arm from a chain junction to the junction two further
    # along, spread over the chains in numbering order.
    islands = nc - nj + 1
    pairs = []
    for js, level in queue:
        for i in range(0, len(js) - 2, 3):
            a, b = js[i], js[i + 2]
            if len(d.jchan[a]) < MAXJC and len(d.jchan[b]) < MAXJC:
                pairs.append((a, b, level))
    if islands > len(pairs):
        raise SystemExit("gen_delta.py: room for %d islands, %d asked" % (len(pairs), islands))
    step = len(pairs) / islands if islands else 0
    for k in range(islands):
        a, b, level = pairs[int(k * step)]
        w = max(25.0, 200.0 * 0.6 ** level)
        d.channel(a, b, 3600.0, w, max(3.0, 6.0 - 0.8 * level), 0.03, (45.0 * a) % 360.0)
    assert d.nj == nj and len(d.channels) == nc, (d.nj, len(d.channels))
    return d, heads


def deck_lines(d, heads, cycles, title, print_at_end, sumry, restart=False):
    nj, nc = d.nj, len(d.channels)
    hours = cycles * DELT / 3600.0
    end = (1 + int(hours // 24), int(hours % 24), int(round((hours % 1) * 60)))
    L = [text(title), text("DELTA OF %d JUNCTIONS AND %d CHANNELS, %d CYCLES" % (nj, nc, cycles)),
         "PROGRAM CONTROL: NJ, NC, NCYC, DELT, JCUNIT, START, END",
         card(ifld(5, nj), ifld(5, nc), ifld(5, 0 if cycles > 99999 else cycles),
              ffld(5, DELT, 0), ifld(5, 11 if restart else 0), when(1, 0, 0), when(*end)),
         "OUTPUT CONTROL: PRINT START (H), PRINT INTERVAL (H), NJPRT; PRINT LIST"]
    if print_at_end:
        jprt = list(range(1, min(nj, 200) + 1))
        L.append(card(ffld(10, hours, 3), ffld(10, 1000.0, 1), ifld(5, len(jprt))))
        L += groups(jprt, 16, lambda j: ifld(5, j))
    else:
        L.append(card(ffld(10, 2.0 * hours + 1.0, 2), ffld(10, 1.0, 1), ifld(5, 0)))
        L.append("")
    L += ["SUMMARY: SUMRY, START, PERIOD (H), NODYN, NSKIP",
          card(ifld(5, sumry), when(1, 0, 0), ffld(5, hours, 0), ifld(5, min(100, cycles)),
               ifld(5, min(100, cycles)))]
    L.append("JUNCTIONS: J, HEAD, SURFACE AREA, BASE ELEVATION, CHANNELS ENTERING")
    for j in range(1, 0 if restart else nj + 1):
        L.append(card(ifld(5, j), ffld(10, 0.0, 4), ffld(10, d.surf(j), 0), ffld(10, 0.0, 3),
                      *(ifld(5, n) for n in d.jchan[j])))
    L.append("CHANNELS: N, LENGTH, WIDTH, DEPTH, DIRECTION, MANNING N, VELOCITY, ENDS")
    for n, (j1, j2, length, width, depth, rough, cdir) in enumerate([] if restart else d.channels, 1):
        L.append(card(ifld(5, n), ffld(10, length, 1), ffld(10, width, 1), ffld(10, depth, 3),
                      ffld(10, cdir, 1), ffld(10, rough, 4), ffld(10, 0.0, 4), ifld(5, j1),
                      ifld(5, j2)))
    cflows = [(heads[0], -300.0)] + [(j, -5.0) for j in heads[1:]]
    L += ["CONSTANT FLOWS (WITHDRAWALS POSITIVE, INPUTS NEGATIVE)", card(ifld(5, len(cflows)))]
    L += [card(ifld(10, j), ffld(10, q, 3)) for j, q in cflows]
    # One hydrograph at the river head, a point every 12 hours past the end.
    points = int(hours // 12) + 3
    days = [(1 + k // 2, 12 * (k % 2), 0) for k in range(points)]
    vflows = [(heads[0], [t + (round(-80.0 - 60.0 * math.sin(0.31 * k) ** 2, 2),)
                          for k, t in enumerate(days)])] if points <= 100 else []
    L += ["VARIABLE FLOWS (WITHDRAWALS POSITIVE, INPUTS NEGATIVE)", card(ifld(5, len(vflows)))]
    for j, pts in vflows:
        L.append(card(ifld(10, j), ifld(10, len(pts))))
        L += groups(pts, 4, lambda p: when(p[0], p[1], p[2]) + ffld(10, p[3], 2))
    L += ["SEAWARD BOUNDARIES", card(ifld(5, MOUTHS))]
    for k in range(MOUTHS):
        coef = [0.01 * k, 0.9 - 0.03 * k, 0.10, 0.0, 0.10, -0.08, 0.0]
        L += [card(ifld(5, 1)), card(ffld(10, 12.42, 2), ffld(10, 0.25 * k, 2)),
              card(*(ffld(10, c, 4) for c in coef))]
    wind = [t + (round(6.0 + 5.0 * math.sin(0.4 * k), 1), round(180.0 + 90.0 * math.sin(0.23 * k), 0))
            for k, t in enumerate(days[:100])]
    L += ["WIND: DAY, HOUR, MINUTE, SPEED (M/S), DIRECTION (DEGREES)", card(ifld(5, len(wind)))]
    L += groups(wind, 4, lambda w: when(w[0], w[1], w[2]) + ffld(5, w[3], 1) + ffld(5, w[4], 0))
    return L


def main(argv=None):
    ap = argparse.ArgumentParser(description="Writes the deck of a tidal delta with islands.")
    ap.add_argument("out")
    ap.add_argument("--junctions", type=int, required=True)
    ap.add_argument("--channels", type=int)
    ap.add_argument("--cycles", type=int, default=100)
    ap.add_argument("--print", dest="print_at_end", action="store_true",
                    help="print the first 200 junctions at the last cycle")
    ap.add_argument("--sumry", type=int, default=1)
    ap.add_argument("--title", default="GENERATED DELTA WITH ISLANDS")
    ap.add_argument("--restart", action="store_true",
                    help="a restart deck: JCUNIT 11, the network comes from RESTART.INP")
    a = ap.parse_args(argv)
    if a.cycles < 1 or a.cycles % min(100, a.cycles):
        raise SystemExit("gen_delta.py: --cycles must be below 100 or a multiple of 100")
    d, heads = build(a.junctions, a.channels if a.channels is not None else a.junctions)
    write_deck(a.out, deck_lines(d, heads, a.cycles, a.title, a.print_at_end, a.sumry, a.restart))


if __name__ == "__main__":
    main()
