"""rivnet.ensemble on a real dask.distributed cluster on the loopback
address: members bit-identical to running them alone, a stopped member
among completed ones, a worker killed mid-run, the ensemble file and its
command line."""

import os
import signal
import subprocess
import sys
import threading

import numpy as np
import pytest

import rivnet
from conftest import ESTUARY, edit_control, read_deck, same_bits
from rivnet import ensemble

distributed = pytest.importorskip("distributed")

RECORD = {"every": 400, "junctions": [1, 10, 25], "channels": [1, 24]}
SERIES = ("head", "velocity", "flow")
FINAL = ("head", "volume", "velocity", "flow", "area", "depth")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None)
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()


@pytest.fixture(scope="module")
def members():
    """64 members: roughness factors times river flows."""
    return ensemble.product(roughness_scale=[0.8 + 0.05 * i for i in range(8)],
                            **{"constant_flow.1": [-75.0 - 25.0 * k for k in range(8)]})


def alone(params, deck_text=None, tmp=None):
    """One member run by itself in this process."""
    sim = rivnet.Simulation.from_text(deck_text or read_deck(), "ESTUARY.DAT", workdir=tmp, check=False)
    sim.set_parameters(params)
    rec = sim.record(**RECORD)
    sim.run()
    return sim, rec.arrays()


def check_member(ds, m, sim, series):
    assert int(ds.status[m]) == sim.exit_code
    assert str(ds.message.values[m]) == sim.message
    for q in FINAL:
        assert same_bits(ds["final_" + q].values[m], sim.final_state()[q]), q
    for q in SERIES:
        assert same_bits(ds[q].values[m], series[q]), q


def test_64_members_on_4_workers_equal_each_member_run_alone(client, members, tmp_path):
    ds = ensemble.run(members, ESTUARY, record=RECORD, client=client, progress=False)
    assert ds.sizes["member"] == 64 and (ds.status.values == 0).all()
    assert ds["roughness_scale"].values.tolist() == [m["roughness_scale"] for m in members]
    for m, params in enumerate(members):
        sim, series = alone(params, tmp=tmp_path / str(m))
        check_member(ds, m, sim, series)
    # The spread: more river and more friction raise the tidal limit.
    top = ds.final_head.sel(final_junction=25).values
    assert top.max() - top.min() > 0.1
    # netCDF round trip through xarray.
    import xarray as xr
    ensemble.save(ds, tmp_path / "result.nc")
    with xr.open_dataset(tmp_path / "result.nc") as back:
        assert same_bits(back["head"].values, ds["head"].values)
        assert back.message.values.tolist() == ds.message.values.tolist()
        assert back["constant_flow_1"].values.tolist() == ds["constant_flow_1"].values.tolist()


def test_a_member_that_stops_is_reported_and_the_others_complete(client, tmp_path):
    steep = tmp_path / "STEEP.DAT"
    steep.write_bytes(edit_control(read_deck(), delt=600))
    members = [ensemble.Member({"roughness_scale": 1.0 + 0.02 * i}) for i in range(7)]
    members.insert(3, ensemble.Member({}, deck=str(steep)))
    members.append(ensemble.Member({"roughness.2": -1.0}))    # a value the engine refuses
    ds = ensemble.run(members, ESTUARY, record=RECORD, client=client, progress=False)
    status = ds.status.values.tolist()
    assert status == [0, 0, 0, 3, 0, 0, 0, 0, 2]
    assert "VELOCITY IN CHANNEL" in str(ds.message.values[3]) and int(ds.cycle_reached[3]) == 2
    assert "roughness" in str(ds.message.values[8]).lower() or "channel" in str(ds.message.values[8])
    # The stopped member's series holds its cycle 0 sample and NaN after it.
    assert not np.isnan(ds["head"].values[3, 0]).any() and np.isnan(ds["head"].values[3, 1:]).all()
    sim, series = alone({}, read_deck(steep), tmp_path / "steep")
    assert sim.exit_code == 3
    for q in FINAL:
        assert same_bits(ds["final_" + q].values[3], sim.final_state()[q]), q
    assert ds.deck.values[3] == "STEEP.DAT" and ds.deck.values[0] == "ESTUARY.DAT"


