#!/usr/bin/python3
"""Runs the Delta twice, the rectangular version (delta.toml) and the one
with its structures, section tables and storage (delta_structures.toml),
30 days each, and compares the tides at Rio Vista and Freeport and the net
flows at the stations and through the structures; with the wall time of
each run and its time per channel-step.

    PYTHONPATH=build/python /usr/bin/python3 examples/delta/compare_structures.py [DAYS]

Tides and net flows are taken over the last 15 days (a spring-neap cycle
of the boundary's M2 and S2): the mean level, the mean daily range (highest
minus lowest head of each day) and the mean flow (positive from a channel's
`from` junction to its `to` junction).
"""

import csv
import os
import sys
import tempfile
import time
import tomllib

import numpy as np
import rivnet

HERE = os.path.dirname(os.path.abspath(__file__))


class Model:
    """The internal numbers of a model's junctions and channels (the seaward
    boundary first, then the junctions in file order; channels in file
    order, then the structures)."""

    def __init__(self, toml_name):
        with open(os.path.join(HERE, toml_name), "rb") as f:
            self.doc = tomllib.load(f)
        net = self.doc["network"]
        with open(os.path.join(HERE, net["junctions"]), newline="") as f:
            ids = [r["id"] for r in csv.DictReader(f)]
        sea = [b["junction"] for b in self.doc["boundaries"]]
        order = sea + [j for j in ids if j not in sea]
        self.junction = {j: i for i, j in enumerate(order)}          # 0-based
        self.ends = {}
        with open(os.path.join(HERE, net["channels"]), newline="") as f:
            for r in csv.DictReader(f):
                self.ends[r["id"]] = (r["from"], r["to"])
        for s in self.doc.get("structures", []):
            self.ends[s["id"]] = (s["from"], s["to"])
        self.channel = {c: i for i, c in enumerate(self.ends)}        # 0-based
        self.stations = {s["name"]: s for s in self.doc["stations"]}

    def head_at(self, heads, station):
        s = self.stations[station]
        if "junction" in s:
            return heads[self.junction[s["junction"]]]
        a, b = self.ends[s["channel"]]
        f = s.get("fraction", 0.5)
        return (1 - f) * heads[self.junction[a]] + f * heads[self.junction[b]]

    def flow_of(self, flows, channel):
        a, b = self.ends[channel]
        q = flows[self.channel[channel]]
        return q if self.junction[a] < self.junction[b] else -q


def run(toml_name, days, tides, links):
    m = Model(toml_name)
    work = tempfile.mkdtemp(prefix="delta-")
    sim = rivnet.Simulation(os.path.join(HERE, toml_name), workdir=work, out_dir=work)
    per = 15                               # cycles between samples (15 min)
    cycles = int(days * 86400 / sim.time_step)
    heads, flows = {s: [] for s in tides}, {k: [] for k in links}
    t0 = time.perf_counter()
    step_time = 0.0
    while sim.cycle < min(cycles, sim.last_cycle):
        a = time.perf_counter()
        sim.step(per)
        step_time += time.perf_counter() - a
        h, q = sim.heads, sim.flows
        for s in tides:
            heads[s].append(m.head_at(h, s))
        for k, c in links.items():
            flows[k].append(m.flow_of(q, c[toml_name]) if c.get(toml_name) else np.nan)
    wall = time.perf_counter() - t0
    ns = 1e9 * step_time / (sim.cycle * sim.channels)
    status = sim.result
    return m, {k: np.array(v) for k, v in heads.items()}, {k: np.array(v) for k, v in flows.items()}, wall, ns, sim


def main():
    days = float(sys.argv[1]) if len(sys.argv) > 1 else 30
    tides = ["Rio Vista", "Freeport"]
    links = {   # name: the channel (or structure) in each model
        "Rio Vista (Sacramento)": {"delta.toml": "430", "delta_structures.toml": "430"},
        "Freeport (Sacramento)": {"delta.toml": "414", "delta_structures.toml": "414"},
        "Delta Cross Channel": {"delta.toml": "365", "delta_structures.toml": "delta_cross_channel"},
        "Clifton Court intake": {"delta.toml": "link:clifton_court:72", "delta_structures.toml": "clifton_court_gates"},
        "Paradise Cut": {"delta.toml": None, "delta_structures.toml": "paradise_cut_weir"},
        "Jersey Point (San Joaquin)": {"delta.toml": "83", "delta_structures.toml": "83"},
        "Old R. at RM024": {"delta.toml": "106", "delta_structures.toml": "106"},
        "Middle R. RMID015": {"delta.toml": "144", "delta_structures.toml": "144"},
        "Stockton (San Joaquin)": {"delta.toml": "14", "delta_structures.toml": "14"},
        # Channels behind a gate: what passes it (its devices together).
        "Montezuma Slough (gates)": {"delta.toml": "512", "delta_structures.toml": "512"},
        "Grant Line Canal (barrier)": {"delta.toml": "206", "delta_structures.toml": "206"},
        "Old R. at Head (barrier)": {"delta.toml": "54", "delta_structures.toml": "54"},
        "Tom Paine Slough (pipes)": {"delta.toml": "194", "delta_structures.toml": "194"},
    }
    out = {}
    for name in ("delta.toml", "delta_structures.toml"):
        out[name] = run(name, days, tides, links)
        m, h, q, wall, ns, sim = out[name]
        print(f"{name}: {sim.cycle} cycles, {sim.channels} channels, status {sim.result.status}, "
              f"wall {wall:.2f} s, {ns:.0f} ns per channel-step", flush=True)
    samples_per_day = 96
    keep = int(min(15, days / 2) * samples_per_day)
    print()
    print("| tide (last %g days) | rectangular mean m | range m | with structures mean m | range m |" % (keep / samples_per_day))
    print("|---|---|---|---|---|")
    for s in tides:
        row = [s]
        for name in ("delta.toml", "delta_structures.toml"):
            v = out[name][1][s][-keep:]
            daily = v[: len(v) // samples_per_day * samples_per_day].reshape(-1, samples_per_day)
            row += [f"{v.mean():.3f}", f"{(daily.max(1) - daily.min(1)).mean():.3f}"]
        print("| " + " | ".join(row) + " |")
    print()
    print("| net flow (m3/s, last %g days) | rectangular | with structures |" % (keep / samples_per_day))
    print("|---|---|---|")
    for k in links:
        vals = []
        for name in ("delta.toml", "delta_structures.toml"):
            v = out[name][2][k][-keep:]
            vals.append("-" if np.isnan(v).all() else f"{v.mean():.1f}")
        print(f"| {k} | {vals[0]} | {vals[1]} |")
    r, s = out["delta.toml"], out["delta_structures.toml"]
    print()
    print(f"wall time: rectangular {r[3]:.2f} s, with structures {s[3]:.2f} s ({s[3] / r[3]:.2f}x); "
          f"per channel-step {r[4]:.0f} ns and {s[4]:.0f} ns ({s[4] / r[4]:.2f}x)")


if __name__ == "__main__":
    main()
