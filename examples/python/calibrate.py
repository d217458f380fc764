#!/usr/bin/python3
"""Calibration: fit the roughness of the estuary's main stem and of its
other channels, and the phase of the tide at the mouth, to observed heads
and a flow.

The "observations" are synthetic: the estuary run with known values
(n 0.027 on the stem, 0.036 elsewhere, the tide's first harmonic at phase
24 degrees), sampled every 10 cycles at four junctions and one channel,
with seeded noise. rivnet.calibrate fits them by bounded least squares;
each Jacobian's trials run side by side on a local dask cluster.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/calibrate.py --workers 8
    ... --workers 1 --plot objective.png
"""

import argparse
import os
import sys
import tempfile

import numpy as np

import rivnet

HERE = os.path.dirname(os.path.abspath(__file__))
DECK = os.path.join(HERE, "..", "estuary", "ESTUARY.DAT")
STEM = [f"roughness.{n}" for n in range(1, 25)]
SIDE = [f"roughness.{n}" for n in range(25, 45)]
TRUE = {"n_stem": 0.027, "n_side": 0.036, "phase.1.1": 24.0}
NOISE = {"head": 0.01, "flow": 20.0}


def deck_text(cycles):
    """The estuary deck with its cycle count (columns 11-15 of the program-control card) set."""
    lines = open(DECK, "rb").read().split(b"\n")
    card = lines[3].decode()
    lines[3] = (card[:10] + f"{cycles:5d}" + card[15:]).encode()
    return b"\n".join(lines)


def synthetic_observations(deck, work):
    sim = rivnet.Simulation(deck, work, write_restart=False)
    sim.set_parameters({**dict.fromkeys(STEM, TRUE["n_stem"]), **dict.fromkeys(SIDE, TRUE["n_side"]),
                        "phase.1.1": TRUE["phase.1.1"]})
    rec = sim.record(every=10, junctions=[10, 18, 25, 30], channels=[5], quantities=["head", "flow"])
    sim.run()
    a = rec.arrays()
    rng = np.random.default_rng(3)
    t = a["time"].astype(np.float64)
    obs = {f"head.{j}": (t, a["head"][:, i] + rng.normal(0, NOISE["head"], t.size))
           for i, j in enumerate(a["junction"])}
    obs["flow.5"] = (t, a["flow"][:, 0] + rng.normal(0, NOISE["flow"], t.size))
    return obs


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--cycles", type=int, default=1920, help="cycles of 90 s (default 1920, 2 days)")
    p.add_argument("--workers", type=int, default=None, help="workers of the local cluster (default one per core)")
    p.add_argument("--plot", help="PNG of the objective over the trials")
    args = p.parse_args(argv)
    with tempfile.TemporaryDirectory(prefix="rivnet-calibrate-") as work:
        deck = os.path.join(work, "ESTUARY.DAT")
        open(deck, "wb").write(deck_text(args.cycles))
        obs = synthetic_observations(deck, work)
        fit = rivnet.calibrate(
            deck,
            parameters={"n_stem": {"start": 0.032, "bounds": (0.015, 0.06), "sets": STEM},
                        "n_side": {"start": 0.030, "bounds": (0.015, 0.06), "sets": SIDE},
                        "phase.1.1": {"start": 0.0, "bounds": (-60.0, 60.0)}},
            observations=obs,
            weights={k: NOISE[k.split(".")[0]] for k in obs},
            workers=args.workers)
    print(fit.table())
    print(f"{'parameter':<10} {'true':>8} {'found':>10}  95 % interval")
    for name, value in TRUE.items():
        lo, hi = fit.interval[name]
        print(f"{name:<10} {value:8.4g} {fit.values[name]:10.6g}  [{lo:.6g}, {hi:.6g}]"
              f"{'' if lo <= value <= hi else '  (outside)'}")
    if args.plot:
        fit.plot(args.plot)
    return 0 if all(fit.interval[n][0] <= v <= fit.interval[n][1] for n, v in TRUE.items()) else 1


if __name__ == "__main__":
    sys.exit(main())
