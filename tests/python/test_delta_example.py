"""The Delta example run as a user runs it: 30 days from constituents, the
balance closes, spring tides beat neaps at Martinez, the tidal range falls
toward Freeport and the net flow past Rio Vista is seaward."""

import csv
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RIVNET = os.environ.get("RIVNET_EXE", os.path.join(ROOT, "build", "rivnet"))
EXAMPLE = os.path.join(ROOT, "examples", "delta")


def column(path, name):
    with open(path, newline="") as f:
        r = csv.DictReader(f)
        return [(float(row["time_h"]), float(row[name])) for row in r]


def ids(name):
    with open(os.path.join(EXAMPLE, name), newline="") as f:
        return [row["id"] for row in csv.DictReader(f)]


def test_delta_thirty_days():
    with tempfile.TemporaryDirectory() as d:
        out = subprocess.run([RIVNET, "-q", "--work-dir", d, "--out-dir", d, "--csv", os.path.join(d, "csv"),
                              "--record-every", "15", os.path.join(EXAMPLE, "delta.toml")],
                             capture_output=True, text=True)
        assert out.returncode == 0, out.stderr
        bal = open(os.path.join(d, "delta.BAL")).read()
        pct = float(bal.split("continuity error / volume moved")[1].split()[0])
        assert abs(pct) < 1e-5
        junctions = ids("junctions.csv")   # internal numbers follow the file (the boundary is first)
        channels = ids("channels.csv")
        heads = os.path.join(d, "csv", "heads.csv")

        def daily_ranges(node):
            s = column(heads, f"J{junctions.index(node) + 1}")
            days = {}
            for t, h in s:
                if t >= 48:
                    days.setdefault(int(t // 24), []).append(h)
            return [max(v) - min(v) for v in days.values()]

        mtz = daily_ranges("361")
        assert max(mtz) > 1.3 * min(mtz), "spring tides are larger than neaps at Martinez"
        # Mean daily range: Martinez > Rio Vista (node 351) > Freeport (node 334).
        mean = lambda v: sum(v) / len(v)
        assert mean(mtz) > mean(daily_ranges("351")) > mean(daily_ranges("334"))
        # Net flow past Rio Vista (channel 430) is seaward: toward its lower-numbered end.
        flows = column(os.path.join(d, "csv", "flows.csv"), f"C{channels.index('430') + 1}")
        net = mean([q for t, q in flows if t >= 48])
        with open(os.path.join(EXAMPLE, "channels.csv"), newline="") as f:
            row = [r for r in csv.DictReader(f) if r["id"] == "430"][0]
        # The internal sense runs from the lower- to the higher-numbered junction;
        # seaward is toward Martinez, which lies downstream of `to`.
        lo_is_from = junctions.index(row["from"]) < junctions.index(row["to"])
        seaward = net if lo_is_from else -net
        assert seaward > 0, f"net flow {net} m3/s"
