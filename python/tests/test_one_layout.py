"""The results of one deck laid out one way: the command line's NetCDF file
(the schema), the Python recorder's dataset, an ensemble's result file (one
member, from the ensemble command) and the summary converter's NetCDF file,
each opened as a user opens it, compared in dimensions, coordinate names,
time coordinate, attributes and values; and a model description's IDs and
names, the same coordinates in the command line's file, the recorder's
dataset and the ensemble's result."""

import os
import shutil
import subprocess
import sys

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
# The file's mesh coordinates (the schematic layout), which only a file
# with a mesh has.
MESH_COORDS = {"node_x", "node_y", "edge_x", "edge_y"}


def ensemble_file(work, deck, name, *, record_every=40, reference=None):
    """The result file of a one-member ensemble of `deck`, written by the
    ensemble command (one local worker) and opened with xarray."""
    pytest.importorskip("distributed")
    spec = work / f"{name}.toml"
    spec.write_text(f'deck = "{deck}"\n[record]\nevery = {record_every}\n'
                    f'quantities = {list(QUANTITIES)!r}\n[[member]]\nroughness_scale = 1.0\n'.replace("'", '"'))
    args = [sys.executable, "-m", "rivnet.ensemble", str(spec), "--workers", "1", "--no-progress",
            "-o", str(work / f"{name}.nc")]
    if reference:
        args[-2:-2] = ["--reference-date", reference]
    r = subprocess.run(args, cwd=work, capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stderr
    return xr.open_dataset(work / f"{name}.nc")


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
    out["ensemble"] = ensemble_file(work, "ESTUARY.DAT", "ensemble", reference=REFERENCE)
    # A member of the ensemble, without the ensemble's own variables and
    # coordinates, is laid out as one run.
    out["ensemble member"] = member_of(out["ensemble"])
    yield out
    for ds in out.values():
        ds.close()


ENSEMBLE_OWN = {"member", "final_node", "final_edge"}


def member_of(ds):
    """Member 0 of an ensemble's result, without what only an ensemble has
    (the final state, the members' status and parameters)."""
    def ensemble_only(k):
        dims = set(ds[k].dims)
        return k == "member" or ("time" not in dims and bool(dims & ENSEMBLE_OWN))
    return ds.isel(member=0).drop_vars([k for k in ds.variables if ensemble_only(k)])


def own_attrs(da):
    return {k: v for k, v in da.attrs.items() if k not in MESH_ATTRS}


@pytest.mark.parametrize("name", ["recorder", "recorder file", "ensemble member"])
def test_the_recorder_and_the_ensemble_are_laid_out_as_the_command_line_file(layouts, name):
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


def layout_row(ds):
    """What a user's script depends on in a result: the dimensions of each
    series, the coordinates along node, edge and time, the time's type, the
    cycle's dimensions, each series' and coordinate's attributes."""
    series = [q for q in ("head", "velocity", "flow", "area", "depth") if q in ds]
    dims = {q: tuple(d for d in ds[q].dims if d != "member") for q in series}
    along = {d: sorted(c for c in ds.coords if ds[c].dims == (d,) and c not in MESH_COORDS)
             for d in ("node", "edge", "time")}
    return {"series dims": dims, "coords": along, "time": str(ds["time"].dtype), "cycle": ds["cycle"].dims[-1:],
            "attrs": {q: own_attrs(ds[q]) for q in series},
            "coord attrs": {c: ds[c].attrs for d in along.values() for c in d},
            "reference_date": ds.attrs["reference_date"], "Conventions": ds.attrs["Conventions"][:6]}


def test_the_four_layouts_side_by_side(layouts):
    """The command line's file, the recorder's dataset, the ensemble's
    result and the summary converter's file: the same dimensions, names,
    time coordinate and attributes wherever they give the same thing."""
    rows = {name: layout_row(layouts[name]) for name in ("cli", "recorder", "ensemble")}
    summary = layouts["summary"]
    print()
    for key in ("series dims", "coords", "time", "cycle", "reference_date", "Conventions"):
        cells = {n: r[key] for n, r in rows.items()}
        if key == "coords":
            cells["summary"] = {d: sorted(c for c in summary.coords if summary[c].dims == (d,) and c not in MESH_COORDS)
                                for d in ("node", "edge", "time")}
        elif key == "series dims":
            cells["summary"] = {"volume": summary["volume"].dims, "mean_flow": summary["mean_flow"].dims}
        else:
            cells["summary"] = layout_row_summary(summary)[key]
        print(key)
        for n, c in cells.items():
            print(f"    {n:10s} {c}")
    first = rows["cli"]
    for name, row in rows.items():
        for key in first:
            assert row[key] == first[key], (name, key)
    # The summary's own series: on the same dimensions, with the same
    # coordinates along them, the same kind of time from the same date.
    srow = layout_row_summary(summary)
    for key in ("time", "cycle", "reference_date", "Conventions"):
        assert srow[key] == first[key], key
    assert summary["volume"].dims == first["series dims"]["head"]
    assert summary["mean_flow"].dims == first["series dims"]["flow"]
    for d in ("node", "edge"):
        assert {"junction", "channel"} & set(c for c in summary.coords if summary[c].dims == (d,)) == \
            {"junction", "channel"} & set(first["coords"][d])
    for c in ("junction", "channel"):
        assert summary[c].attrs == first["coord attrs"][c]
    assert summary["time"].attrs.keys() == first["coord attrs"]["time"].keys()


def layout_row_summary(ds):
    return {"time": str(ds["time"].dtype), "cycle": ds["cycle"].dims[-1:],
            "reference_date": ds.attrs["reference_date"], "Conventions": ds.attrs["Conventions"][:6]}


def test_the_ensembles_own_part_of_the_layout(layouts):
    """What an ensemble adds: member, the parameters as coordinates along it
    with readable names and units, each member's status and message, and
    its final state, which for the one member is the file's last record."""
    ens, cli = layouts["ensemble"], layouts["cli"]
    assert ens["head"].dims == ("member", "time", "node") and ens["flow"].dims == ("member", "time", "edge")
    p = ens["roughness_scale"]
    assert p.dims == ("member",) and p.values.tolist() == [1.0]
    assert p.attrs == {"long_name": "parameter: factor on every channel's Manning's n (the deck's)",
                       "units": "1", "parameter": "roughness_scale"}
    assert ens.attrs["parameters"] == "roughness_scale" and ens.attrs["members"] == 1
    assert ens["status"].values.tolist() == [0] and str(ens["message"].values[0]) == ""
    assert int(ens["cycle_reached"][0]) == int(cli["cycle"][-1])
    assert ens["time_reached"].values[0] == cli["time"].values[-1]
    for q in QUANTITIES:
        assert ens["final_" + q].values[0].tobytes() == cli[q].values[-1].tobytes(), q
        assert own_attrs(ens["final_" + q]) == dict(own_attrs(cli[q]),
                                                   long_name="final state: " + cli[q].attrs["long_name"])
    np.testing.assert_array_equal(ens["final_junction"].values, cli["junction"].values)
    np.testing.assert_array_equal(ens["final_channel"].values, cli["channel"].values)


NAMED = """title = "named chain"
[run]
step = 60
cycles = 240
start = [1, 0, 0]
reference_date = "2010-03-01"
[initial]
level = 0.5
[network]
junctions = [
  { id = "S", name = "sea" }, { id = "A", name = "quay" }, { id = "B" }, { id = "C", name = "weir, upper" },
]
channels = [
  { id = "c1", name = "mouth", ends = ["S", "A"], length = 2500, width = 150, bed = -4, manning = 0.03 },
  { id = "c2", ends = ["A", "B"], length = 2500, width = 150, bed = -4, manning = 0.03 },
  { id = "c3", name = "top reach", ends = ["B", "C"], length = 2500, width = 150, bed = -4, manning = 0.03 },
]
[[boundaries]]
type = "harmonic"
junction = "S"
period = 12.42
origin = 0
coefficients = [0.5, 0.8, 0, 0, 0, 0, 0]
"""


@pytest.fixture(scope="module")
def named(tmp_path_factory):
    work = tmp_path_factory.mktemp("named")
    (work / "chain.toml").write_text(NAMED)
    subprocess.run([program("RIVNET_EXE"), "-q", "--netcdf", "cli.nc", "--record-every", "20", "chain.toml"],
                   cwd=work, check=True, stdout=subprocess.DEVNULL)
    sim = rivnet.Simulation(str(work / "chain.toml"), workdir=str(work / "api"))
    rec = sim.record(every=20, junctions=[2, 4], channels=[3], quantities=QUANTITIES)
    sim.run()
    out = {"cli": xr.open_dataset(work / "cli.nc"), "recorder": rec.dataset(), "sim": sim, "work": work,
           "ensemble": ensemble_file(work, "chain.toml", "ensemble", record_every=20)}
    yield out
    for k in ("cli", "ensemble"):
        out[k].close()


def test_a_models_ids_and_names_are_the_same_coordinates_everywhere(named):
    cli, rec, ens, sim = named["cli"], named["recorder"], named["ensemble"], named["sim"]
    assert sim.named and sim.junction_ids == ["S", "A", "B", "C"] and sim.channel_ids == ["c1", "c2", "c3"]
    assert sim.junction_names == ["sea", "quay", "", "weir, upper"] and sim.channel_names == ["mouth", "", "top reach"]
    # The model's reference date: the dates of all three.
    for ds in (cli, rec, ens):
        assert ds.attrs["reference_date"] == "2010-03-01 00:00:00"
        assert ds["time"].values[0] == np.datetime64("2010-03-01T00:00")
    np.testing.assert_array_equal(rec["time"].values, cli["time"].values)
    np.testing.assert_array_equal(ens["time"].values, cli["time"].values)
    # The recorder's subset: its IDs and names are those of its points in the file.
    at = {"node": [1, 3], "edge": [2]}
    for c, dim in (("node_id", "node"), ("node_name", "node"), ("edge_id", "edge"), ("edge_name", "edge")):
        assert rec[c].dims == ens[c].dims == cli[c].dims == (dim,), c
        assert rec[c].attrs == ens[c].attrs == cli[c].attrs, c
        assert [str(v) for v in rec[c].values] == [str(cli[c].values[i]) for i in at[dim]], c
        assert [str(v) for v in ens[c].values] == [str(v) for v in cli[c].values], c
        assert [str(v) for v in ens["final_" + c].values] == [str(v) for v in cli[c].values], c
    # Selecting by ID gives the file's series.
    by_id = rec["head"].swap_dims(node="node_id").sel(node_id="C").values
    assert by_id.tobytes() == cli["head"].swap_dims(node="node_id").sel(node_id="C").values.tobytes()
    ens_c = ens["head"].isel(member=0).swap_dims(node="node_id").sel(node_id="C").values
    assert ens_c.tobytes() == by_id.tobytes()
    # A card deck gives no IDs: its numbers stand for them.
    deck = rivnet.Simulation(ESTUARY, workdir=str(named["work"] / "deck"))
    assert not deck.named and deck.junction_ids[:3] == ["1", "2", "3"] and deck.junction_names[0] == ""
    assert "node_id" not in deck.record(every=40).dataset().coords