def test_a_killed_worker_is_replaced_and_the_results_are_the_same(client, members, tmp_path):
    pids = client.run(os.getpid)
    victim = sorted(pids.values())[0]
    killed = threading.Event()

    def on_result(i, result):
        if not killed.is_set():
            os.kill(victim, signal.SIGKILL)   # while the other members are still running
            killed.set()

    ds = ensemble.run(members, ESTUARY, record=RECORD, client=client, progress=False, on_result=on_result)
    assert killed.is_set()
    assert victim not in client.run(os.getpid).values()
    assert (ds.status.values == 0).all()
    reference = ensemble.run(members[:8], ESTUARY, record=RECORD, client=client, progress=False)
    for q in SERIES:
        assert same_bits(ds[q].values[:8], reference[q].values), q
    for m in (0, 37, 63):
        sim, series = alone(members[m], tmp=tmp_path / str(m))
        check_member(ds, m, sim, series)


SPEC = """
deck = "ESTUARY.DAT"

[record]
every = 800
junctions = [1, 25]

[parameters]
"roughness.44" = 0.04

[sweep]
roughness_scale = [0.9, 1.1]
"constant_flow.1" = [-100.0, -200.0]

[[member]]
"mean.1" = 0.1
"""


def test_ensemble_file_on_the_command_line(tmp_path):
    (tmp_path / "ESTUARY.DAT").write_bytes(read_deck())
    (tmp_path / "SPEC.toml").write_text(SPEC)
    r = subprocess.run([sys.executable, "-m", "rivnet.ensemble", "SPEC.toml", "--workers", "2",
                        "--progress", "-o", "out.nc"], cwd=tmp_path, capture_output=True, text=True,
                       timeout=240)
    assert r.returncode == 0, r.stderr
    assert "members 5/5" in r.stderr and "5 members: 5 completed" in r.stderr
    import xarray as xr
    with xr.open_dataset(tmp_path / "out.nc") as ds:
        assert ds.sizes["member"] == 5
        assert ds["roughness_44"].values.tolist() == [0.04] * 5
        assert np.isnan(ds["mean_1"].values[:4]).all() and ds["mean_1"].values[4] == 0.1
        # Each parameter's coordinate says what it is, in its units.
        for name, parameter, units in (("roughness_44", "roughness.44", "s m-1/3"), ("mean_1", "mean.1", "m"),
                                       ("constant_flow_1", "constant_flow.1", "m3 s-1"),
                                       ("roughness_scale", "roughness_scale", "1")):
            assert ds[name].dims == ("member",)
            assert ds[name].attrs["parameter"] == parameter and ds[name].attrs["units"] == units, name
        assert ds.attrs["parameters"].split() == ["constant_flow.1", "mean.1", "roughness.44", "roughness_scale"]
        assert ds["head"].shape == (5, 7, 2)
        sim, _ = alone({"roughness.44": 0.04, "roughness_scale": 1.1, "constant_flow.1": -100.0})
        assert same_bits(ds.final_head.values[2], sim.heads)

    # Faults in the file are named, and nothing is written.
    bad = [('deck = "ESTUARY.DAT"\n[sweep]\nrugosity = [1.0]\n', 'unknown parameter "rugosity"'),
           ('deck = "ESTUARY.DAT"\n[sweep]\nroughness_scale = 1.0\n', "non-empty list"),
           ('deck = "NONE.DAT"\n', "the deck NONE.DAT does not exist"),
           ('deck = "ESTUARY.DAT"\nwokers = 3\n', 'unknown key "wokers"'),
           ('deck = "ESTUARY.DAT"\nmember_files = 3\n', '"member_files" must be the path of a folder'),
           ('deck = "ESTUARY.DAT\n', "SPEC2.toml: ")]
    for text, message in bad:
        (tmp_path / "SPEC2.toml").write_text(text)
        r = subprocess.run([sys.executable, "-m", "rivnet.ensemble", "SPEC2.toml", "-o", "bad.nc"],
                           cwd=tmp_path, capture_output=True, text=True, timeout=60)
        assert r.returncode == 2 and message in r.stderr, (text, r.stderr)
        assert not (tmp_path / "bad.nc").exists()


