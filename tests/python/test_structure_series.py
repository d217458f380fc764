"""A gate's openings and a pump's flows from a NetCDF file (written with
netCDF4, checked with xarray), as a modeller gives a gate's operation
record: the run takes them as it takes the same series from a CSV file, bit
for bit; a gate shut by the series passes nothing."""
import os
import subprocess

import pytest

EXE = os.environ.get("RIVNET_EXE", "")
NETCDF = os.environ.get("RIVNET_HAVE_NETCDF") == "ON"
pytestmark = [pytest.mark.skipif(not EXE, reason="needs RIVNET_EXE"),
              pytest.mark.skipif(not NETCDF, reason="a build with NetCDF")]


def model(d, gate_series, pump_series):
    """A tidal river reach, a basin behind a gate (opening from a series) and
    a pump (flow from a series) drawing the basin back to the river."""
    t = ['title = "gate and pump from series"', "[run]", "step = 60", "cycles = 720", "start = [1, 0, 0]",
         'reference_date = "2021-06-01"', "[network]", "junctions = [",
         '  { id = "sea", head = 0.5 }, { id = "R", head = 0.5 }, { id = "basin", head = -0.5, surface = 200000 },', "]",
         "channels = [",
         '  { id = "SR", ends = ["sea", "R"], length = 3000, width = 150, bed = -4, manning = 0.03 },', "]",
         "[[boundaries]]", 'type = "constituents"', 'junction = "sea"', "mean = 0.5",
         'constituents = [ { name = "M2", amplitude = 1.0 } ]',
         "[[structures]]", 'id = "gate"', 'from = "R"', 'to = "basin"', 'type = "gate"', "sill = -2", "width = 4",
         gate_series,
         "[[structures]]", 'id = "pump"', 'from = "basin"', 'to = "R"', 'type = "pump"', "stop_level = -1.5",
         pump_series]
    path = os.path.join(d, "m.toml")
    with open(path, "w") as f:
        f.write("\n".join(t) + "\n")
    return path


def run_flows(d, gate_series, pump_series):
    p = subprocess.run([EXE, "-q", "--work-dir", d, "--out-dir", d, "--csv", os.path.join(d, "csv"),
                        "--record-every", "1", model(d, gate_series, pump_series)], capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    return open(os.path.join(d, "csv", "flows.csv")).read(), open(os.path.join(d, "csv", "heads.csv")).read()


def test_gate_openings_and_pump_flows_from_netcdf_run_as_from_csv(tmp_path):
    netCDF4 = pytest.importorskip("netCDF4")
    np = pytest.importorskip("numpy")
    xr = pytest.importorskip("xarray")
    # The gate shut for 4 hours, opening over an hour to 1.2 m, shut again
    # from hour 9; the pump 0 to 3 m3/s over hours 2 to 6.
    hours = np.array([0, 4, 5, 9, 9.5, 12.5])
    opening = np.array([0, 0, 1.2, 1.2, 0, 0])
    pump = np.array([0, 0, 3.0, 3.0, 3.0, 3.0])
    pump_hours = np.array([0, 2, 6, 8, 10, 12.5])
    csv_dir = tmp_path / "csv-form"
    csv_dir.mkdir()
    with open(csv_dir / "ops.csv", "w") as f:
        f.write("time,opening,pump_time,pump\n" + "".join(
            f"{h},{o},{ph},{q}\n" for h, o, ph, q in zip(hours, opening, pump_hours, pump)))
    with open(csv_dir / "pump.csv", "w") as f:
        f.write("time,pump\n" + "".join(f"{ph},{q}\n" for ph, q in zip(pump_hours, pump)))
    want = run_flows(str(csv_dir), 'series = { file = "ops.csv", column = "opening" }',
                     'series = { file = "pump.csv", column = "pump" }')

    d = tmp_path / "netcdf-form"
    d.mkdir()
    with netCDF4.Dataset(str(d / "ops.nc"), "w") as ds:
        # The gate's record in minutes from the day before the model's day 1.
        ds.createDimension("time", len(hours))
        t = ds.createVariable("time", "f8", ("time",))
        t.units = "minutes since 2021-05-31"
        t[:] = (hours + 24) * 60
        ds.createVariable("gate_opening", "f8", ("time",))[:] = opening
    with netCDF4.Dataset(str(d / "pump.nc"), "w") as ds:
        ds.createDimension("time", len(pump_hours))
        t = ds.createVariable("time", "f8", ("time",))
        t.units = "hours since 2021-06-01 00:00:00"
        t[:] = pump_hours
        ds.createVariable("pump_flow", "f8", ("time",))[:] = pump
    with xr.open_dataset(str(d / "ops.nc")) as ds:   # what a modeller's tools read back
        assert float(ds.gate_opening.max()) == 1.2
    got = run_flows(str(d), 'series = { file = "ops.nc", variable = "gate_opening" }',
                    'series = { file = "pump.nc", variable = "pump_flow" }')
    assert got == want

    # The gate's flow (channel "gate") is 0 while the series holds it shut.
    lines = got[0].splitlines()
    head = lines[0].split(",")
    col, tcol = head.index("gate"), head.index("time_h")
    shut = [float(r.split(",")[col]) for r in lines[1:] if float(r.split(",")[tcol]) <= 4.0]
    opened = [float(r.split(",")[col]) for r in lines[1:] if 6 <= float(r.split(",")[tcol]) <= 8]
    assert shut and all(q == 0.0 for q in shut)
    assert any(q != 0.0 for q in opened)
