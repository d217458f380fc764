#!/usr/bin/env python3
"""Salt in the Delta against the Sacramento's inflow: the 2 psu isohaline
and a water-age map.

    PYTHONPATH=build/python /usr/bin/python3 examples/delta/salinity_study.py \
        [--rivnet build/rivnet] [--out DIR] [--days 30] [--flows 250,500,1000] [--map age.png]

For each Sacramento inflow (m3/s at junction 330) it runs the Delta model
(delta.toml, with a summary of 15-minute quality steps) with the scenario
below in the same run (rivnet --quality): the sea at Martinez 30 psu, every
river 0.1 psu, the water's age. It prints the distance from Martinez, along
the channels toward the Sacramento, at which the salinity averaged over the
last tidal day falls to 2 psu, and with --map draws the water's age at the
end of the run with the largest inflow (matplotlib).
"""

import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

SCENARIO = """title = "Delta salinity: 30 psu at Martinez, 0.1 psu in the rivers; the water's age"
scheme = "limited"

[dispersion]
default = {dispersion}

[[constituents]]
name = "salinity"
initial = 0.1
inflow = 0.1

[[constituents]]
name = "age"

[[sea]]
junction = "361"
salinity = 30.0

[output]
every = 4
netcdf = "salt.nc"
"""


def model_text(sac_flow, days):
    """delta.toml with the Sacramento's inflow, the run's length and a
    binary summary of 15-minute quality steps."""
    with open(os.path.join(HERE, "delta.toml")) as f:
        m = f.read()

    def swap(a, b):
        nonlocal m
        if m.count(a) != 1:
            raise SystemExit(f"salinity_study.py: delta.toml no longer holds {a!r} once")
        m = m.replace(a, b)

    swap("end = [31, 0, 0]", f"end = [{days + 1}, 0, 0]")
    swap("cycles = 43200", f"cycles = {days * 1440}")
    swap('name = "sac"\njunction = "330"\nflow = 500', f'name = "sac"\njunction = "330"\nflow = {sac_flow:g}')
    swap("[network]", "[summary]\noption = 1\nstart = [1, 0, 0]\nperiod = 24\nnodyn = 15\nnskip = 5\n\n[network]")
    return m


def run_case(rivnet, out, sac_flow, days, dispersion):
    """Runs one inflow in its own folder; returns the folder."""
    d = os.path.join(out, f"sac{sac_flow:g}")
    os.makedirs(d, exist_ok=True)
    for name in ("junctions.csv", "channels.csv", "heads.csv"):
        shutil.copy(os.path.join(HERE, name), d)
    with open(os.path.join(d, "delta_q.toml"), "w") as f:
        f.write(model_text(sac_flow, days))
    with open(os.path.join(d, "salt.toml"), "w") as f:
        f.write(SCENARIO.format(dispersion=dispersion))
    subprocess.run([rivnet, "-q", "--quality", "salt.toml", "delta_q.toml"], cwd=d, check=True)
    return d


def age_map(ds, path, title):
    """The water's age (days, averaged over the last tidal day) on the
    channels of the Delta, as a PNG."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np
    from matplotlib.collections import LineCollection

    t = ds["time"].values
    last = (t - t[-1]) / np.timedelta64(1, "s") >= -24.84 * 3600
    age = ds["age"].values[last].mean(axis=0)
    x, y = ds["node_x"].values / 1000, ds["node_y"].values / 1000
    ends = ds["edge_nodes"].values - 1
    segs = [[(x[a], y[a]), (x[b], y[b])] for a, b in ends]
    fig, ax = plt.subplots(figsize=(7.5, 7))
    lines = LineCollection(segs, array=(age[ends[:, 0]] + age[ends[:, 1]]) / 2, cmap="viridis", linewidths=2)
    ax.add_collection(lines)
    ax.scatter(x, y, c=age, cmap="viridis", s=6, vmin=lines.get_clim()[0], vmax=lines.get_clim()[1])
    names = [str(n) for n in ds["node_name"].values] if "node_name" in ds else []
    if "Martinez" in names:
        i = names.index("Martinez")
        ax.annotate("Martinez", (x[i], y[i]), xytext=(5, -12), textcoords="offset points")
    fig.colorbar(lines, ax=ax, label="water age (days)")
    ax.set_xlabel("UTM 10N easting (km)")
    ax.set_ylabel("northing (km)")
    ax.set_aspect("equal")
    ax.autoscale()
    ax.set_title(title)
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


def study(rivnet, out, flows, days, dispersion=100.0, map_path=None):
    """[(Sacramento inflow, distance of the 2 psu isohaline from Martinez in
    km, the run's folder)], and the map of the last run when asked."""
    import rivnet as rv
    rows = []
    for q in flows:
        d = run_case(rivnet, out, q, days, dispersion)
        ds = rv.quality.open_dataset(os.path.join(d, "salt.nc"))
        x2 = rv.quality.isohaline(ds, 2.0, "361", "330")
        rows.append((q, x2 / 1000.0, d))
    if map_path:
        age_map(ds, map_path, f"Water age after {days} days, Sacramento {flows[-1]:g} m3/s")
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rivnet", default=os.path.join(ROOT, "build", "rivnet"))
    ap.add_argument("--out", default="delta-salinity")
    ap.add_argument("--days", type=int, default=30)
    ap.add_argument("--flows", default="250,500,1000", help="Sacramento inflows, m3/s")
    ap.add_argument("--dispersion", type=float, default=100.0, help="m2/s, every channel")
    ap.add_argument("--map", help="PNG of the water's age with the last inflow")
    a = ap.parse_args()
    flows = [float(v) for v in a.flows.split(",")]
    rows = study(os.path.abspath(a.rivnet), os.path.abspath(a.out), flows, a.days, a.dispersion, a.map)
    print("Sacramento inflow (m3/s)   2 psu isohaline from Martinez (km)")
    for q, x2, _ in rows:
        print(f"{q:24g}   {x2:8.1f}")


if __name__ == "__main__":
    sys.exit(main())
