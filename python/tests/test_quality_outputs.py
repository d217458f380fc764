"""The constituents of a quality run in the same run's outputs, as a user
reads them: the run's --csv folder has one file per constituent whose rows
are the run's records with the concentrations of the NetCDF file, value for
value."""

import csv
import os
import shutil
import subprocess

import numpy as np
import pytest

from conftest import ESTUARY, EXAMPLES, program

# The estuary's example scenario, its age named as one of the run's own CSV
# files is, so that the constituent's file must take another name.
with open(os.path.join(EXAMPLES, "estuary", "salt.toml")) as _f:
    SCENARIO = _f.read().replace('name = "age"', 'name = "heads"\nkind = "age"')


def read_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


def as_float32(cells):
    return np.array([np.float32(c) if c else np.nan for c in cells], dtype=np.float32)


@pytest.mark.parametrize("extra", [[], ["--record-every", "7"], ["--reference-date", "2009-06-01"]],
                         ids=["printout schedule", "every 7 cycles", "with dates"])
def test_the_runs_csv_files_carry_each_constituent_as_its_netcdf_file_does(tmp_path, extra):
    """--quality with --csv and --netcdf: NAME.csv per constituent (one named
    like a hydraulic file is quality_NAME.csv), a row for every record of
    heads.csv with its time and cycle, the quality cycle and every junction's
    concentration equal to the NetCDF file's."""
    xr = pytest.importorskip("xarray")
    shutil.copy(ESTUARY, tmp_path)
    (tmp_path / "salt.toml").write_text(SCENARIO)
    subprocess.run([program("RIVNET_EXE"), "-q", "--quality", "salt.toml", "--csv", "csv", "--netcdf", "run.nc",
                    *extra, "ESTUARY.DAT"], cwd=tmp_path, check=True, stdout=subprocess.DEVNULL)
    heads_header, heads_rows = read_csv(tmp_path / "csv" / "heads.csv")
    lead = 3 if "--reference-date" in extra else 2
    with xr.open_dataset(tmp_path / "run.nc", decode_timedelta=False) as ds:
        for name, file in (("salinity", "salinity.csv"), ("dye", "dye.csv"), ("heads", "quality_heads.csv")):
            header, rows = read_csv(tmp_path / "csv" / file)
            assert header[:lead] == heads_header[:lead] and header[lead] == "quality_cycle"
            assert header[lead + 1:] == heads_header[lead:] == [f"J{j}" for j in range(1, 41)]
            assert [r[:lead] for r in rows] == [r[:lead] for r in heads_rows]
            assert len(rows) == ds.sizes["time"]
            qc = np.array([float(r[lead]) for r in rows])
            assert np.array_equal(qc, ds["quality_cycle"].values)
            values = np.array([as_float32(r[lead + 1:]) for r in rows])
            assert values.dtype == np.float32
            assert np.array_equal(values, ds[name].values), name
        # Salt has come in from the sea and the dye from its inflow.
        assert float(ds["salinity"][-1, 1]) > 1.0 and float(ds["dye"][-1].max()) > 1.0
    assert not (tmp_path / "csv" / "heads.csv.tmp").exists()


def test_a_run_without_quality_writes_no_constituent_files(tmp_path):
    shutil.copy(ESTUARY, tmp_path)
    subprocess.run([program("RIVNET_EXE"), "-q", "--csv", "csv", "ESTUARY.DAT"], cwd=tmp_path, check=True,
                   stdout=subprocess.DEVNULL)
    assert sorted(p.name for p in (tmp_path / "csv").iterdir()) == ["flows.csv", "heads.csv", "velocities.csv"]


