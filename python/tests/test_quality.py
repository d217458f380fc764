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

# The estuary's example scenario: salt from the sea, a dye at junction 31, the age.
with open(os.path.join(EXAMPLES, "estuary", "salt.toml")) as _f:
    SCENARIO = _f.read()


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


def check_quality_records(path, own):
    """Each record of a run's NetCDF file holds the quality state of the
    latest quality step at or before its cycle, as the quality run's own
    dataset `own` has it."""
    import xarray
    with xarray.open_dataset(path, decode_timedelta=False) as ds:   # the age in days stays a number
        assert ds["salinity"].attrs["standard_name"] == "sea_water_salinity"
        assert "standard_name" not in ds["dye"].attrs
        for name in ("salinity", "dye", "age"):
            assert ds[name].dims == ("time", "node") and ds[name].dtype == np.float32
            assert ds[name].attrs["cell_methods"].startswith("time: point")
            assert "quality_cycle" in ds[name].attrs["comment"]
        cycles, from_cycle = ds["cycle"].values, ds["quality_cycle"].values
        steps = list(own["cycle"].values)
        nodyn = steps[1] - steps[0]
        assert not np.isnan(from_cycle).any()
        for i, (c, qc) in enumerate(zip(cycles, from_cycle)):
            assert qc in steps and 0 <= c - qc < nodyn, (c, qc)
            for name in ("salinity", "dye", "age"):
                assert np.array_equal(ds[name].values[i], own[name].values[steps.index(qc)]), (name, c)
        # Salt has come in from the sea by the end.
        assert float(ds["salinity"][-1, 1]) > 1.0


def test_the_runs_netcdf_file_carries_the_concentrations_of_each_records_quality_state(estuary, tmp_path):
    """--quality with --netcdf: every record of the run's own file holds the
    concentrations of the quality state at or before its cycle (quality
    steps are NODYN cycles apart), equal to the quality run's own; a run
    without --quality has no such variables."""
    import xarray as xr
    d, same = estuary
    q = rivnet.quality.run(d / "hyd" / "SUMRY2.OUT", d / "salt.toml", out_dir=tmp_path / "q")
    own = q.dataset
    # The deck's own schedule (records on quality steps) and records every
    # 7 cycles (most between two quality steps).
    odd = tmp_path / "odd"
    odd.mkdir()
    shutil.copy(ESTUARY, odd)
    shutil.copy(d / "salt.toml", odd)
    subprocess.run([program("RIVNET_EXE"), "-q", "--quality", "salt.toml", "--netcdf", "run.nc", "--record-every", "7",
                    "ESTUARY.DAT"], cwd=odd, check=True, stdout=subprocess.DEVNULL)
    for run in (same, odd):
        check_quality_records(run / "run.nc", own)
    plain = tmp_path / "plain"
    plain.mkdir()
    shutil.copy(ESTUARY, plain)
    subprocess.run([program("RIVNET_EXE"), "-q", "--netcdf", "run.nc", "ESTUARY.DAT"], cwd=plain, check=True,
                   stdout=subprocess.DEVNULL)
    with xr.open_dataset(plain / "run.nc") as ds:
        assert "salinity" not in ds and "quality_cycle" not in ds and "quality_schedule" not in ds.attrs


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
