"""The ensemble command on clusters of separate processes, as on several
machines: a scheduler process and `dask worker` processes on the loopback
address (or in network namespaces of their own, joined by veth pairs to a
bridge), a scheduler or every worker lost mid-run, a member whose worker is
lost twice, a worker of another version, members over 200 junctions, and
--resume of a partial result."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import uuid

import numpy as np
import pytest

from conftest import ESTUARY, SOURCE, edit_control, read_deck, same_bits
from rivnet import ensemble
from rivnet.ensemble_file import Spool

distributed = pytest.importorskip("distributed")
xr = pytest.importorskip("xarray")
pytest.importorskip("netCDF4")

PY = sys.executable
GEN_DELTA = os.path.join(SOURCE, "bench", "gen_delta.py")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def endless(deck):
    """A run of some 96 million cycles, which no test lets finish."""
    lines = deck.split(b"\n")
    card = lines[3].decode()
    lines[3] = (card[:10] + "    0" + card[15:35] + "99999" + card[40:]).encode()
    lines[5] = ("  99999.00  99999.00" + lines[5].decode()[20:]).encode()
    return b"\n".join(lines)


class Cluster:
    """A scheduler process and worker processes, each started as a user
    starts them; `prefix` runs a process elsewhere (ip netns exec NS)."""

    def __init__(self, tmp, host="127.0.0.1", env=None):
        self.tmp, self.port, self.host = tmp, free_port(), host
        self.address = f"tcp://{host}:{self.port}"
        self.procs, self.env = [], dict(os.environ, **(env or {}))
        self.log = open(os.path.join(tmp, f"cluster-{self.port}.log"), "ab")

    def start(self, args, prefix=(), env=None):
        p = subprocess.Popen([*prefix, PY, "-m", *args], stdout=self.log, stderr=subprocess.STDOUT,
                             cwd=self.tmp, env=dict(self.env, **(env or {})), start_new_session=True)
        self.procs.append(p)
        return p

    def scheduler(self, prefix=(), bind=None):
        self.sched = self.start(["distributed.cli.dask_scheduler", "--host", bind or self.host, "--port",
                                 str(self.port), "--no-dashboard"], prefix)
        return self.sched

    def worker(self, prefix=(), host=None, nanny=True, env=None):
        args = ["distributed.cli.dask_worker", self.address, "--nthreads", "1", "--no-dashboard",
                "--local-directory", self.tmp]
        if host:
            args += ["--host", host]
        if not nanny:
            args.append("--no-nanny")
        return self.start(args, prefix, env)

    def wait_for_workers(self, n):
        with distributed.Client(self.address, timeout=120) as c:
            c.wait_for_workers(n, timeout=240)

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            p.wait()
        self.log.close()


@pytest.fixture
def cluster(tmp_path):
    c = Cluster(str(tmp_path))
    yield c
    c.close()


def command(tmp_path, *args, **kw):
    return subprocess.Popen([PY, "-m", "rivnet.ensemble", "SPEC.toml", *args], cwd=tmp_path,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, **kw)


def ended(proc):
    err = proc.communicate(timeout=240)[1]
    return proc.returncode, err


def spooled(path):
    return [i for i, _ in Spool.read(str(path) + ".members")]


def wait_until(condition, proc, what):
    import time
    while not condition():
        assert proc.poll() is None, f"the ensemble ended before {what}: {proc.communicate()[1]}"
        time.sleep(0.01)


def estuary_members(tmp_path, short, long_ncyc=None, extra=""):
    """SPEC.toml: `short` estuary members (roughness_scale 0.9, 0.95, ...),
    then one member of the endless deck."""
    (tmp_path / "ESTUARY.DAT").write_bytes(read_deck())
    (tmp_path / "ENDLESS.DAT").write_bytes(endless(read_deck()))
    text = 'deck = "ESTUARY.DAT"\n' + extra
    for k in range(short):
        text += f"[[member]]\nroughness_scale = {0.9 + 0.05 * k}\n"
    text += '[[member]]\ndeck = "ENDLESS.DAT"\n'
    (tmp_path / "SPEC.toml").write_text(text)
    return [ensemble.Member({"roughness_scale": 0.9 + 0.05 * k}) for k in range(short)]


def alone(members, tmp_path, record=None):
    c = distributed.Client(distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=False,
                                                    dashboard_address=None))
    try:
        return ensemble.run(members, ESTUARY, client=c, progress=False, record=record)
    finally:
        c.close()


def test_a_lost_scheduler_ends_in_one_line_with_a_partial_result_that_resume_completes(cluster, tmp_path):
    members = estuary_members(tmp_path, 4)
    cluster.scheduler()
    cluster.worker()
    cluster.wait_for_workers(1)
    out = tmp_path / "out.nc"
    proc = command(tmp_path, "--scheduler", cluster.address, "-o", "out.nc")
    # The four short members are written; the endless one runs.
    wait_until(lambda: len(spooled(out)) == 4, proc, "the short members")
    cluster.sched.kill()
    rc, err = ended(proc)
    assert rc == 69, err
    lines = err.strip().split("\n")
    assert len(lines) == 1 and "Traceback" not in err, err
    assert f"the scheduler at {cluster.address} was lost" in lines[0]
    assert "4 of 5 members written to out.nc" in lines[0] and "--resume" in lines[0]
    assert not os.path.exists(str(out) + ".members")
    with xr.open_dataset(out) as ds:
        assert ds.status.values.tolist() == [0, 0, 0, 0, 130]
        assert ds.attrs["partial"].startswith("1 of 5 members not run (the scheduler at")
        partial = ds.load()
    expected = alone(members, tmp_path)
    for m in range(4):
        assert same_bits(partial.final_head.values[m], expected.final_head.values[m])

    # A new cluster; --resume runs only the member the file does not hold.
    again = Cluster(str(tmp_path))
    try:
        again.scheduler()
        again.worker()
        again.wait_for_workers(1)
        rc, err = ended(command(tmp_path, "--scheduler", again.address, "--time-limit", "1", "--resume",
                                "-o", "out.nc"))
    finally:
        again.close()
    assert rc == 1 and "not completed: member 4 (ENDLESS.DAT, status 124)" in err, err
    with xr.open_dataset(out) as ds:
        assert ds.status.values.tolist() == [0, 0, 0, 0, 124] and "partial" not in ds.attrs
        assert same_bits(ds.final_head.values[:4], partial.final_head.values[:4])
        assert same_bits(ds.run_seconds.values[:4], partial.run_seconds.values[:4])   # not run again


@pytest.mark.parametrize("spec,words", [
    ('deck = "ESTUARY.DAT"\n[[member]]\nroughness_scale = 1.0\n[[member]]\nroughness_scale = 1.1\n',
     "holds 5 members, the ensemble has 2"),
    ('deck = "ESTUARY.DAT"\n[sweep]\n"roughness.2" = [0.02, 0.03, 0.04, 0.05, 0.06]\n',
     "its members vary roughness_scale, the ensemble's roughness.2"),
])
def test_resume_refuses_a_result_of_other_members(tmp_path, spec, words):
    members = [ensemble.Member({"roughness_scale": 0.9 + 0.05 * k}) for k in range(5)]
    results = [{"status": 0, "message": "", "cycle": 1, "time": 90.0}] * 5
    ensemble.save(ensemble.gather(results, members, ESTUARY), tmp_path / "out.nc")
    (tmp_path / "ESTUARY.DAT").write_bytes(read_deck())
    (tmp_path / "SPEC.toml").write_text(spec)
    rc, err = ended(command(tmp_path, "--workers", "1", "--resume", "-o", "out.nc"))
    assert rc == 2 and words in err and "Traceback" not in err, err


def test_resume_refuses_a_result_of_the_earlier_layout_in_one_line(tmp_path):
    """A result written before the one layout (recorded_junction, the
    junction dimension, times in seconds, parameters named constant_flow.1)
    is refused with one message, and left as it was."""
    n = 2
    old = xr.Dataset(
        {"status": ("member", np.zeros(n, np.int32)), "message": ("member", np.array(["", ""], dtype=object)),
         "cycle": ("member", np.full(n, 4800, np.int32)), "time_reached": ("member", np.full(n, 432000.0, np.float32)),
         "final_head": (("member", "junction"), np.zeros((n, 40), np.float32)),
         "head": (("member", "time", "recorded_junction"), np.zeros((n, 2, 1), np.float32))},
        coords={"member": np.arange(n), "junction": np.arange(1, 41), "time": [0.0, 36000.0],
                "recorded_junction": [25], "roughness_scale": ("member", [1.0, 1.1]),
                "deck": ("member", np.array(["ESTUARY.DAT"] * n, dtype=object))},
        attrs={"parameters": "roughness_scale", "members": n})
    old.to_netcdf(tmp_path / "out.nc")
    before = (tmp_path / "out.nc").read_bytes()
    (tmp_path / "ESTUARY.DAT").write_bytes(read_deck())
    (tmp_path / "SPEC.toml").write_text('deck = "ESTUARY.DAT"\n[sweep]\nroughness_scale = [1.0, 1.1]\n')
    rc, err = ended(command(tmp_path, "--workers", "1", "--resume", "-o", "out.nc"))
    assert rc == 2 and err.count("\n") == 1 and "Traceback" not in err, err
    assert "out.nc: is an ensemble result of an earlier layout (dimension junction)" in err
    assert "run the ensemble again into a new result file" in err
    assert (tmp_path / "out.nc").read_bytes() == before


def test_no_worker_for_the_time_allowed_ends_with_the_members_written(cluster, tmp_path):
    estuary_members(tmp_path, 2)
    cluster.scheduler()
    w = cluster.worker(nanny=False)
    cluster.wait_for_workers(1)
    out = tmp_path / "out.nc"
    old = os.umask(0o077)
    try:
        proc = command(tmp_path, "--scheduler", cluster.address, "--no-workers-timeout", "2", "-o", "out.nc")
    finally:
        os.umask(old)
    wait_until(lambda: len(spooled(out)) == 2, proc, "the short members")
    w.kill()   # the only worker, running the endless member
    rc, err = ended(proc)
    assert rc == 69, err
    lines = err.strip().split("\n")
    assert len(lines) == 1 and f"no worker joined the scheduler at {cluster.address} for 2 s" in lines[0], err
    with xr.open_dataset(out) as ds:
        assert ds.status.values.tolist() == [0, 0, 130]
        assert "no worker" in str(ds.message.values[2]) and "partial" in ds.attrs
    assert os.stat(out).st_mode & 0o777 == 0o600


def test_no_worker_at_all_ends_at_the_time_allowed(cluster, tmp_path):
    estuary_members(tmp_path, 1)
    cluster.scheduler()
    with distributed.Client(cluster.address, timeout=120):
        pass   # the scheduler answers
    rc, err = ended(command(tmp_path, "--scheduler", cluster.address, "--no-workers-timeout", "1", "-o", "out.nc"))
    assert rc == 69 and "no worker joined the scheduler" in err and err.count("\n") == 1, err
    with xr.open_dataset(tmp_path / "out.nc") as ds:
        assert ds.status.values.tolist() == [130, 130]


def test_a_member_whose_worker_is_lost_twice_is_given_up_and_the_others_complete(tmp_path):
    estuary_members(tmp_path, 2)
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    env = dict(os.environ, TMPDIR=str(tmp))
    out = tmp_path / "out.nc"
    proc = command(tmp_path, "--workers", "2", "-o", "out.nc", env=env, start_new_session=True)
    try:
        killed = set()
        for _ in range(2):
            # the endless member's folder, on a worker not yet killed
            def folder():
                if len(spooled(out)) < 2:
                    return None
                for name in os.listdir(tmp):
                    if name.startswith("rivnet-member-"):
                        pid = int(name.split("-")[-2])
                        if pid not in killed:
                            return pid
                return None
            wait_until(folder, proc, "the endless member started")
            pid = folder()
            killed.add(pid)
            os.kill(pid, signal.SIGKILL)
        rc, err = ended(proc)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
    assert rc == 1 and "not completed: member 2 (ENDLESS.DAT, status 137)" in err, err
    with xr.open_dataset(out) as ds:
        assert ds.status.values.tolist() == [0, 0, 137]
        assert "its worker was lost each time it ran the member" in str(ds.message.values[2])


def test_a_worker_of_another_version_is_refused_by_name(cluster, tmp_path):
    estuary_members(tmp_path, 1)
    import rivnet
    other = tmp_path / "other"
    shutil.copytree(os.path.dirname(rivnet.__file__), other / "rivnet")
    init = (other / "rivnet" / "__init__.py").read_text()
    # The version comes from the engine module; the copy's package says another.
    (other / "rivnet" / "__init__.py").write_text(init + '\n__version__ = "0.0-other"\n')
    cluster.scheduler()
    cluster.worker(env={"PYTHONPATH": str(other)})
    cluster.wait_for_workers(1)
    rc, err = ended(command(tmp_path, "--scheduler", cluster.address, "-o", "out.nc"))
    assert rc == 76, err
    assert "runs rivnet 0.0-other" in err and f"the ensemble rivnet {rivnet.__version__}" in err, err
    assert "start the workers with the same version" in err and err.count("\n") == 1, err
    assert not os.path.exists(tmp_path / "out.nc") and not os.path.exists(tmp_path / "out.nc.members")


@pytest.mark.parametrize("capacity,rc,status", [
    ("", 1, [2]),
    ("max_junctions = 300\nmax_channels = 300\n", 0, [0]),
    ("--max-junctions=300 --max-channels=300", 0, [0]),
])
def test_members_over_200_junctions_run_with_the_capacity_given(tmp_path, capacity, rc, status):
    subprocess.run([PY, GEN_DELTA, str(tmp_path / "D300.DAT"), "--junctions", "300", "--cycles", "50"], check=True)
    spec = 'deck = "D300.DAT"\n' + (capacity if not capacity.startswith("--") else "")
    (tmp_path / "SPEC.toml").write_text(spec)
    args = capacity.split() if capacity.startswith("--") else []
    code, err = ended(command(tmp_path, "--workers", "1", *args, "-o", "out.nc"))
    assert code == rc and "Traceback" not in err, err
    with xr.open_dataset(tmp_path / "out.nc") as ds:
        assert ds.status.values.tolist() == status
        if status == [2]:
            assert "NUMBER OF JUNCTIONS EXCEEDS MODEL CAPACITY" in str(ds.message.values[0])
        else:
            assert ds.sizes["final_node"] == 300 and np.isfinite(ds.final_head.values).all()


# -- several machines: network namespaces -------------------------------------

def ip(*args):
    return subprocess.run(["ip", *args], capture_output=True, text=True)


class Namespaces:
    """A bridge in this namespace (10.77.0.254) and network namespaces on
    it, each joined by a veth pair: as machines on one network."""

    def __init__(self):
        self.tag = uuid.uuid4().hex[:6]
        self.bridge = f"rvb{self.tag}"
        self.names, self.links = [], []
        if not shutil.which("ip"):
            pytest.skip("network namespaces: the ip command (iproute2) is not installed")
        r = ip("link", "add", self.bridge, "type", "bridge")
        if r.returncode:
            pytest.skip(f"network namespaces: cannot make a bridge ({r.stderr.strip()})")
        self.links.append(self.bridge)
        self.must("addr", "add", "10.77.0.254/24", "dev", self.bridge)
        self.must("link", "set", self.bridge, "up")

    def must(self, *args):
        r = ip(*args)
        if r.returncode:
            self.close()
            pytest.skip(f"network namespaces: ip {' '.join(args)} failed ({r.stderr.strip()})")

    def add(self, number):
        name = f"rivnet-{self.tag}-{number}"
        r = ip("netns", "add", name)
        if r.returncode:
            self.close()
            pytest.skip(f"network namespaces: cannot make one ({r.stderr.strip()})")
        self.names.append(name)
        host, inner = f"rvh{self.tag}{number}", f"rvn{self.tag}{number}"
        self.must("link", "add", host, "type", "veth", "peer", "name", inner)
        self.links.append(host)
        self.must("link", "set", inner, "netns", name)
        self.must("link", "set", host, "master", self.bridge)
        self.must("link", "set", host, "up")
        self.must("-n", name, "addr", "add", f"10.77.0.{number}/24", "dev", inner)
        self.must("-n", name, "link", "set", inner, "up")
        self.must("-n", name, "link", "set", "lo", "up")
        return name, f"10.77.0.{number}", ("ip", "netns", "exec", name)

    def kill(self, name):
        """Ends every process of the namespace at once, then the namespace
        (as a machine that loses its power)."""
        pids = ip("netns", "pids", name).stdout.split()
        for pid in pids:
            try:
                os.kill(int(pid), signal.SIGKILL)
            except ProcessLookupError:
                pass
        ip("netns", "del", name)
        self.names.remove(name)

    def close(self):
        for name in list(self.names):
            self.kill(name)
        for link in reversed(self.links):
            ip("link", "del", link)
        self.links = []


@pytest.fixture
def namespaces():
    if os.geteuid() != 0:
        pytest.skip("network namespaces: the test must run as root (as CI does)")
    ns = Namespaces()
    yield ns
    ns.close()


def test_a_cluster_across_network_namespaces_survives_the_loss_of_one_machine(namespaces, tmp_path):
    deck = edit_control(read_deck(), ncyc=9600)
    (tmp_path / "LONG.DAT").write_bytes(deck)
    scales = [0.85 + 0.02 * k for k in range(16)]
    (tmp_path / "SPEC.toml").write_text('deck = "LONG.DAT"\n[record]\nevery = 960\njunctions = [1, 25]\n'
                                        '[sweep]\nroughness_scale = [' + ", ".join(map(str, scales)) + "]\n")
    names = [namespaces.add(k) for k in (1, 2, 3)]
    (_, sched_ip, sched_ns), (doomed, ip_a, ns_a), (_, ip_b, ns_b) = names
    c = Cluster(str(tmp_path), host=sched_ip)
    try:
        c.scheduler(prefix=sched_ns)
        c.worker(prefix=ns_a, host=ip_a)
        c.worker(prefix=ns_b, host=ip_b)
        c.wait_for_workers(2)
        with distributed.Client(c.address) as client:
            hosts = sorted(w["host"] for w in client.scheduler_info()["workers"].values())
        assert hosts == sorted([ip_a, ip_b])
        out = tmp_path / "out.nc"
        proc = command(tmp_path, "--scheduler", c.address, "-o", "out.nc")
        wait_until(lambda: len(spooled(out)) >= 3, proc, "three members")
        namespaces.kill(doomed)
        assert len(spooled(out)) < 16 or proc.poll() is None   # killed mid-run
        rc, err = ended(proc)
    finally:
        c.close()
    assert rc == 0, err
    members = [ensemble.Member({"roughness_scale": s}) for s in scales]
    deck_path = tmp_path / "LONG.DAT"
    c = distributed.Client(distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=False,
                                                    dashboard_address=None))
    try:
        expected = ensemble.run(members, str(deck_path), client=c, progress=False,
                                record={"every": 960, "junctions": [1, 25]})
    finally:
        c.close()
    with xr.open_dataset(out) as ds:
        assert ds.status.values.tolist() == [0] * 16
        for name in ("final_head", "final_velocity", "head", "velocity", "flow"):
            assert same_bits(ds[name].values, expected[name].values), name
