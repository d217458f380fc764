"""Ensembles where things go wrong, on a real dask.distributed cluster on the
loopback address: members of other steps and network sizes, members that
do not complete, parameters the deck does not have, a member that would
never end, Ctrl-C, a killed worker, a result path or a scheduler that
cannot be used, and the result file's mode."""

import glob
import os
import signal
import socket
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import rivnet
from conftest import ESTUARY, EXAMPLES, edit_control, read_deck, same_bits
from rivnet import ensemble
from rivnet.ensemble_file import held_members
from rivnet.series import model_seconds

distributed = pytest.importorskip("distributed")
xr = pytest.importorskip("xarray")

TIDETAB = os.path.join(EXAMPLES, "tide-table", "TIDETAB.DAT")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None)
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()


def endless(deck):
    """The deck with NCYC 0 and an ending time 99,999 days on: a run of some
    96 million cycles, which no test lets finish (printing from hour 99,999
    on, so that its listing stays small)."""
    lines = deck.split(b"\n")
    card = lines[3].decode()
    card = card[:10] + "    0" + card[15:35] + "99999" + card[40:]
    lines[3] = card.encode()
    out = lines[5].decode()
    lines[5] = ("  99999.00  99999.00" + out[20:]).encode()
    return b"\n".join(lines)


def alone(deck_bytes, name, record, tmp):
    sim = rivnet.Simulation.from_text(deck_bytes, name, workdir=tmp, check=False)
    rec = sim.record(**record)
    sim.run()
    return sim, rec.arrays()


def test_members_of_other_steps_and_sizes_keep_their_own_times_and_points(client, tmp_path):
    half = tmp_path / "HALF.DAT"          # the estuary at 45 s: cycle 40 is 1,800 s, not 3,600 s
    half.write_bytes(edit_control(read_deck(), ncyc=400, delt=45))
    short = tmp_path / "SHORT.DAT"
    short.write_bytes(edit_control(read_deck(), ncyc=200))
    record = {"every": 40, "quantities": ["head", "flow"]}
    members = [ensemble.Member({}, deck=str(short)), ensemble.Member({}, deck=str(half)),
               ensemble.Member({}, deck=TIDETAB)]
    ds = ensemble.run(members, record=record, client=client, progress=False)
    assert ds.status.values.tolist() == [0, 0, 0]
    assert ds.cycle.dims == ("member", "time")
    for m, deck in enumerate((short, half, TIDETAB)):
        sim, series = alone(read_deck(deck), os.path.basename(deck), record, tmp_path / f"alone{m}")
        rows = [int(np.flatnonzero(model_seconds(ds) == t)[0]) for t in series["time"]]
        assert ds.cycle.values[m, rows].tolist() == series["cycle"].tolist()
        # Every sample at its own time, every point in its own column.
        cols = [int(np.flatnonzero(ds.junction.values == j)[0]) for j in series["junction"]]
        assert same_bits(ds["head"].values[m][np.ix_(rows, cols)], series["head"])
        others = np.setdiff1d(np.arange(ds.sizes["time"]), rows)
        assert np.isnan(ds["head"].values[m, others]).all()
        nj = len(sim.heads)
        assert same_bits(ds.final_head.values[m, :nj], sim.heads)
        assert np.isnan(ds.final_head.values[m, nj:]).all()
    t40 = model_seconds(ds)[ds.cycle.values[1] == 40]
    assert t40.tolist() == [1800.0]
    ensemble.save(ds, tmp_path / "mixed.nc")
    with xr.open_dataset(tmp_path / "mixed.nc") as back:
        assert back.cycle.values.tolist() == ds.cycle.values.tolist()
    # What --resume takes back from the file is each member's own result:
    # its times (dates back to the same 32-bit seconds), cycles, points and
    # values, its last cycle and time.
    held = dict(held_members(str(tmp_path / "mixed.nc"), members, None))
    assert sorted(held) == [0, 1, 2]
    for m, deck in enumerate((short, half, TIDETAB)):
        sim, series = alone(read_deck(deck), os.path.basename(deck), record, tmp_path / f"again{m}")
        r = held[m]
        assert r["cycle"] == sim.cycle and same_bits(np.float32(r["time"]), np.float32(sim.time))
        for k in ("cycle", "time", "junction", "channel", "head", "flow"):
            assert same_bits(r["series"][k], series[k]), (m, k)
        assert same_bits(r["final"]["head"], sim.heads)


