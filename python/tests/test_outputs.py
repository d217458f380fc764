"""What the command line offers beyond a plain run, through
rivnet.Simulation: larger capacities, the report page, the continuity
balance and the data outputs (NetCDF opened by xarray, CSV)."""

import csv
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import rivnet
from conftest import SOURCE, same_bits


def balance_file_figures(path):
    """label -> figure of each row of a balance file."""
    rows = {}
    for line in open(path, encoding="latin-1"):
        m = re.match(r"^  (.{40}) +(-?[0-9]+\.[0-9]+) (m3|%)$", line.rstrip("\n"))
        if m:
            rows[m.group(1).rstrip()] = float(m.group(2))
    return rows


def test_balance_is_the_balance_files(estuary):
    sim = rivnet.Simulation(estuary, workdir=estuary.parent)
    assert sim.balance().started is False   # no cycle yet
    sim.step(1000)
    part = sim.balance()
    assert (part.first_cycle, part.last_cycle) == (1, 1000)
    sim.run()
    b = sim.balance()
    assert isinstance(b, rivnet.Balance)
    assert (b.first_cycle, b.last_cycle) == (1, sim.last_cycle)
    rows = balance_file_figures(estuary.parent / "ESTUARY.BAL")
    assert rows["initial storage"] == round(b.initial_storage, 3)
    assert rows["final storage"] == round(b.final_storage, 3)
    assert rows["storage gain"] == round(b.storage_gain, 3)
    assert rows["net inflow"] == round(b.net_inflow, 3)
    assert rows["continuity error (gain - net inflow)"] == round(b.error, 3)
    assert rows["continuity error / volume moved"] == round(b.error_percent, 6)
    assert sorted(b.boundaries) == list(range(1, sim.boundaries + 1))
    for j, v in b.boundaries.items():
        assert rows[f"seaward boundary at junction {j}"] == round(v, 3)
    assert len(b.worst) == 5
    for j, v in b.worst:
        assert rows[f"junction {j}"] == round(v, 3)
    # Water is conserved: the error is a tiny part of what moved.
    assert abs(b.error_percent) < 1e-3
    assert b.net_inflow == pytest.approx(
        b.constant_inflow - b.constant_withdrawal + b.variable_inflow - b.variable_withdrawal
        + sum(b.boundaries.values()))


def test_report_page_is_written_and_a_bad_path_refused(estuary, tmp_path):
    page = tmp_path / "run.html"
    sim = rivnet.Simulation(estuary, workdir=estuary.parent, report=page)
    sim.run()
    html = page.read_text(encoding="utf-8")
    assert '<body class="completed">' in html
    assert '<section id="balance"' in html and "continuity error" in html
    assert len(html.encode()) <= 2 << 20
    with pytest.raises(rivnet.OutputFileError) as e:
        rivnet.Simulation(estuary, workdir=estuary.parent, report=tmp_path / "missing" / "run.html")
    assert "cannot write the run report" in str(e.value)


def delta_deck(folder, junctions):
    out = folder / "DELTA.DAT"
    subprocess.run([sys.executable, os.path.join(SOURCE, "bench", "gen_delta.py"), str(out),
                    "--junctions", str(junctions), "--cycles", "20"], check=True)
    return out


def test_larger_networks_need_the_capacity_options(tmp_path):
    deck = delta_deck(tmp_path, 260)
    with pytest.raises(rivnet.InputRefused) as e:
        rivnet.Simulation(deck, workdir=tmp_path)
    assert "EXCEEDS MODEL CAPACITY" in str(e.value)
    sim = rivnet.Simulation(deck, workdir=tmp_path, max_junctions=300, max_channels=300)
    sim.run()
    assert sim.junctions == 260 and sim.heads.shape == (260,)
    assert np.isfinite(sim.heads).all()
    for bad in (0, -1, 100000, 2.5, True):
        with pytest.raises(ValueError):
            rivnet.Simulation(deck, workdir=tmp_path, max_junctions=bad)


