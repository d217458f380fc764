"""The records of a run as a user meets them: the NetCDF file (opened by
xarray) and the CSV files hold the state of their cycles; a run through a
snapshot and a restore writes what a clean run writes, record for record;
a recording read from another thread while the simulation steps; one
simulation per working folder."""

import csv
import os
import threading

import numpy as np
import pytest

import rivnet
from conftest import ESTUARY, edit_control, read_deck, same_bits

QUANTITIES = ("head", "velocity", "flow", "area", "depth")


def estuary_from(tmp_path, name, start=b"   1.  0 0   6.  0 0", ncyc=None):
    """The estuary deck in its own folder, its start (and end) as given."""
    folder = tmp_path / name
    folder.mkdir()
    deck = read_deck().replace(b"   1.  0 0   6.  0 0", start, 1)
    if ncyc is not None:
        deck = edit_control(deck, ncyc=ncyc)
    (folder / "ESTUARY.DAT").write_bytes(deck)
    return folder / "ESTUARY.DAT"


def state(sim):
    return {"head": sim.heads, "velocity": sim.velocities, "flow": sim.flows, "area": sim.areas,
            "depth": sim.depths, "time": np.float32(sim.time), "cycle": sim.cycle}


def read_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


def test_netcdf_and_csv_records_are_the_state_of_their_cycles(tmp_path):
    xr = pytest.importorskip("xarray")
    pytest.importorskip("netCDF4")
    # A run that starts at 06:00 on day 1: the CSV hours count from there.
    deck = estuary_from(tmp_path, "late", start=b"   1.  6 0   6.  6 0")
    nc, folder = deck.parent / "late.nc", deck.parent / "csv"
    sim = rivnet.Simulation(deck, workdir=deck.parent, netcdf=nc, csv=folder, record_every=400)
    seen = [state(sim)]
    start = sim.time
    assert start == 6 * 3600.0
    while sim.status == rivnet.RunStatus.Running:
        sim.step(400)
        seen.append(state(sim))
    assert sim.status == rivnet.RunStatus.Completed
    with xr.open_dataset(nc, decode_times=False) as ds:
        assert list(ds["cycle"].values) == [s["cycle"] for s in seen]
        for k, s in enumerate(seen):
            assert float(ds["time"].values[k]) == float(s["time"]), k
            for q in QUANTITIES:
                assert same_bits(ds[q].values[k].astype(np.float32), s[q]), (q, s["cycle"])
    for name, q in (("heads.csv", "head"), ("velocities.csv", "velocity"), ("flows.csv", "flow")):
        header, rows = read_csv(folder / name)
        assert header[:2] == ["time_h", "cycle"]
        assert len(rows) == len(seen)
        for row, s in zip(rows, seen):
            assert int(row[1]) == s["cycle"]
            assert float(row[0]) == pytest.approx((float(s["time"]) - start) / 3600.0, abs=1e-9)
            assert same_bits(np.array([float(v) for v in row[2:]], dtype=np.float32), s[q]), (name, s["cycle"])


def outputs_of(deck, through_restore):
    """NetCDF and CSV every 100 cycles; roughness x 1.5 from cycle 500 on,
    either at once or after running on to 1000 and going back to 500."""
    folder = deck.parent
    sim = rivnet.Simulation(deck, workdir=folder, out_dir=folder, netcdf=folder / "run.nc",
                            csv=folder / "csv", record_every=100)
    rec = sim.record(every=100, junctions=[10])
    sim.step(500)
    if through_restore:
        snap = sim.snapshot()
        sim.step(500)
        sim.restore(snap)
    sim.set_parameters(roughness_scale=1.5)
    sim.run()
    assert sim.status == rivnet.RunStatus.Completed
    return folder, rec.arrays()


