"""The Delta with its structures, section tables and storage, run as a user
runs it: 30 days to completion with its balance closed; the Delta Cross
Channel carries nothing while its gates are shut (days 11 to 20) and flows
again after; Clifton Court's gates only ever let water into the forebay;
Paradise Cut's weir, 3 m above the water, passes nothing."""

import csv
import os
import subprocess
import tempfile
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RIVNET = os.environ.get("RIVNET_EXE", os.path.join(ROOT, "build", "rivnet"))
EXAMPLE = os.path.join(ROOT, "examples", "delta")


def ids(name):
    with open(os.path.join(EXAMPLE, name), newline="") as f:
        return [row["id"] for row in csv.DictReader(f)]


def test_delta_with_structures_thirty_days():
    with open(os.path.join(EXAMPLE, "delta_structures.toml"), "rb") as f:
        doc = tomllib.load(f)
    structures = {s["id"]: s for s in doc["structures"]}
    # Flows are positive from the lower- to the higher-numbered junction: the
    # boundary (361) first, then the junctions in file order (it is the first row).
    junctions = ids("junctions_structures.csv")
    with tempfile.TemporaryDirectory() as d:
        out = subprocess.run([RIVNET, "-q", "--work-dir", d, "--out-dir", d, "--csv", os.path.join(d, "csv"),
                              "--record-every", "15", os.path.join(EXAMPLE, "delta_structures.toml")],
                             capture_output=True, text=True)
        assert out.returncode == 0, out.stderr
        assert "END OF 43200 CYCLE SIMULATION" in open(os.path.join(d, "delta_structures.OUT")).read()
        bal = open(os.path.join(d, "delta_structures.BAL")).read()
        pct = float(bal.split("continuity error / volume moved")[1].split()[0])
        assert abs(pct) < 2e-5
        with open(os.path.join(d, "csv", "flows.csv"), newline="") as f:
            rows = list(csv.DictReader(f))

        def flow(sid):
            """(hours, flow from the structure's `from` to its `to`)."""
            s = structures[sid]
            sense = 1 if junctions.index(s["from"]) < junctions.index(s["to"]) else -1
            col = sid                                        # the columns are the IDs
            return [(float(r["time_h"]), sense * float(r[col])) for r in rows]

        dcc = flow("delta_cross_channel")
        shut = [q for t, q in dcc if 241 <= t <= 480]
        assert shut and all(q == 0 for q in shut)
        assert max(abs(q) for t, q in dcc if t < 240) > 50
        assert max(abs(q) for t, q in dcc if t > 482) > 50
        clifton = flow("clifton_court_gates")
        assert min(q for t, q in clifton) >= 0
        assert max(q for t, q in clifton) > 100
        assert all(q == 0 for t, q in flow("paradise_cut_weir"))
        # The Montezuma Slough gates on the tide: flow into the marsh only,
        # and some on every ebb.
        montezuma = flow("montezuma_salinity_control:radial_gates")
        assert min(q for t, q in montezuma) >= 0
        assert sum(q == 0 for t, q in montezuma) > len(montezuma) / 10
        assert max(q for t, q in montezuma) > 100
        # Every one-way barrier crest and flap culvert: never back.
        one_way = [sid for sid, s in structures.items() if s.get("flap") or s.get("one_way")]
        assert len(one_way) >= 8
        for sid in one_way:
            assert min(q for t, q in flow(sid)) >= 0, sid