OWN_FILES = ("ESTUARY.OUT", "ESTUARY.DMP", "ESTUARY.BAL", "SUMRY2.OUT", "RESTART.OUT")


def test_members_keep_their_own_files_only_when_asked(client, tmp_path):
    """A member writes none of the run's own files unless member_files names
    a folder; there each keeps the files of a run of its own, and its
    results are the same bits either way."""
    members = [{"roughness_scale": s} for s in (0.9, 1.0, 1.1)]
    plain = ensemble.run(members, ESTUARY, record=RECORD, client=client, progress=False)
    kept = ensemble.run(members, ESTUARY, record=RECORD, client=client, progress=False,
                        member_files=tmp_path / "files")
    assert (plain.status.values == 0).all() and (kept.status.values == 0).all()
    for q in FINAL:
        assert same_bits(kept["final_" + q].values, plain["final_" + q].values), q
    for q in SERIES:
        assert same_bits(kept[q].values, plain[q].values), q
    assert sorted(os.listdir(tmp_path / "files")) == ["member-00000", "member-00001", "member-00002"]
    for m, params in enumerate(members):
        sim, series = alone(params, tmp=tmp_path / f"alone{m}")
        check_member(plain, m, sim, series)
        folder = tmp_path / "files" / f"member-{m:05d}"
        for name in OWN_FILES:   # the files of the member run by itself
            assert (folder / name).read_bytes() == (tmp_path / f"alone{m}" / name).read_bytes(), (m, name)


def test_a_simulation_without_files_writes_none_and_computes_the_same(tmp_path):
    runs = {}
    for files in (True, False):
        work = tmp_path / str(files)
        sim = rivnet.Simulation.from_text(read_deck(), "ESTUARY.DAT", workdir=work, write_files=files)
        rec = sim.record(**RECORD)
        sim.run()
        runs[files] = (sim, rec.arrays(), sorted(os.listdir(work)))
    (a, sa, la), (b, sb, lb) = runs[True], runs[False]
    assert set(OWN_FILES + ("SCRATCH.TMP",)) <= set(la)
    assert not set(OWN_FILES + ("SCRATCH.TMP",)) & set(lb)
    for q in FINAL:
        assert same_bits(a.final_state()[q], b.final_state()[q]), q
    for q in SERIES:
        assert same_bits(sa[q], sb[q]), q
    assert a.balance() == b.balance()
    # A quality run is carried on the summary and writes beside the listing.
    with pytest.raises(ValueError, match="write_files=True"):
        rivnet.Simulation(ESTUARY, workdir=tmp_path / "q", quality=tmp_path / "salt.toml", write_files=False)
    assert not (tmp_path / "q").exists() or not os.listdir(tmp_path / "q")


def test_member_files_from_the_ensemble_file_and_the_command_line(tmp_path):
    (tmp_path / "ESTUARY.DAT").write_bytes(read_deck())
    (tmp_path / "SPEC.toml").write_text('deck = "ESTUARY.DAT"\nmember_files = "kept"\n'
                                        '[sweep]\nroughness_scale = [0.9, 1.1]\n')
    for extra, folder in (([], tmp_path / "kept"), (["--member-files", "other"], tmp_path / "other")):
        r = subprocess.run([sys.executable, "-m", "rivnet.ensemble", "SPEC.toml", "--workers", "2",
                            "--no-progress", "-o", "out.nc", *extra], cwd=tmp_path, capture_output=True,
                           text=True, timeout=240)
        assert r.returncode == 0, r.stderr
        assert sorted(os.listdir(folder)) == ["member-00000", "member-00001"], extra
        assert set(OWN_FILES) <= set(os.listdir(folder / "member-00001")), extra


def test_npz_result_holds_the_same_values(tmp_path):
    members = [{"roughness_scale": s} for s in (0.9, 1.1)]
    ds = ensemble.run(members, ESTUARY, record=RECORD, workers=2, progress=False)
    ensemble.save(ds, tmp_path / "r.npz")
    z = np.load(tmp_path / "r.npz")
    assert same_bits(z["head"], ds["head"].values) and z["status"].tolist() == [0, 0]
    assert "units" in z["__attrs__"].item()
