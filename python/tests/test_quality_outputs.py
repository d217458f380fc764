"""The constituents of a quality run in the same run's outputs, as a user
reads them: the run's --csv folder has one file per constituent whose rows
are the run's records with the concentrations of the NetCDF file, value for
value."""

import csv
import shutil
import subprocess

import numpy as np
import pytest

from conftest import ESTUARY, program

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
name = "heads"
kind = "age"
[[sea]]
junction = 1
salinity = 30.0
[[inflows]]
junction = 31
dye = 100.0
"""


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