def test_a_restore_leaves_the_records_a_clean_run_leaves(tmp_path):
    xr = pytest.importorskip("xarray")
    pytest.importorskip("netCDF4")
    clean, clean_series = outputs_of(estuary_from(tmp_path, "clean"), through_restore=False)
    restored, restored_series = outputs_of(estuary_from(tmp_path, "restored"), through_restore=True)
    with xr.open_dataset(clean / "run.nc") as a, xr.open_dataset(restored / "run.nc") as b:
        assert a.sizes["time"] == b.sizes["time"] == 49
        assert list(a["cycle"].values) == list(b["cycle"].values)
        for q in QUANTITIES + ("time",):
            assert same_bits(a[q].values, b[q].values), q
        assert a.attrs["records"] == b.attrs["records"] == 49
    for name in ("heads.csv", "velocities.csv", "flows.csv"):
        assert (clean / "csv" / name).read_bytes() == (restored / "csv" / name).read_bytes(), name
    for k in ("cycle", "time", "head"):
        assert same_bits(clean_series[k], restored_series[k]), k
    assert "ESTUARY.OUT" in os.listdir(restored)
    assert (clean / "ESTUARY.OUT").read_bytes() == (restored / "ESTUARY.OUT").read_bytes()


def test_a_recording_read_from_another_thread_while_the_simulation_steps(tmp_path):
    deck = estuary_from(tmp_path, "long", ncyc=48000)
    sim = rivnet.Simulation(deck, workdir=deck.parent)
    rec = sim.record(every=10, junctions=[1, 10, 25], quantities=("head", "flow"))
    late = []
    stepping = threading.Event()

    def run():
        stepping.set()
        sim.run()

    t = threading.Thread(target=run)
    t.start()
    stepping.wait()
    refused = 0
    for i in range(1000):
        n = len(rec)
        a = rec.arrays()
        # One copy, taken at once: every array has the same records.
        assert len(a["cycle"]) == len(a["time"]) == a["head"].shape[0] == a["flow"].shape[0] >= n
        assert np.all(np.diff(a["cycle"]) == 10)
        if i == 500:
            try:
                late.append(sim.record(every=50))
            except RuntimeError as e:   # the simulation is stepping in the other thread
                assert "in use by another thread" in str(e)
                refused += 1
        if i == 900:
            rec.stop()   # safe while stepping: nothing more is taken
    t.join()
    assert sim.status == rivnet.RunStatus.Completed
    stopped_at = len(rec)
    assert not rec.active and stopped_at == len(rec.arrays()["cycle"])
    assert len(late) + refused == 1


def test_two_threads_stepping_one_simulation_never_corrupt_it(tmp_path):
    deck = estuary_from(tmp_path, "shared")
    sim = rivnet.Simulation(deck, workdir=deck.parent)
    outcomes = []
    go = threading.Barrier(2)

    def work():
        go.wait()
        try:
            sim.step(2400)
            outcomes.append("stepped")
        except RuntimeError as e:
            assert "in use by another thread" in str(e)
            outcomes.append("refused")

    threads = [threading.Thread(target=work) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(outcomes) == 2
    # Whatever was refused, the cycles computed are those of one straight run.
    reference = rivnet.Simulation(estuary_from(tmp_path, "reference"), workdir=tmp_path / "reference")
    reference.step(sim.cycle)
    assert sim.cycle >= 2400
    for q in ("head", "velocity", "flow"):
        assert same_bits(state(sim)[q], state(reference)[q]), q


def test_one_simulation_per_working_folder(tmp_path):
    shared = estuary_from(tmp_path, "shared")
    first = rivnet.Simulation(shared, workdir=shared.parent)
    second = rivnet.Simulation(shared, workdir=shared.parent, check=False)
    assert second.status == rivnet.RunStatus.Stopped and second.exit_code == 75
    assert "is in use by" in second.message or "working folder" in second.message
    with pytest.raises(rivnet.RunStopped):
        rivnet.Simulation(shared, workdir=shared.parent)
    first.run()
    assert first.status == rivnet.RunStatus.Completed
    # The folder is free again once the run has ended.
    third = rivnet.Simulation(shared, workdir=shared.parent)
    third.run()
    assert third.status == rivnet.RunStatus.Completed

    a, b = estuary_from(tmp_path, "a"), estuary_from(tmp_path, "b")
    sa = rivnet.Simulation(a, workdir=a.parent)
    sb = rivnet.Simulation(b, workdir=b.parent)
    sa.step(1000)
    sb.run()
    sa.run()
    assert sa.status == sb.status == rivnet.RunStatus.Completed
    for name in ("RESTART.OUT", "SUMRY2.OUT", "ESTUARY.OUT"):
        assert (a.parent / name).read_bytes() == (b.parent / name).read_bytes(), name