def test_record_carries_the_constituents_as_the_command_lines_netcdf_file(tmp_path):
    """Simulation(quality=...).record(): the dataset has each constituent on
    (time, node) with the CLI file's attributes and quality_cycle, equal
    to the CLI file's at the same cycles; a recorder of some junctions, or
    one started in mid-run, has the same values at its junctions; the
    numpy arrays are the dataset's."""
    xr = pytest.importorskip("xarray")
    import rivnet
    (tmp_path / "salt.toml").write_text(SCENARIO)
    cli = tmp_path / "cli"
    cli.mkdir()
    shutil.copy(ESTUARY, cli)
    subprocess.run([program("RIVNET_EXE"), "-q", "--quality", "../salt.toml", "--netcdf", "run.nc", "--record-every",
                    "7", "ESTUARY.DAT"], cwd=cli, check=True, stdout=subprocess.DEVNULL)
    sim = rivnet.Simulation(ESTUARY, workdir=tmp_path / "py", quality=tmp_path / "salt.toml")
    every = sim.record(every=7)
    some = sim.record(every=14, junctions=[1, 25, 31])
    sim.step(1000)
    late = sim.record(every=7, junctions=[2])
    sim.run()
    assert (tmp_path / "py" / "salt.QOUT").exists() and (tmp_path / "py" / "salt.QSTATE").exists()
    with xr.open_dataset(cli / "run.nc", decode_timedelta=False) as f:
        ds = every.dataset()
        assert list(ds["cycle"].values) == list(f["cycle"].values)
        for name in ("salinity", "dye", "heads"):
            assert ds[name].dims == ("time", "node") and ds[name].dtype == np.float32
            assert np.array_equal(ds[name].values, f[name].values), name
            for key in ("standard_name", "long_name", "units", "cell_methods", "ancillary_variables"):
                assert ds[name].attrs.get(key) == f[name].attrs.get(key), (name, key)
        assert ds["salinity"].attrs["standard_name"] == "sea_water_salinity"
        assert np.array_equal(ds["quality_cycle"].values, f["quality_cycle"].values)
        assert ds["quality_cycle"].attrs["long_name"] == f["quality_cycle"].attrs["long_name"]
        # A constituent named as a hydraulic quantity keeps its name where the layout has no such variable.
        assert "quality_heads" not in ds and "head" in ds
        a = every.arrays()
        assert np.array_equal(a["salinity"], ds["salinity"].values) and a["salinity"].dtype == np.float32
        by_cycle = {int(c): i for i, c in enumerate(f["cycle"].values)}
        for rec, junctions in ((some, [1, 25, 31]), (late, [2])):
            r = rec.dataset()
            rows = [by_cycle[int(c)] for c in r["cycle"].values]
            assert list(r["junction"].values) == junctions
            for name in ("salinity", "dye"):
                assert np.array_equal(r[name].values, f[name].values[rows][:, [j - 1 for j in junctions]]), name
        assert int(late.dataset()["cycle"].values[0]) == 1001
        assert float(ds["dye"].values[-1].max()) > 1.0


def test_record_without_quality_has_no_constituents(tmp_path):
    import rivnet
    sim = rivnet.Simulation(ESTUARY, workdir=tmp_path)
    rec = sim.record(every=400)
    sim.run()
    assert "quality_cycle" not in rec.arrays() and "salinity" not in rec.dataset()


def test_the_quality_files_go_beside_the_listing_wherever_the_run_starts(tmp_path):
    """The same run's NAME.QOUT, NAME.QBAL and NAME.QSTATE go beside the
    listing: the deck's folder (not the current one) from the command line."""
    (tmp_path / "d").mkdir()
    shutil.copy(ESTUARY, tmp_path / "d")
    (tmp_path / "salt.toml").write_text(SCENARIO)
    subprocess.run([program("RIVNET_EXE"), "-q", "--quality", "salt.toml", "d/ESTUARY.DAT"], cwd=tmp_path, check=True,
                   stdout=subprocess.DEVNULL)
    for f in ("salt.QOUT", "salt.QBAL", "salt.QSTATE"):
        assert (tmp_path / "d" / f).exists() and not (tmp_path / f).exists(), f


