"""A model description's outputs as a user meets them: a chain of 21
junctions with string IDs, 300 inflows and withdrawals and a 10,000-sample
stage series at the sea, run by the rivnet program with its NetCDF and CSV
files. The balance closes to 1e-6 %, the files name junctions and channels
by the model's IDs, and the stations' series (selected by name in xarray)
equal the state."""

import csv
import math
import os
import subprocess

import pytest

EXE = os.environ.get("RIVNET_EXE", "")
NETCDF = os.environ.get("RIVNET_HAVE_NETCDF") == "ON"
pytestmark = pytest.mark.skipif(not EXE, reason="needs RIVNET_EXE")

N = 20   # channels; junctions J0 (the sea) .. J20


def chain_model(d, reverse_last=False):
    """The chain, J0 (the sea, last in the file) to J20; channel C20 given
    from J20 to J19 when reverse_last."""
    t = ['title = "chain with many flows"', "stations = [",
         '  { name = "Sea", junction = "J0" },',
         '  { name = "Quarter, reach 10", channel = "C10", fraction = 0.25 },',
         '  { name = "Head, reach 20", channel = "C20", fraction = 1.0 },',
         '  { name = "Head", junction = "J20" },',
         "]", "[run]", "step = 60", "cycles = 1440", "start = [1, 0, 0]",
         "[output]", "print_start = 240", "print_interval = 240", "[initial]", "level = 0.5",
         "[network]", "junctions = ["]
    t += [f'  {{ id = "J{j}", name = "km {2 * j}" }},' for j in range(1, N + 1)]
    t += ['  { id = "J0", name = "sea, km 0" },', "]", "channels = ["]
    for j in range(1, N + 1):
        a, b = f"J{j - 1}", f"J{j}"
        if reverse_last and j == N:
            a, b = b, a
        t.append(f'  {{ id = "C{j}", name = "reach {j}", ends = ["{a}", "{b}"], length = 2000, width = 300, '
                 f"bed = -6, manning = 0.025 }},")
    t += ["]",
          "[[boundaries]]", 'type = "series"', 'junction = "J0"',
          'series = { file = "stage.csv", column = "stage", time_unit = "h" }']
    # 10,000 samples every 9 minutes (62.5 days): a spring-neap tide.
    with open(os.path.join(d, "stage.csv"), "w") as f:
        f.write("time,stage\n")
        for k in range(10000):
            h = k * 0.15
            f.write(f"{h:.4f},{0.5 + 0.6 * math.cos(math.radians(28.984 * h)) + 0.2 * math.cos(math.radians(30 * h)):.6f}\n")
    with open(os.path.join(d, "q.csv"), "w") as f:
        f.write("time,q\n0,1\n5,3\n15,2\n30,2\n")
    for k in range(300):
        j = f"J{1 + k % N}"
        if k % 2 == 0:
            t += ["[[inflows]]", f'junction = "{j}"', f'name = "in{k}"',
                  "flow = 7.5" if k % 4 == 0 else 'series = { file = "q.csv", column = "q", time_unit = "h", scale = 5 }']
        else:
            t += ["[[withdrawals]]", f'junction = "{j}"', f'name = "out{k}"', "flow = 9"]
    with open(os.path.join(d, "many.toml"), "w") as f:
        f.write("\n".join(t) + "\n")
    return os.path.join(d, "many.toml")


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


