#!/usr/bin/python3
"""Sensitivity ensemble: 64 members of the estuary (eight roughness factors
times eight river flows) on a dask.distributed cluster, and a plot of the
spread of the heads along the estuary.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/sensitivity.py -o spread.png
    ... --scheduler tcp://HOST:8786          # an existing cluster
    ... --side 4 --cycles 960 --workers 2     # 16 members, one day

The plot has two panels: the band (minimum to maximum over the members)
and the ensemble mean of the head at four junctions from the mouth to the
tidal limit through the run, and the final head along the main stem for
every member. The gathered results can be kept with --save RESULT.nc.
"""

import argparse
import os
import sys

import numpy as np

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from rivnet import ensemble  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DECK = os.path.join(HERE, "..", "estuary", "ESTUARY.DAT")
STATIONS = [1, 10, 18, 25]     # mouth, tributary A confluence, tributary B confluence, tidal limit
STEM = list(range(1, 26))      # the main stem's junctions


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("-o", "--output", default="spread.png", help="the plot (PNG)")
    p.add_argument("--side", type=int, default=8, help="values of each parameter (members = side^2)")
    p.add_argument("--cycles", type=int, default=None, help="cycles to run (default: the deck's 4800)")
    p.add_argument("--workers", type=int, default=None, help="local worker processes (default one per core)")
    p.add_argument("--scheduler", help="address of an existing scheduler")
    p.add_argument("--save", help="also write the gathered results (.nc or .npz)")
    args = p.parse_args(argv)

    deck = DECK
    if args.cycles:
        import tempfile
        with open(DECK, "rb") as f:
            lines = f.read().split(b"\n")
        card = lines[3].decode()
        lines[3] = (card[:10] + f"{args.cycles:5d}" + card[15:]).encode()
        fd, deck = tempfile.mkstemp(prefix="ESTUARY-", suffix=".DAT")
        with os.fdopen(fd, "wb") as f:
            f.write(b"\n".join(lines))

    k = args.side
    members = ensemble.product(roughness_scale=list(np.round(np.linspace(0.7, 1.4, k), 4)),
                               **{"constant_flow.1": list(np.round(np.linspace(-50.0, -400.0, k), 2))})
    try:
        ds = ensemble.run(members, deck, record={"every": 10, "junctions": STATIONS, "quantities": ["head"]},
                          scheduler=args.scheduler, workers=args.workers)
    finally:
        if deck != DECK:
            os.unlink(deck)
    if args.save:
        ensemble.save(ds, args.save)
    done = ds.status.values == 0
    print(f"{len(members)} members, {int(done.sum())} completed")

    # Hours of model time: the dates counted from the reference date (day 1, 00:00).
    day1 = np.datetime64(ds.attrs["reference_date"].replace(" ", "T"))
    hours = (ds.time.values - day1) / np.timedelta64(1, "h")
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(9, 8), constrained_layout=True)
    heads = ds["head"].values[done]
    for i, j in enumerate(STATIONS):
        h = heads[:, :, i]
        line, = top.plot(hours, np.nanmean(h, axis=0), lw=1.2, label=f"junction {j}")
        top.fill_between(hours, np.nanmin(h, axis=0), np.nanmax(h, axis=0), color=line.get_color(), alpha=0.25)
    top.set(xlabel="time (h)", ylabel="head (m)",
            title=f"Spread of the heads over {int(done.sum())} members (band: min to max; line: mean)")
    top.legend(loc="upper right", fontsize=8)
    final = ds.final_head.values[done][:, [j - 1 for j in STEM]]
    scale = ds["roughness_scale"].values[done]
    cmap = plt.get_cmap("viridis")
    for m in range(final.shape[0]):
        bottom.plot(STEM, final[m], color=cmap((scale[m] - scale.min()) / max(1e-9, np.ptp(scale))), lw=0.7)
    bottom.set(xlabel="junction along the main stem (1 = mouth)", ylabel="final head (m)",
               title="Final head along the stem, coloured by the roughness factor")
    fig.colorbar(plt.cm.ScalarMappable(norm=plt.Normalize(scale.min(), scale.max()), cmap=cmap),
                 ax=bottom, label="roughness factor")
    fig.savefig(args.output, dpi=110)
    print(f"plot written to {args.output}")
    return 0 if done.all() else 1


if __name__ == "__main__":
    sys.exit(main())
