"""Builds a whole RIVNET input deck from a description of the network.

A network is described by its channels only: each channel names its two end
junctions, and every junction's list of entering channels (JCHAN) and its
surface area (half the plan area of the channels that meet there) are
derived from them, so that the two incidence lists always agree.
"""

import math

from cards import blank, card, ffld, groups, ifld, text, when


class Channel:
    def __init__(self, j1, j2, length, width, depth, rough, cdir, vel=0.0):
        self.j1, self.j2 = j1, j2
        self.length, self.width, self.depth = length, width, depth
        self.rough, self.cdir, self.vel = rough, cdir, vel


class Network:
    def __init__(self, nj):
        self.nj = nj
        self.channels = []

    def add(self, *args, **kw):
        self.channels.append(Channel(*args, **kw))
        return len(self.channels)

    @property
    def nc(self):
        return len(self.channels)

    def jchan(self, j):
        return [n for n, c in enumerate(self.channels, 1) if j in (c.j1, c.j2)]

    def surf(self, j):
        return sum(self.channels[n - 1].width * self.channels[n - 1].length / 2.0
                   for n in self.jchan(j))

    def mean_depth(self, j):
        """The plan-area-weighted depth of the channels entering j."""
        chans = [self.channels[n - 1] for n in self.jchan(j)]
        s1 = sum(c.width * c.length for c in chans)
        s2 = sum(c.width * c.length * c.depth for c in chans)
        return s2 / s1

    def check(self):
        for j in range(1, self.nj + 1):
            k = len(self.jchan(j))
            if k == 0 or k > 10:
                raise ValueError(f"junction {j} has {k} channels")
        for n, c in enumerate(self.channels, 1):
            if not (1 <= c.j1 <= self.nj and 1 <= c.j2 <= self.nj) or c.j1 == c.j2:
                raise ValueError(f"channel {n} has ends {c.j1}, {c.j2}")


def harmonic(period, tb0, coef):
    """An option-1 boundary: a period card and a coefficient card."""
    return [card(ifld(5, 1)),
            card(ffld(10, period, 2), ffld(10, tb0, 2)),
            card(*(ffld(10, c, 4) for c in coef))]


def tabulated(entries, yscale=1.0):
    """An option-3 boundary: (day, hour, minute, head) turning points."""
    return ([card(ifld(5, 3), blank(5), ifld(5, len(entries)), blank(5), blank(15),
                  ffld(5, yscale, 2))] +
            groups(entries, 4, lambda e: when(e[0], e[1], e[2]) + ffld(10, e[3], 3)))


def fitted(period, tb0, obs, maxit, maxres, tshift=0.0, pshift=0.0, yscale=1.0):
    """An option-2 boundary: observed (day, hour, minute, head) to be fitted."""
    return ([card(ifld(5, 2), blank(5), ifld(5, len(obs)), ifld(5, maxit),
                  ffld(5, maxres, 4), ffld(5, tshift, 2),
                  ffld(5, pshift, 2), ffld(5, yscale, 2)),
             card(ffld(10, period, 2), ffld(10, tb0, 2))] +
            groups(obs, 4, lambda e: when(e[0], e[1], e[2]) + ffld(10, e[3], 3)))


def deck(title1, title2, net, *, ncyc, delt, start, end, print_start, print_every,
         jprt, sumry, sum_start, sum_period, nodyn, nskip, boundaries, wind,
         heads=None, ybase=None, cflows=(), vflows=(), jcunit=0):
    """The card images of a deck.

    heads: initial head of every junction (list of NJ values), or None with
    ybase given, in which case the heads are left blank and the program
    computes them as base elevation plus mean channel depth.
    boundaries: the card lists of the seaward boundaries, junction 1 first.
    wind: (day, hour, minute, speed, direction) entries.
    A deck with jcunit other than 0 and 5 is a restart deck: it carries the
    two header cards of the junction and channel groups but not the cards.
    """
    net.check()
    nj, nc = net.nj, net.nc
    restart = jcunit not in (0, 5)
    L = [text(title1), text(title2),
         "PROGRAM CONTROL: NJ, NC, NCYC, DELT, JCUNIT, START, END",
         card(ifld(5, nj), ifld(5, nc), ifld(5, ncyc), ffld(5, delt, 0), ifld(5, jcunit),
              when(*start), when(*end)),
         "OUTPUT CONTROL: PRINT START (H), PRINT INTERVAL (H), NJPRT; PRINT LIST",
         card(ffld(10, print_start, 2), ffld(10, print_every, 2), ifld(5, len(jprt)))]
    L += groups(list(jprt), 16, lambda j: ifld(5, j))
    L += ["SUMMARY: SUMRY, START, PERIOD (H), NODYN, NSKIP",
          card(ifld(5, sumry), when(*sum_start), ffld(5, sum_period, 0), ifld(5, nodyn),
               ifld(5, nskip))]
    L.append("JUNCTIONS: J, HEAD, SURFACE AREA, BASE ELEVATION, CHANNELS ENTERING")
    if not restart:
        for j in range(1, nj + 1):
            h = heads[j - 1] if heads is not None else 0.0
            yb = ybase[j - 1] if ybase is not None else 0.0
            L.append(card(ifld(5, j), ffld(10, h, 4), ffld(10, net.surf(j), 0),
                          ffld(10, yb, 3), *(ifld(5, n) for n in net.jchan(j))))
    L.append("CHANNELS: N, LENGTH, WIDTH, DEPTH, DIRECTION, MANNING N, VELOCITY, ENDS")
    if not restart:
        for n, c in enumerate(net.channels, 1):
            L.append(card(ifld(5, n), ffld(10, c.length, 1), ffld(10, c.width, 1),
                          ffld(10, c.depth, 3), ffld(10, c.cdir, 1), ffld(10, c.rough, 4),
                          ffld(10, c.vel, 4), ifld(5, c.j1), ifld(5, c.j2)))
    L += ["CONSTANT FLOWS (WITHDRAWALS POSITIVE, INPUTS NEGATIVE)", card(ifld(5, len(cflows)))]
    L += [card(ifld(10, j), ffld(10, q, 3)) for j, q in cflows]
    L += ["VARIABLE FLOWS (WITHDRAWALS POSITIVE, INPUTS NEGATIVE)", card(ifld(5, len(vflows)))]
    for j, pts in vflows:
        L.append(card(ifld(10, j), ifld(10, len(pts))))
        L += groups(list(pts), 4, lambda p: when(p[0], p[1], p[2]) + ffld(10, p[3], 2))
    L += ["SEAWARD BOUNDARIES", card(ifld(5, len(boundaries)))]
    for b in boundaries:
        L += b
    L += ["WIND: DAY, HOUR, MINUTE, SPEED (M/S), DIRECTION (DEGREES)", card(ifld(5, len(wind)))]
    if wind:
        L += groups(list(wind), 4, lambda w: when(w[0], w[1], w[2]) + ffld(5, w[3], 1) +
                    ffld(5, w[4], 0))
    return L


def ybase_for(net, heads):
    """Base elevations that give the wanted initial heads when the heads are blank."""
    return [heads[j - 1] - net.mean_depth(j) for j in range(1, net.nj + 1)]


def taper(a, b, k, n):
    """Geometric interpolation from a (k = 0) to b (k = n)."""
    return a * math.pow(b / a, k / n) if n else a
