"""The quality run from a model's summary file (`rivnet quality --model`)
as a user meets its files: its CSV columns are headed by the model's
junction IDs, as the run's own CSV files are, and its NetCDF file names
its nodes by them (node_id, node_name), so a column or a node selected by
ID is that junction's, not the one the junction numbering gives. The
fixture is the chain of test_model_outputs.py, whose sea "J0" is junction
1 inside: a column headed by numbers would give "J1" to the sea."""

import csv
import os
import subprocess

import pytest

from test_model_outputs import EXE, NETCDF, N, chain_model

EXE = os.path.abspath(EXE) if EXE else EXE   # the runs below are in the test's folder

pytestmark = pytest.mark.skipif(not EXE, reason="needs RIVNET_EXE")


def table(path):
    with open(path, newline="") as f:
        r = list(csv.reader(f))
    return r[0], r[1:]


def test_quality_from_the_summary_names_the_model_junctions(tmp_path):
    d = str(tmp_path)
    model = chain_model(d)
    text = open(model).read()
    text = text.replace("[network]", "[summary]\noption = 1\nstart = [1, 0, 0]\nperiod = 24\nnodyn = 10\nnskip = 5\n\n"
                        "[network]", 1)
    open(model, "w").write(text)
    with open(os.path.join(d, "salt.toml"), "w") as f:
        f.write('scheme = "limited"\n[dispersion]\ndefault = 200.0\n[[constituents]]\nname = "salinity"\n'
                'initial = 0.1\ninflow = 0.1\n[[sea]]\njunction = "J0"\nsalinity = 30.0\n')
    run = [EXE, "-q", "--csv", "csv", "--quality", "salt.toml"] + (["--netcdf", "run.nc"] if NETCDF else [])
    p = subprocess.run(run + [model], cwd=d, capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    after = [EXE, "quality", "--model", model, "--out-dir", "after", "--csv", "qcsv"]
    after += ["--netcdf", "q.nc"] if NETCDF else []
    p = subprocess.run(after + ["SUMRY2.OUT", "salt.toml"], cwd=d, capture_output=True, text=True)
    assert p.returncode == 0, p.stderr

    ids = ["J0"] + [f"J{j}" for j in range(1, N + 1)]   # the sea first inside
    head, rows = table(os.path.join(d, "after", "qcsv", "salinity.csv"))
    run_head, run_rows = table(os.path.join(d, "csv", "salinity.csv"))   # the same run's, by the recorder
    heads_head, _ = table(os.path.join(d, "csv", "heads.csv"))
    assert head[:2] == ["time_h", "cycle"]
    assert head[2:] == ids == heads_head[-len(ids):] == run_head[-len(ids):]
    assert len(rows) > 10
    # Each junction's column is that junction's: the sea's salt at "J0",
    # fresher up the chain, and the same values as the same run's column of that ID.
    last = dict(zip(head, rows[-1]))
    assert float(last["J0"]) == pytest.approx(30.0, abs=1e-3)
    assert float(last["J1"]) < 30.0 and float(last["J20"]) < float(last["J1"])
    by_cycle = {r[run_head.index("quality_cycle")]: dict(zip(run_head, r)) for r in run_rows}
    compared = 0
    for r in rows:
        same = by_cycle.get(r[1])
        if same is None:
            continue
        assert [float(same[i]) for i in ids] == [float(v) for v in r[2:]]
        compared += 1
    assert compared > 5

    if not NETCDF:
        return
    xr = pytest.importorskip("xarray")
    np = pytest.importorskip("numpy")
    with xr.open_dataset(os.path.join(d, "after", "q.nc")) as ds, xr.open_dataset(os.path.join(d, "run.nc")) as rd:
        assert list(ds.node_id.values) == ids == list(rd.node_id.values)
        assert list(ds.node_name.values) == list(rd.node_name.values)
        assert ds.node_name.values[0] == "sea, km 0"
        # A node selected by its ID gives the CSV's column of that ID.
        salt = ds.salinity.swap_dims({ds.salinity.dims[1]: "node_id"}) if ds.salinity.dims[1] != "node_id" else ds.salinity
        for j in ("J0", "J1", "J20"):
            assert list(salt.sel(node_id=j).values.astype(np.float32)) == [np.float32(r[head.index(j)]) for r in rows]