def test_the_same_cycles_at_other_times_are_told_apart():
    """Two members sampled at the same cycles but with other steps: the time
    axis holds both sets of times and the cycle is given per member."""
    def result(delt):
        cycles = np.array([0, 40, 80], dtype=np.int32)
        return {"status": 0, "message": "", "cycle": 80, "time": 80.0 * delt,
                "final": {q: np.zeros(2, np.float32) for q in ("head", "volume", "velocity", "flow", "area", "depth")},
                "series": {"cycle": cycles, "time": (cycles * delt).astype(np.float32),
                           "junction": np.array([1, 2], np.int32), "channel": np.array([1], np.int32),
                           "head": np.full((3, 2), delt, np.float32)}}
    ds = ensemble.gather([result(90.0), result(45.0)], [ensemble.Member({}), ensemble.Member({})], ESTUARY)
    assert model_seconds(ds).tolist() == [0.0, 1800.0, 3600.0, 7200.0]
    assert ds.cycle.values.tolist() == [[0, -1, 40, 80], [0, 40, 80, -1]]
    assert np.isnan(ds["head"].values[0, 1]).all() and (ds["head"].values[1, 1] == 45.0).all()


def test_members_of_one_deck_keep_the_cycle_coordinate(client):
    ds = ensemble.run([{"roughness_scale": 1.0}, {"roughness_scale": 1.1}], ESTUARY,
                      record={"every": 800, "junctions": [1, 25]}, client=client, progress=False)
    assert ds.cycle.dims == ("time",)
    assert ds.cycle.values.tolist() == list(range(0, 4801, 800))
    assert model_seconds(ds).tolist() == [90.0 * c for c in range(0, 4801, 800)]


def test_a_parameter_the_deck_does_not_have_is_refused_before_any_member_runs(tmp_path):
    started = []
    with pytest.raises(ensemble.SpecError, match=r"member 1 \(ESTUARY.DAT\).*no constant flow 4"):
        ensemble.run([{"constant_flow.1": -100.0}, {"constant_flow.4": -100.0}], ESTUARY,
                     client=object(), progress=False, on_result=lambda i, r: started.append(i))
    assert started == []


@pytest.mark.parametrize("record,words", [
    ({"every": 40, "junctions": [1, 25]}, r"member 1 \(TIDETAB.DAT\): record: junction 25 is not in 1..12"),
    ({"every": 40, "channels": [13]}, r"member 1 \(TIDETAB.DAT\): record: channel 13"),
    ({"every": 40, "quantities": ["hed"]}, r"member 0 \(ESTUARY.DAT\): record: unknown quantity \"hed\""),
])
def test_a_recording_a_members_deck_cannot_give_is_refused_before_any_member_runs(record, words):
    members = [ensemble.Member({}, deck=ESTUARY), ensemble.Member({}, deck=TIDETAB)]
    with pytest.raises(ensemble.SpecError, match=words):
        ensemble.run(members, record=record, client=object(), progress=False)


def test_a_member_over_its_time_limit_is_stopped_and_named(client, tmp_path):
    deck = tmp_path / "ENDLESS.DAT"
    deck.write_bytes(endless(read_deck()))
    members = [ensemble.Member({}, deck=str(deck)), ensemble.Member({"roughness_scale": 1.1}, deck=str(deck))]
    ds = ensemble.run(members, client=client, progress=False, time_limit=0.5)
    assert ds.status.values.tolist() == [ensemble.TIME_LIMIT_STATUS] * 2
    assert "time limit of 0.5 s reached at cycle" in str(ds.message.values[0])
    assert 0 < int(ds.cycle_reached[0]) < 1_000_000
    # A member that ends within its limit is not touched.
    ds = ensemble.run([{"roughness_scale": 1.1}], ESTUARY, client=client, progress=False, time_limit=600)
    assert ds.status.values.tolist() == [0] and int(ds.cycle_reached[0]) == 4800
    with pytest.raises(ValueError, match="time_limit"):
        ensemble.run(members, ESTUARY, client=client, time_limit=-1)


