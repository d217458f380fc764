"""The results of one deck laid out one way: the command line's NetCDF file
(the schema), the Python recorder's dataset and the summary converter's
NetCDF file, each opened as a user opens it, compared in dimensions,
coordinate names, time coordinate and attributes."""

import os
import shutil
import subprocess

import numpy as np
import pytest

from conftest import ESTUARY, program

xr = pytest.importorskip("xarray")
pytest.importorskip("netCDF4")

import rivnet  # noqa: E402

REFERENCE = "2021-06-01T06:30"
QUANTITIES = ("head", "velocity", "flow", "area", "depth")
# Attributes that tie a file's variable to its mesh (the recorder's dataset
# holds no mesh); every other attribute must be the same.
MESH_ATTRS = {"mesh", "location", "coordinates", "grid_mapping"}


@pytest.fixture(scope="module")
def layouts(tmp_path_factory):
    work = tmp_path_factory.mktemp("one_layout")
    deck = work / "ESTUARY.DAT"
    shutil.copy(ESTUARY, deck)
    subprocess.run([program("RIVNET_EXE"), "--netcdf", "cli.nc", "--record-every", "40",
                    "--reference-date", REFERENCE, "ESTUARY.DAT"], cwd=work, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([program("RIVNET_SUMMARY_EXE"), "--to-netcdf", "SUMRY2.OUT", "summary.nc",
                    "--reference-date", REFERENCE], cwd=work, check=True, stdout=subprocess.DEVNULL)
    sim = rivnet.Simulation(str(deck), workdir=str(work / "api"), reference_date=REFERENCE)
    rec = sim.record(every=40, quantities=QUANTITIES)
    sim.run()
    out = {"cli": xr.open_dataset(work / "cli.nc"), "recorder": rec.dataset(),
           "summary": xr.open_dataset(work / "summary.nc")}
    # The recorder's dataset written and read back is still the same layout.
    rec.dataset().to_netcdf(work / "recorder.nc")
    out["recorder file"] = xr.open_dataset(work / "recorder.nc")
    yield out
    for ds in out.values():
        ds.close()


def own_attrs(da):
    return {k: v for k, v in da.attrs.items() if k not in MESH_ATTRS}


@pytest.mark.parametrize("name", ["recorder", "recorder file"])
def test_the_recorder_is_laid_out_as_the_command_line_file(layouts, name):
    cli, ds = layouts["cli"], layouts[name]
    for q in QUANTITIES:
        assert ds[q].dims == cli[q].dims, q
        assert own_attrs(ds[q]) == own_attrs(cli[q]), q
        assert ds[q].dtype == cli[q].dtype == np.float32
    for c in ("junction", "channel"):
        assert c in ds.coords and c in cli.coords
        assert ds[c].dims == cli[c].dims and ds[c].attrs == cli[c].attrs
        np.testing.assert_array_equal(ds[c].values, cli[c].values)
    assert "cycle" in ds.data_vars and "cycle" in cli.data_vars
    assert ds["cycle"].dims == ("time",) and ds["cycle"].attrs == cli["cycle"].attrs
    assert ds["time"].attrs == cli["time"].attrs
    assert ds.attrs["reference_date"] == cli.attrs["reference_date"] == "2021-06-01 06:30:00"
    assert ds.attrs["Conventions"].startswith("CF-1.8")
    # The same records: the same dates, cycles and the same 32-bit values.
    np.testing.assert_array_equal(ds["time"].values, cli["time"].values)
    assert ds["time"].values[0] == np.datetime64("2021-06-01T06:30")
    np.testing.assert_array_equal(ds["cycle"].values, cli["cycle"].values)
    for q in QUANTITIES:
        assert ds[q].values.tobytes() == cli[q].values.tobytes(), q


def test_the_recorder_selects_by_the_decks_numbers(layouts):
    ds, cli = layouts["recorder"], layouts["cli"]
    by_number = ds["head"].sel(junction=25).values
    np.testing.assert_array_equal(by_number, cli["head"].swap_dims(node="junction").sel(junction=25).values)


def test_the_summary_file_is_laid_out_as_the_command_line_file(layouts):
    cli, s = layouts["cli"], layouts["summary"]
    assert set(s.dims) == set(cli.dims)
    for name in ("junction", "channel", "node_x", "node_y", "edge_x", "edge_y", "edge_nodes"):
        assert s[name].dims == cli[name].dims and s[name].attrs == cli[name].attrs, name
        np.testing.assert_array_equal(s[name].values, cli[name].values)
    for name in ("surface_area", "length", "width", "roughness"):
        assert s[name].dims == cli[name].dims and s[name].attrs == cli[name].attrs, name
    assert set(s.coords) == set(cli.coords)
    # Time: dates from the same reference date, the cycle beside them (the
    # long names say what a summary record's time is: the step's start).
    assert s["time"].dtype == cli["time"].dtype and s["time"].dims == ("time",)
    assert set(s["time"].attrs) == set(cli["time"].attrs)
    assert s["time"].encoding["units"] == cli["time"].encoding["units"]
    assert s["cycle"].dims == cli["cycle"].dims and s["cycle"].dtype == cli["cycle"].dtype
    assert s.attrs["reference_date"] == cli.attrs["reference_date"]
    assert s.attrs["Conventions"] == cli.attrs["Conventions"]
    # A summary block starts at a cycle the command line recorded: the same date.
    at = {int(c): t for c, t in zip(cli["cycle"].values, cli["time"].values)}
    both = [(int(c), t) for c, t in zip(s["cycle"].values, s["time"].values) if int(c) in at]
    assert both and all(at[c] == t for c, t in both)
    assert s["network"].attrs == cli["network"].attrs