def test_data_outputs_hold_the_runs_values(estuary, tmp_path):
    xr = pytest.importorskip("xarray")
    pytest.importorskip("netCDF4")
    nc = tmp_path / "est.nc"
    folder = tmp_path / "csv"
    sim = rivnet.Simulation(estuary, workdir=estuary.parent, netcdf=nc, csv=folder, record_every=480,
                            reference_date="2024-03-01")
    rec = sim.record(every=480)
    sim.run()
    series = rec.arrays()
    with xr.open_dataset(nc) as ds:
        assert ds.attrs["status"] == "completed"
        assert list(ds["cycle"].values) == [0] + list(range(480, 4801, 480))
        # The records are the Python recorder's (which also starts with the
        # starting state), bit for bit.
        assert list(series["cycle"]) == list(ds["cycle"].values)
        assert same_bits(ds["head"].values.astype(np.float32), np.asarray(series["head"], np.float32))
        assert float(ds.attrs["balance_error_m3"]) == pytest.approx(sim.balance().error, abs=1e-3)
    with open(folder / "heads.csv", newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0][:3] == ["time_h", "date_time", "cycle"]
    assert len(rows) == 1 + 11
    last = np.array([float(v) for v in rows[-1][3:]], dtype=np.float32)
    assert same_bits(last, sim.heads.copy())
    for kw in ({"crs": "WGS84"}, {"reference_date": "1st March"}, {"record_every": 0}):
        with pytest.raises(ValueError):
            rivnet.Simulation(estuary, workdir=estuary.parent, **kw)


def test_a_models_reference_date_dates_the_records_as_on_the_command_line(tmp_path):
    """A model description's [run] reference_date dates the CSV records of
    rivnet.Simulation as it dates the command line's (unless a reference
    date is given): both heads.csv files are the same bytes, with dates of
    the model's day 1."""
    model = "\n".join([
        'title = "dated chain"', "[run]", "step = 60", "cycles = 120", "start = [1, 0, 0]",
        'reference_date = "2009-06-01"', "[initial]", "level = 0.5", "[network]", "junctions = [",
        '  { id = "S" }, { id = "A" }, { id = "B" },', "]", "channels = [",
        '  { id = "c1", ends = ["S", "A"], length = 2000, width = 300, bed = -6, manning = 0.025 },',
        '  { id = "c2", ends = ["A", "B"], length = 2000, width = 300, bed = -6, manning = 0.025 },',
        "]", "[[boundaries]]", 'type = "constituents"', 'junction = "S"', "mean = 0.5",
        'constituents = [ { name = "M2", amplitude = 0.8, phase = 40 } ]', ""])
    for d in ("cli", "py", "given"):
        (tmp_path / d).mkdir()
        (tmp_path / d / "m.toml").write_text(model)
    exe = os.environ.get("RIVNET_EXE")
    if not exe:
        pytest.skip("RIVNET_EXE is not set (run the tests from CTest)")
    cli = subprocess.run([exe, "-q", "--csv", "csv", "--record-every", "30", "m.toml"], cwd=tmp_path / "cli",
                         capture_output=True, text=True)
    assert cli.returncode == 0, cli.stderr
    sim = rivnet.Simulation(tmp_path / "py" / "m.toml", workdir=tmp_path / "py", csv=tmp_path / "py" / "csv",
                            record_every=30)
    sim.run()
    got = (tmp_path / "py" / "csv" / "heads.csv").read_bytes()
    assert got == (tmp_path / "cli" / "csv" / "heads.csv").read_bytes()
    assert b"2009-06-01T00:30" in got, got[:200]
    # A date given wins over the model's.
    sim = rivnet.Simulation(tmp_path / "given" / "m.toml", workdir=tmp_path / "given",
                            csv=tmp_path / "given" / "csv", record_every=30, reference_date="2020-01-01")
    sim.run()
    given = (tmp_path / "given" / "csv" / "heads.csv").read_bytes()
    assert b"2020-01-01T00:30" in given and b"2009-06-01" not in given