def run_cli(tmp_path, spec, *args, env=None, **kw):
    (tmp_path / "SPEC.toml").write_text(spec)
    return subprocess.run([sys.executable, "-m", "rivnet.ensemble", "SPEC.toml", *args], cwd=tmp_path,
                          capture_output=True, text=True, timeout=240, env=env, **kw)


def copy_estuary(tmp_path):
    (tmp_path / "ESTUARY.DAT").write_bytes(read_deck())


@pytest.mark.parametrize("spec,rc,words", [
    ('deck = "ESTUARY.DAT"\n[[member]]\n"roughness.2" = -1.0\n[[member]]\n"roughness.3" = -1.0\n',
     1, "not completed: member 0 (ESTUARY.DAT, status 2), 1 (ESTUARY.DAT, status 2)"),
    ('deck = "ESTUARY.DAT"\n[[member]]\nroughness_scale = 1.0\n[[member]]\n"roughness.3" = -1.0\n',
     1, "not completed: member 1 (ESTUARY.DAT, status 2)"),
    ('deck = "ESTUARY.DAT"\n[sweep]\n"constant_flow.4" = [-100.0, -150.0]\n',
     2, "member 0 (ESTUARY.DAT): parameter \"constant_flow.4\": the deck has no constant flow 4"),
    ('deck = "ESTUARY.DAT"\n[[member]]\n"mean.2" = 0.1\n',
     2, "the deck has no seaward boundary 2 (it has one seaward boundary)"),
])
def test_the_exit_status_says_whether_every_member_completed(tmp_path, spec, rc, words):
    copy_estuary(tmp_path)
    r = run_cli(tmp_path, spec, "--workers", "1", "-o", "out.nc")
    assert r.returncode == rc, r.stderr
    assert words in r.stderr and "Traceback" not in r.stderr, r.stderr
    assert (tmp_path / "out.nc").exists() == (rc == 1)


@pytest.mark.parametrize("output,words", [
    ("nodir/res.nc", "cannot write the result file nodir/res.nc: its folder does not exist"),
    (".", "the result file must end in .nc or .npz"),
    ("dir.nc", "cannot write the result file dir.nc: it is a folder"),
])
def test_a_result_path_that_cannot_be_written_is_refused_before_any_member_runs(tmp_path, output, words):
    copy_estuary(tmp_path)
    (tmp_path / "dir.nc").mkdir()
    r = run_cli(tmp_path, 'deck = "ESTUARY.DAT"\n', "--workers", "1", "-o", output)
    assert r.returncode in (2, 4) and words in r.stderr, r.stderr
    assert "Traceback" not in r.stderr and "members" not in r.stderr


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize("address,words", [
    ("tcp://no-such-host.invalid:8786", "the scheduler host no-such-host.invalid cannot be resolved"),
    ("tcp://127.0.0.1:{port}", "no scheduler answers at tcp://127.0.0.1:{port}"),
])
def test_an_unreachable_scheduler_is_one_line_at_once(tmp_path, address, words):
    copy_estuary(tmp_path)
    port = free_port()
    r = run_cli(tmp_path, 'deck = "ESTUARY.DAT"\n', "--scheduler", address.format(port=port), "-o", "o.nc")
    assert r.returncode == 69, r.stderr
    assert r.stderr.strip() == f"rivnet.ensemble: {words.format(port=port)}" or \
        (r.stderr.count("\n") == 1 and words.format(port=port) in r.stderr), r.stderr