CHAIN = "\n".join([
    'title = "chain"', "[run]", "step = 60", "cycles = 720", "start = [1, 0, 0]",
    "[output]", "print_start = 6", "print_interval = 6",
    "[summary]", "option = 2", "start = [1, 0, 0]", "period = 12", "nodyn = 10", "nskip = 2",
    "[initial]", "level = 0.5", "[network]", "junctions = [",
    '  { id = "A" }, { id = "B, the bend" }, { id = "C" }, { id = "SEA" },', "]", "channels = [",
    '  { id = "c1", ends = ["SEA", "A"], length = 2000, width = 300, bed = -6, manning = 0.025 },',
    '  { id = "c2", ends = ["A", "B, the bend"], length = 2000, width = 300, bed = -6, manning = 0.025 },',
    '  { id = "c3", ends = ["B, the bend", "C"], length = 2000, width = 300, bed = -5, manning = 0.025 },',
    "]", "[[boundaries]]", 'type = "constituents"', 'junction = "SEA"', "mean = 0.5",
    'constituents = [ { name = "M2", amplitude = 0.8, phase = 40 } ]',
    "[[inflows]]", 'junction = "C"', 'name = "river"', "flow = 20", ""])


def test_a_models_constituent_files_are_headed_by_its_junction_ids(tmp_path):
    """A model description's run: the constituents' CSV columns are its
    junction IDs (quoted where they hold a comma), in heads.csv's order."""
    xr = pytest.importorskip("xarray")
    (tmp_path / "chain.toml").write_text(CHAIN)
    (tmp_path / "salt.toml").write_text('[[constituents]]\nname = "salinity"\ninitial = 0.1\n'
                                        '[[sea]]\njunction = "SEA"\nsalinity = 30.0\n')
    subprocess.run([program("RIVNET_EXE"), "-q", "--quality", "salt.toml", "--csv", "csv", "--netcdf", "run.nc",
                    "run", "chain.toml"], cwd=tmp_path, check=True, stdout=subprocess.DEVNULL)
    heads_header, _ = read_csv(tmp_path / "csv" / "heads.csv")
    header, rows = read_csv(tmp_path / "csv" / "salinity.csv")
    assert header[3:] == heads_header[2:] == ["SEA", "A", "B, the bend", "C"]
    assert '"B, the bend"' in (tmp_path / "csv" / "salinity.csv").read_text().splitlines()[0]
    with xr.open_dataset(tmp_path / "run.nc") as ds:
        values = np.array([as_float32(r[3:]) for r in rows])
        assert np.array_equal(values, ds["salinity"].values)
        assert float(ds["salinity"][-1, 1]) > 1.0   # salt from the sea at A


def test_a_bad_scenario_in_the_same_run_is_refused_with_its_file_and_line(tmp_path):
    import rivnet
    bad = tmp_path / "bad.toml"
    bad.write_text('[[constituents]]\nname = "salinity"\n[dispersion]\ndefault = -5\n')
    with pytest.raises(rivnet.InputRefused) as e:
        rivnet.Simulation(ESTUARY, workdir=tmp_path / "run", quality=bad)
    assert (e.value.file, e.value.line) == (str(bad), 4)
    assert e.value.text == "the dispersion coefficient must not be negative"
    assert not (tmp_path / "run" / "bad.QOUT").exists()


def test_a_restore_takes_the_quality_run_back_with_the_hydraulics(tmp_path):
    """A snapshot, more steps, a restore, the rest: the constituents of
    record(), the run's CSV files and the quality files equal those of a run
    without the detour, byte for byte."""
    import rivnet
    (tmp_path / "salt.toml").write_text(SCENARIO)
    runs = {}
    for name, detour in (("clean", False), ("detour", True)):
        d = tmp_path / name
        sim = rivnet.Simulation(ESTUARY, workdir=d, quality=tmp_path / "salt.toml", csv=d / "csv",
                                record_every=20)
        rec = sim.record(every=40)
        if detour:
            sim.step(2030)
            snap = sim.snapshot()
            sim.step(1111)
            sim.restore(snap)
        sim.run()
        runs[name] = (d, rec.arrays())
    (a, x), (b, y) = runs["clean"], runs["detour"]
    for name in ("salinity", "dye", "heads", "quality_cycle"):
        assert np.array_equal(x[name], y[name], equal_nan=True), name
    for f in ("salt.QBAL", "salt.QSTATE", "csv/salinity.csv", "csv/dye.csv", "csv/quality_heads.csv",
              "csv/heads.csv"):
        assert (a / f).read_bytes() == (b / f).read_bytes(), f
    assert float(x["salinity"][-1, 1]) > 1.0
