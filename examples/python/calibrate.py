#!/usr/bin/python3
"""Calibration: fit one Manning's n so that the estuary's head at one
junction matches an observed tide.

The "observed" tide is synthetic: the estuary run with every channel's n
set to a known value (0.030 unless --true-n says otherwise), sampled every
--every cycles at --junction, with a little seeded noise. The fit starts
from nothing but a bracket of n and minimises the root-mean-square
difference with scipy.optimize.minimize_scalar; each evaluation is one run
of the deck.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/calibrate.py
    ... --cycles 960 --junction 18        # one day, a junction up the stem
"""

import argparse
import os
import sys
import tempfile

import numpy as np
from scipy.optimize import minimize_scalar

import rivnet

HERE = os.path.dirname(os.path.abspath(__file__))
DECK = os.path.join(HERE, "..", "estuary", "ESTUARY.DAT")


def deck_text(cycles):
    """The estuary deck, with its cycle count (NCYC, columns 11-15 of the
    program-control card) set to `cycles`."""
    with open(DECK, "rb") as f:
        lines = f.read().split(b"\n")
    card = lines[3].decode()
    lines[3] = (card[:10] + f"{cycles:5d}" + card[15:]).encode()
    return b"\n".join(lines)


def heads_at(text, n, junction, every, workdir):
    """The head series at `junction` of a run with every channel's n = n."""
    sim = rivnet.Simulation.from_text(text, "ESTUARY.DAT", workdir=workdir, write_restart=False)
    sim.set_parameters(roughness=n)
    rec = sim.record(every=every, junctions=[junction], quantities=["head"])
    sim.run()
    return rec.arrays()["head"][:, 0].astype(np.float64)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--cycles", type=int, default=1920, help="cycles of 90 s to run (default 1920, 2 days)")
    p.add_argument("--junction", type=int, default=18, help="junction of the observed tide (default 18)")
    p.add_argument("--every", type=int, default=10, help="cycles between observations (default 10)")
    p.add_argument("--true-n", type=float, default=0.030, help="n of the synthetic observations")
    p.add_argument("--noise", type=float, default=0.005, help="standard deviation of their noise, m")
    args = p.parse_args(argv)

    text = deck_text(args.cycles)
    with tempfile.TemporaryDirectory(prefix="rivnet-calibrate-") as work:
        rng = np.random.default_rng(7)
        observed = heads_at(text, args.true_n, args.junction, args.every, work)
        observed = observed + rng.normal(0.0, args.noise, observed.shape)
        evaluations = []

        def misfit(n):
            rms = float(np.sqrt(np.mean((heads_at(text, n, args.junction, args.every, work) - observed) ** 2)))
            evaluations.append((n, rms))
            print(f"  n = {n:.5f}   rms = {rms * 1000:8.2f} mm", flush=True)
            return rms

        print(f"fitting Manning's n at junction {args.junction} over {args.cycles} cycles")
        fit = minimize_scalar(misfit, bounds=(0.015, 0.060), method="bounded",
                              options={"xatol": 1e-5})
    print(f"fitted n = {fit.x:.5f} (observations made with {args.true_n:.5f}), "
          f"rms misfit {fit.fun * 1000:.2f} mm after {len(evaluations)} runs")
    return 0 if abs(fit.x - args.true_n) <= 0.02 * args.true_n else 1


if __name__ == "__main__":
    sys.exit(main())