@pytest.mark.parametrize("umask,mode", [(0o022, 0o644), (0o077, 0o600), (0o002, 0o664)])
def test_the_result_file_takes_the_umask(tmp_path, umask, mode):
    copy_estuary(tmp_path)
    old = os.umask(umask)
    try:
        ds = ensemble.gather([{"status": 0, "message": "", "cycle": 0, "time": 0.0}], [ensemble.Member({})],
                             ESTUARY)
        ensemble.save(ds, tmp_path / "r.nc")
        ensemble.save(ds, tmp_path / "r.npz")
    finally:
        os.umask(old)
    for name in ("r.nc", "r.npz"):
        assert os.stat(tmp_path / name).st_mode & 0o777 == mode
    # A planted link is replaced, never followed.
    (tmp_path / "precious.txt").write_text("keep")
    os.symlink("precious.txt", tmp_path / "link.nc")
    ensemble.save(ds, tmp_path / "link.nc")
    assert (tmp_path / "precious.txt").read_text() == "keep" and not os.path.islink(tmp_path / "link.nc")


def member_folders(tmp):
    return glob.glob(os.path.join(tmp, "rivnet-member-*"))


class Stderr:
    """Collects a child's standard error as it comes."""

    def __init__(self, proc):
        self.text, self.proc = "", proc
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        for chunk in iter(lambda: self.proc.stderr.read1(4096), b""):
            self.text += chunk.decode(errors="replace")


def wait_for(condition, proc, what):
    while not condition():
        assert proc.poll() is None, f"the ensemble ended before {what}"
        time.sleep(0.01)


def test_ctrl_c_writes_the_completed_members_and_leaves_no_folder(tmp_path):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    copy_estuary(tmp_path)
    (tmp_path / "ENDLESS.DAT").write_bytes(endless(read_deck()))
    (tmp_path / "SPEC.toml").write_text('deck = "ESTUARY.DAT"\n[[member]]\ndeck = "ENDLESS.DAT"\n'
                                        '[[member]]\nroughness_scale = 1.1\n')
    env = dict(os.environ, TMPDIR=str(tmp))
    proc = subprocess.Popen([sys.executable, "-m", "rivnet.ensemble", "SPEC.toml", "--workers", "2",
                             "--progress", "-o", "out.nc"], cwd=tmp_path, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    err = Stderr(proc)
    try:
        # The short member is done and the endless one is running.
        wait_for(lambda: "members 1/2" in err.text and member_folders(str(tmp)), proc, "the first member")
        os.killpg(proc.pid, signal.SIGINT)   # as Ctrl-C at a terminal: every process of the group
        assert proc.wait(timeout=120) == 130
    finally:
        if proc.poll() is None:
            proc.kill()
    err.thread.join(timeout=30)
    assert "Traceback" not in err.text and "rivnet.ensemble: interrupted" in err.text, err.text
    with xr.open_dataset(tmp_path / "out.nc") as ds:
        assert ds.status.values.tolist() == [130, 0]
        assert "interrupted" in str(ds.message.values[0])
    assert os.listdir(tmp) == []   # no member folder, no worker space


def test_a_killed_workers_folder_is_removed(tmp_path):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    copy_estuary(tmp_path)
    (tmp_path / "ENDLESS.DAT").write_bytes(endless(read_deck()))
    (tmp_path / "SPEC.toml").write_text('deck = "ENDLESS.DAT"\n')
    env = dict(os.environ, TMPDIR=str(tmp))
    proc = subprocess.Popen([sys.executable, "-m", "rivnet.ensemble", "SPEC.toml", "--workers", "1",
                             "--time-limit", "2", "-o", "out.nc"], cwd=tmp_path, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = Stderr(proc)
    try:
        wait_for(lambda: member_folders(str(tmp)), proc, "the member started")
        first = member_folders(str(tmp))[0]
        os.kill(int(os.path.basename(first).split("-")[-2]), signal.SIGKILL)
        assert proc.wait(timeout=180) == 1, err.text
    finally:
        if proc.poll() is None:
            proc.kill()
    err.thread.join(timeout=30)
    assert "not completed: member 0 (ENDLESS.DAT, status 124)" in err.text, err.text
    assert os.listdir(tmp) == []