@pytest.mark.parametrize("reverse_last", [False, True], ids=["as-numbered", "last-channel-reversed"])
def test_many_flows_long_series_stations_are_the_state(tmp_path, reverse_last):
    d = str(tmp_path)
    model = chain_model(d, reverse_last)
    args = [EXE, "-q", "--work-dir", d, "--out-dir", d, "--csv", os.path.join(d, "csv"), "--record-every", "10"]
    if NETCDF:
        args += ["--netcdf", os.path.join(d, "many.nc")]
    p = subprocess.run(args + [model], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    bal = open(os.path.join(d, "many.BAL")).read()
    assert abs(float(bal.split("continuity error / volume moved")[1].split()[0])) < 1e-6

    heads, flows = rows(os.path.join(d, "csv", "heads.csv")), rows(os.path.join(d, "csv", "flows.csv"))
    st = rows(os.path.join(d, "csv", "stations.csv"))
    assert list(heads[0])[2:] == ["J0"] + [f"J{j}" for j in range(1, N + 1)]   # the sea first inside
    assert list(flows[0])[2:] == [f"C{j}" for j in range(1, N + 1)]
    assert len(st) == len(heads) == 145
    # A station at a junction, or at a channel's end, is that junction's head exactly.
    assert [r["Sea head"] for r in st] == [r["J0"] for r in heads]
    assert [r["Head head"] for r in st] == [r["J20"] for r in heads]
    # "Head, reach 20" is at the `to` end of C20 (J19 when the channel is given from J20).
    assert [r["Head, reach 20 head"] for r in st] == [r["J19" if reverse_last else "J20"] for r in heads]
    assert all(r["Head flow"] == "" and r["Head velocity"] == "" for r in st)
    # Along a channel: its flow, positive from the model's `from` to `to`.
    assert [float(r["Quarter, reach 10 flow"]) for r in st] == [float(r["C10"]) for r in flows]
    q20 = [float(r["C20"]) for r in flows]
    assert [float(r["Head, reach 20 flow"]) for r in st] == ([-q + 0.0 for q in q20] if reverse_last else q20)
    for r, h in zip(st, heads):
        assert float(r["Quarter, reach 10 head"]) == pytest.approx(0.75 * float(h["J9"]) + 0.25 * float(h["J10"]),
                                                                   abs=1e-6)
    assert any(float(r["Quarter, reach 10 flow"]) != 0 for r in st)

    if not NETCDF:
        return
    xr = pytest.importorskip("xarray")
    np = pytest.importorskip("numpy")
    with xr.open_dataset(os.path.join(d, "many.nc")) as ds:
        assert abs(ds.attrs["balance_error_percent"]) < 1e-6
        assert list(ds.station.values) == ["Sea", "Quarter, reach 10", "Head, reach 20", "Head"]
        assert list(ds.node_id.values) == ["J0"] + [f"J{j}" for j in range(1, N + 1)]
        assert ds.node_name.values[0] == "sea, km 0" and ds.edge_name.values[9] == "reach 10"
        head = ds["head"].swap_dims(node="node_id")
        flow = ds["flow"].swap_dims(edge="edge_id")
        np.testing.assert_array_equal(ds.station_head.sel(station="Sea").values, head.sel(node_id="J0").values)
        np.testing.assert_array_equal(ds.station_head.sel(station="Head").values, head.sel(node_id="J20").values)
        end = "J19" if reverse_last else "J20"
        np.testing.assert_array_equal(ds.station_head.sel(station="Head, reach 20").values, head.sel(node_id=end).values)
        np.testing.assert_array_equal(ds.station_flow.sel(station="Quarter, reach 10").values, flow.sel(edge_id="C10").values)
        want = -flow.sel(edge_id="C20").values + np.float32(0) if reverse_last else flow.sel(edge_id="C20").values
        np.testing.assert_array_equal(ds.station_flow.sel(station="Head, reach 20").values, want)
        # The CSV and NetCDF series are the same 32-bit values.
        np.testing.assert_array_equal(ds.station_head.sel(station="Quarter, reach 10").values,
                                      np.array([float(r["Quarter, reach 10 head"]) for r in st], dtype=np.float32))


def small_chain(d, boundary):
    """Five channels from the sea ("S") with the boundary given; a record of
    every cycle."""
    t = ['title = "series chain"', "[run]", "step = 60", "cycles = 600", "start = [1, 0, 0]",
         'reference_date = "2010-03-01"', "[initial]", "level = 0.5", "[network]", "junctions = [",
         '  { id = "S" }, { id = "A" }, { id = "B" }, { id = "C" }, { id = "D" }, { id = "E" },', "]", "channels = ["]
    for k, (a, b) in enumerate(zip("SABCD", "ABCDE")):
        t.append(f'  {{ id = "c{k + 1}", ends = ["{a}", "{b}"], length = 2500, width = 150, bed = -4, manning = 0.03 }},')
    t += ["]", "[[boundaries]]", 'type = "series"', 'junction = "S"', boundary]
    with open(os.path.join(d, "m.toml"), "w") as f:
        f.write("\n".join(t) + "\n")
    return os.path.join(d, "m.toml")


def run_heads(d, boundary, check=0):
    model = small_chain(d, boundary)
    p = subprocess.run([EXE, "-q", "--work-dir", d, "--out-dir", d, "--csv", os.path.join(d, "csv"),
                        "--record-every", "1", model], capture_output=True, text=True)
    assert p.returncode == check, p.stderr
    return p if check else open(os.path.join(d, "csv", "heads.csv")).read()


@pytest.mark.skipif(not NETCDF, reason="a build with NetCDF")
def test_series_from_netcdf_runs_as_the_same_series_from_csv(tmp_path):
    """A boundary series read from a NetCDF file (a 1-D variable along time,
    or one station of a (time, station) variable, times in hours or seconds
    since any date) gives the run the same series from a CSV file gives it,
    bit for bit; a wrong variable, station or time unit is refused by name."""
    netCDF4 = pytest.importorskip("netCDF4")
    np = pytest.importorskip("numpy")
    hours = np.arange(0, 12.01, 0.25)
    stage = (0.5 + 0.7 * np.sin(2 * np.pi * hours / 12.42)).round(4)
    csv_dir = tmp_path / "csv-form"
    csv_dir.mkdir()
    with open(csv_dir / "stage.csv", "w") as f:
        f.write("time,stage\n" + "".join(f"{h:.2f},{v:.4f}\n" for h, v in zip(hours, stage)))
    want = run_heads(str(csv_dir), 'series = { file = "stage.csv", column = "stage" }')

    def nc_file(path, units, times, two_d):
        with netCDF4.Dataset(path, "w") as ds:
            ds.createDimension("time", len(times))
            t = ds.createVariable("time", "f8", ("time",))
            t.units = units
            t[:] = times
            if two_d:
                ds.createDimension("station", 3)
                st = ds.createVariable("station", str, ("station",))
                for k, n in enumerate(["Upstream", "Mouth gauge", "Other"]):
                    st[k] = n
                v = ds.createVariable("water_level", "f8", ("time", "station"))
                v[:] = np.stack([stage - 1, stage, stage + 1], axis=1)
            else:
                ds.createVariable("water_level", "f8", ("time",))[:] = stage

    forms = {
        "hours-1d": ("hours since 2010-03-01 00:00:00", hours, False, ""),
        # The same instants in seconds from a day before the reference date.
        "seconds-2d": ("seconds since 2010-02-28", (hours + 24) * 3600, True, ', at = "Mouth gauge"'),
    }
    for name, (units, times, two_d, at) in forms.items():
        d = tmp_path / name
        d.mkdir()
        nc_file(str(d / "stage.nc"), units, times, two_d)
        got = run_heads(str(d), f'series = {{ file = "stage.nc", variable = "water_level"{at} }}')
        assert got == want, name

    bad = {
        'series = { file = "stage.nc", variable = "level" }': 'has no variable "level"',
        'series = { file = "stage.nc", variable = "water_level", at = "Nowhere" }': '"Nowhere" is not one of its station',
        'series = { file = "stage.nc", variable = "water_level" }': "say at which one",
        'series = { file = "missing.nc", variable = "water_level" }': "missing.nc: cannot be read as NetCDF",
    }
    d = tmp_path / "bad"
    d.mkdir()
    nc_file(str(d / "stage.nc"), "seconds since 2010-02-28", (hours + 24) * 3600, True)
    for boundary, part in bad.items():
        p = run_heads(str(d), boundary, check=2)
        assert part in p.stderr and "m.toml, line 23:" in p.stderr   # the series line, p.stderr
    nc_file(str(d / "stage.nc"), "fortnights since 2010-02-28", hours, False)
    p = run_heads(str(d), 'series = { file = "stage.nc", variable = "water_level" }', check=2)
    assert 'the time units "fortnights since 2010-02-28" are not' in p.stderr, p.stderr
