"""Water quality from Python as a user meets it: a scenario run on the
summary of a finished Simulation gives the concentrations of the same run
(--quality) exactly, as xarray and numpy; a bad scenario is refused with its
file and line; and the Delta study: the 2 psu isohaline moves seaward as
the Sacramento's inflow rises, with the balance closed and the age map
drawn."""

import importlib.util
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import rivnet
from conftest import ESTUARY, EXAMPLES, program

SCENARIO = """scheme = "limited"
[dispersion]
default = 30.0
[[constituents]]
name = "salinity"
initial = 0.1
inflow = 0.1
[[constituents]]
name = "dye"
kind = "decaying"
decay = 0.5
[[constituents]]
name = "age"
[[sea]]
junction = 1
salinity = 30.0
[[inflows]]
junction = 31
dye = 100.0
"""


@pytest.fixture(scope="module")
def estuary(tmp_path_factory):
    """The estuary run from Python, and the same deck run with --quality."""
    d = tmp_path_factory.mktemp("quality")
    (d / "salt.toml").write_text(SCENARIO)
    sim = rivnet.Simulation(ESTUARY, workdir=d / "hyd", out_dir=d / "hyd")
    sim.run()
    same = d / "same"
    same.mkdir()
    shutil.copy(ESTUARY, same)
    shutil.copy(d / "salt.toml", same)
    subprocess.run([program("RIVNET_EXE"), "-q", "--quality", "salt.toml", "--netcdf", "run.nc", "ESTUARY.DAT"],
                   cwd=same, check=True, stdout=subprocess.DEVNULL)
    return d, same


def test_a_scenario_after_a_run_gives_the_same_runs_concentrations(estuary):
    d, same = estuary
    q = rivnet.quality.run(d / "hyd" / "SUMRY2.OUT", d / "salt.toml", out_dir=d / "after")
    # The same run wrote its quality NetCDF where the scenario names none:
    # ask the command line's way for one, then compare.
    subprocess.run([program("RIVNET_EXE"), "quality", "--out-dir", "again", "--netcdf", "salt.nc",
                    str(d / "hyd" / "SUMRY2.OUT"), "salt.toml"], cwd=d, check=True, stdout=subprocess.DEVNULL)
    cli = rivnet.quality.open_dataset(d / "again" / "salt.nc")
    assert rivnet.quality.constituents(q.dataset) == ["salinity", "dye", "age"]
    for name in ("salinity", "dye", "age"):
        assert q.dataset[name].dtype == np.float32 and q.dataset[name].shape == (121, 40)
        assert np.array_equal(q.dataset[name].values, cli[name].values), name
    # The same run's balance file (beside its listing) equals the one from the summary.
    assert (same / "salt.QBAL").read_text() == (d / "after" / "salt.QBAL").read_text()
    t, c = rivnet.quality.concentrations(q.netcdf_path, "salinity")
    assert np.array_equal(c, q.dataset["salinity"].values) and t[0] == 0.0
    assert q.dataset["salinity"].attrs["standard_name"] == "sea_water_salinity"
    # Salt enters from the sea (the boundary shows the sea's 30 on the flood, what leaves on the ebb)
    # and the balance closes to rounding; the age is in days, as numbers.
    s = q.dataset["salinity"].values
    assert s[:, 0].max() == pytest.approx(30.0) and s[:, 0].min() < 29.0 and s[-1, 1] > 1.0
    for name in ("salinity", "age"):
        err, rel = q.balance_error(name)
        assert abs(rel) < 1e-12, (name, err, rel)
    assert q.dataset["age"].dtype == np.float32 and float(q.dataset["age"].max()) > 1.0
    assert "SUB-STEPS" in q.listing


def test_a_bad_scenario_is_refused_with_its_file_and_line(estuary, tmp_path):
    d, _ = estuary
    bad = tmp_path / "bad.toml"
    bad.write_text('[[constituents]]\nname = "salinity"\n[dispersion]\ndefault = -5\n')
    with pytest.raises(rivnet.InputRefused) as e:
        rivnet.quality.run(d / "hyd" / "SUMRY2.OUT", bad, out_dir=tmp_path / "q")
    assert e.value.line == 4 and e.value.file.endswith("bad.toml")
    assert "must not be negative" in e.value.text
    assert not (tmp_path / "q" / "bad.QOUT").exists()
    with pytest.raises(KeyError, match="no constituent 'salt'"):
        rivnet.quality.concentrations(d / "again" / "salt.nc", "salt")


def load_study():
    spec = importlib.util.spec_from_file_location("salinity_study", os.path.join(EXAMPLES, "delta", "salinity_study.py"))
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def test_the_delta_isohaline_moves_seaward_as_the_sacramento_rises(tmp_path):
    study = load_study()
    png = tmp_path / "age.png"
    rows = study.study(program("RIVNET_EXE"), str(tmp_path), [250.0, 500.0, 1000.0], 30, map_path=str(png))
    x2 = [r[1] for r in rows]
    # The salt reaches past Martinez into Suisun Bay and beyond, and recedes as the outflow rises.
    assert x2[0] > x2[1] > x2[2] > 10.0, x2
    assert x2[0] < 80.0, x2
    for _, _, d in rows:
        q = rivnet.quality.open_dataset(os.path.join(d, "salt.nc"))
        assert list(q["node_id"].values[:1]) == ["361"]
        bal = {r.split(",")[1]: float(r.split(",")[3])
               for r in open(os.path.join(d, "salt.QBAL")).read().splitlines()[1:] if r.startswith("salinity,")}
        assert abs(bal["relative_error"]) < 1e-12
        # Rivers at 0.1 psu and a 30 psu sea keep every junction within those bounds but for the scheme's small
        # overshoots from the summary's volumes.
        s = q["salinity"].values
        assert s.min() > 0.05 and s.max() < 30.5
    assert png.stat().st_size > 10000 and png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
