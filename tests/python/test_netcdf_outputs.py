"""The NetCDF and CSV outputs as a user meets them: files written by the
rivnet program, opened with xarray (Debian's, under /usr/bin/python3).

    RIVNET_EXE=build/rivnet /usr/bin/python3 -m pytest tests/python
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True

import pytest

np = pytest.importorskip("numpy")
xr = pytest.importorskip("xarray")
pytest.importorskip("netCDF4")

EXE = os.environ.get("RIVNET_EXE", "")
SRC = os.environ.get("RIVNET_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
ESTUARY = os.path.join(SRC, "examples", "estuary", "ESTUARY.DAT")

pytestmark = pytest.mark.skipif(not EXE or os.environ.get("RIVNET_HAVE_NETCDF") != "ON",
                                reason="needs RIVNET_EXE and a build with the NetCDF output")


def run(tmp, *args, deck=ESTUARY, name="ESTUARY.DAT", check=0):
    shutil.copy(deck, os.path.join(tmp, name)) if deck != os.path.join(tmp, name) else None
    p = subprocess.run([EXE, "-q", *args, name], cwd=tmp, capture_output=True, text=True)
    assert p.returncode == check, p.stderr
    return p


def with_cycles(text, ncyc):
    """The estuary deck with another cycle count on its control card."""
    lines = text.split("\r\n")
    lines[3] = lines[3][:10] + f"{ncyc:5d}" + lines[3][15:]
    return "\r\n".join(lines)


# The first row of a junction: (/12X,I3,7X,F7.3,9X,I3,...).
ROW = re.compile(r"^ {12}[ \d]{2}\d {7}[-\d ]{2}\d\.\d{3} {9}[ \d]{2}\d")


def printed_heads(listing):
    """{cycle: {junction: head}} from the listing's conditions pages."""
    pages, cycle = {}, None
    for line in listing.splitlines():
        m = re.search(r"HYDRAULIC CONDITIONS AT CYCLE\s+(\d+)", line)
        if m:
            cycle = int(m.group(1))
            pages[cycle] = {}
        elif cycle is not None and ROW.match(line):
            pages[cycle][int(line[12:15])] = float(line[22:29])
    return pages


@pytest.fixture(scope="module")
def estuary(tmp_path_factory):
    tmp = str(tmp_path_factory.mktemp("estuary"))
    run(tmp, "--netcdf", "est.nc", "--csv", "csv", "--reference-date", "2024-03-01T06:00")
    return tmp


def test_xarray_opens_the_estuary_file_and_its_heads_are_the_listings(estuary):
    ds = xr.open_dataset(os.path.join(estuary, "est.nc"))
    assert ds.sizes["node"] == 40 and ds.sizes["edge"] == 44
    assert ds["head"].dtype == np.float32 and ds["flow"].dtype == np.float32
    assert ds.attrs["status"] == "completed"
    cycles = ds["cycle"].values
    assert cycles[0] == 0 and list(cycles[1:]) == list(range(120, 4801, 120))
    # CF time decodes to dates from the reference date.
    assert str(ds["time"].values[0])[:19] == "2024-03-01T06:00:00"
    assert str(ds["time"].values[-1])[:19] == "2024-03-06T06:00:00"
    pages = printed_heads(open(os.path.join(estuary, "ESTUARY.OUT"), errors="replace").read())
    assert sorted(pages) == list(cycles[1:])
    for k, c in enumerate(cycles[1:], start=1):
        for j, printed in pages[c].items():
            assert abs(float(ds["head"].values[k, j - 1]) - printed) <= 0.0005 + 1e-6, (c, j)
    # The network: channel ends from the deck, junction numbers, a layout.
    ends = ds["edge_nodes"].values
    assert ends.shape == (44, 2) and (ends[:, 0] < ends[:, 1]).all() and ends.min() == 1
    assert ds["edge_nodes"].attrs["start_index"] == 1
    assert list(ds["junction"].values) == list(range(1, 41))
    assert ds["node_x"].values[0] == 0.0 and (ds["node_x"].values >= 0).all()


def test_balance_in_the_attributes(estuary):
    ds = xr.open_dataset(os.path.join(estuary, "est.nc"))
    a = ds.attrs
    net = (a["balance_constant_inflow_m3"] - a["balance_constant_withdrawal_m3"] + a["balance_variable_inflow_m3"]
           - a["balance_variable_withdrawal_m3"] + a["balance_boundary_1_inflow_m3"])
    gain = a["balance_final_storage_m3"] - a["balance_initial_storage_m3"]
    assert abs(gain - net - a["balance_error_m3"]) < 1e-3
    assert abs(a["balance_error_percent"]) < 0.001
    assert a["NJ"] == 40 and a["NCYC"] == 4800 and a["DELT_seconds"] == 90.0


def test_csv_and_netcdf_hold_identical_values(estuary):
    ds = xr.open_dataset(os.path.join(estuary, "est.nc"))
    for name, var in (("heads.csv", "head"), ("velocities.csv", "velocity"), ("flows.csv", "flow")):
        with open(os.path.join(estuary, "csv", name)) as f:
            header = f.readline().strip().split(",")
            rows = [line.strip().split(",") for line in f]
        assert header[:3] == ["time_h", "date_time", "cycle"]
        values = np.array([[np.float32(x) for x in r[3:]] for r in rows], dtype=np.float32)
        nc = ds[var].values
        assert values.shape == nc.shape
        assert values.tobytes() == nc.tobytes(), name   # the same 32-bit patterns
        assert [int(r[2]) for r in rows] == list(ds["cycle"].values)
        assert rows[1][1] == "2024-03-01T09:00:00" and float(rows[1][0]) == 3.0


def test_ncdump_shows_the_cf_and_ugrid_attributes(estuary):
    out = subprocess.run(["ncdump", "-h", os.path.join(estuary, "est.nc")], capture_output=True,
                         text=True, check=True).stdout
    for text in (':Conventions = "CF-1.8 UGRID-1.0"', 'network:cf_role = "mesh_topology"',
                 "network:topology_dimension = 1", 'network:edge_node_connectivity = "edge_nodes"',
                 'network:node_coordinates = "node_x node_y"', 'edge_nodes:cf_role = "edge_node_connectivity"',
                 'flow:standard_name = "water_volume_transport_in_river_channel"',
                 'head:standard_name = "water_surface_height_above_reference_datum"',
                 'head:mesh = "network"', 'head:location = "node"', 'flow:location = "edge"',
                 'time:units = "seconds since 2024-03-01 06:00:00"', 'flow:units = "m3 s-1"',
                 "time = UNLIMITED", ':title = "ESTUARY - BRANCHED TIDAL ESTUARY',
                 ':status = "completed"', ":program_version ="):
        assert text in out, text
    # NetCDF-4, deflated, chunked along time.
    s = subprocess.run(["ncdump", "-hs", os.path.join(estuary, "est.nc")], capture_output=True,
                       text=True, check=True).stdout
    assert ':_Format = "netCDF-4"' in s
    assert 'head:_DeflateLevel = 1' in s and 'head:_Shuffle = "true"' in s
    assert 'head:_ChunkSizes = 372, 40' in s and 'flow:_ChunkSizes = 372, 44' in s


def test_a_run_stopped_at_the_velocity_limit_closes_a_valid_file(tmp_path):
    tmp = str(tmp_path)
    text = open(ESTUARY, newline="").read()
    # Channel 1 starts at 30 m/s: the first cycle stops the run.
    lines = text.split("\r\n")
    k = next(i for i, l in enumerate(lines) if l.startswith("CHANNELS")) + 1
    lines[k] = lines[k][:55] + f"{30.0:10.5f}" + lines[k][65:]
    with open(os.path.join(tmp, "FAST.DAT"), "w", newline="") as f:
        f.write("\r\n".join(lines))
    run(tmp, "--netcdf", "fast.nc", deck=os.path.join(tmp, "FAST.DAT"), name="FAST.DAT", check=3)
    ds = xr.open_dataset(os.path.join(tmp, "fast.nc"))
    assert ds.attrs["status"].startswith("stopped at cycle 1: VELOCITY IN CHANNEL"), ds.attrs["status"]
    assert list(ds["cycle"].values) == [0]   # the starting state is all it recorded
    bal = open(os.path.join(tmp, "FAST.BAL")).read()
    assert "status    stopped at cycle 1: VELOCITY IN CHANNEL" in bal


def hold_when(p, ready, limit=120):
    """Waits until ready() holds, looking with the process p held stopped
    (SIGSTOP), so that it cannot end between a look and what the test does
    next: True with p still stopped, False when it ended first or `limit`
    seconds passed (it then runs on)."""
    end = time.monotonic() + limit
    while True:
        os.kill(p.pid, signal.SIGSTOP)
        try:
            _, status = os.waitpid(p.pid, os.WUNTRACED)
        except ChildProcessError:
            return False
        if not os.WIFSTOPPED(status):
            p.returncode = os.waitstatus_to_exitcode(status)
            return False
        if ready():
            return True
        os.kill(p.pid, signal.SIGCONT)
        if time.monotonic() > end:
            return False
        time.sleep(0.001)


def test_a_killed_run_keeps_the_earlier_file_and_the_next_run_removes_its_temporary(tmp_path):
    tmp = str(tmp_path)
    with open(os.path.join(tmp, "SHORT.DAT"), "w", newline="") as f:
        f.write(with_cycles(open(ESTUARY, newline="").read(), 400))
    run(tmp, "--netcdf", "long.nc", deck=os.path.join(tmp, "SHORT.DAT"), name="SHORT.DAT")
    earlier = open(os.path.join(tmp, "long.nc"), "rb").read()
    with open(os.path.join(tmp, "LONG.DAT"), "w", newline="") as f:
        f.write(with_cycles(open(ESTUARY, newline="").read(), 99960))
    p = subprocess.Popen([EXE, "-q", "--netcdf", "long.nc", "--record-every", "1", "LONG.DAT"], cwd=tmp,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The records go to long.nc.XXXXXXXX.tmp until the run ends; the run is
    # held stopped while the test looks for it, and killed once it is there.
    found = []

    def temporary_made():
        found[:] = [n for n in os.listdir(tmp) if re.fullmatch(r"long\.nc\.[A-Za-z0-9]{8}\.tmp", n)]
        return bool(found)

    try:
        assert hold_when(p, temporary_made), "the run ended before its temporary was seen"
    finally:
        p.kill()
        p.wait()
    temporary = os.path.join(tmp, found[0])
    assert open(os.path.join(tmp, "long.nc"), "rb").read() == earlier   # only a complete file gets the name
    assert xr.open_dataset(os.path.join(tmp, "long.nc")).attrs["status"] == "completed"
    assert os.path.exists(temporary)
    run(tmp, "--netcdf", "long.nc", deck=os.path.join(tmp, "SHORT.DAT"), name="SHORT.DAT")
    assert not os.path.exists(temporary)
    assert open(os.path.join(tmp, "long.nc"), "rb").read()[:4] == b"\x89HDF"


# A reader follows the temporary while the run goes. The run is driven
# through the Python API, one cycle at a time, by a child process that looks
# at the temporary between cycles (with ncdump, file locking off, while the
# run writes nothing) and stops stepping once it holds two synced records;
# it then waits, and the test reads the temporary as it is. The run is paced
# by those looks, so it is still going however fast the machine is, and it
# has synced twice however slow.
FOLLOWED_CHILD = r"""
import glob, os, re, subprocess, sys
import rivnet
deck, nc = sys.argv[1], sys.argv[2]
sim = rivnet.Simulation(deck, workdir=os.path.dirname(deck), netcdf=nc, record_every=1)
env = dict(os.environ, HDF5_USE_FILE_LOCKING="FALSE")
def synced():
    temporary = glob.glob(nc + ".*.tmp")
    if len(temporary) != 1:
        return 0, None
    p = subprocess.run(["ncdump", "-h", temporary[0]], env=env, capture_output=True, text=True)
    m = re.search(r"time = UNLIMITED ; // \((\d+) currently\)", p.stdout)
    return (int(m.group(1)) if m else 0), temporary[0]
while synced()[0] < 2:
    if sim.done:
        sys.exit("the run ended before its file held two records")
    sim.step(1)
print(sim.cycle, synced()[1], flush=True)
sys.stdin.read()
"""

# The reader: a fresh process, file locking off, copies what it can read.
READER = r"""
import sys
import time
import xarray as xr
with xr.open_dataset(sys.argv[1]) as ds:
    print(ds.attrs["status"])
    ds.load().to_netcdf(sys.argv[2])
"""


def module_env():
    path = os.environ.get("RIVNET_PYTHONPATH", "")
    if not path or not os.path.isdir(os.path.join(path, "rivnet")) or not shutil.which("ncdump"):
        pytest.skip("needs the rivnet Python module (RIVNET_PYTHONPATH) and ncdump")
    return dict(os.environ, PYTHONPATH=path)


def test_a_reader_follows_the_temporary_of_a_running_run_up_to_its_last_sync(tmp_path):
    env = module_env()
    tmp = str(tmp_path)
    deck = os.path.join(tmp, "LONG.DAT")
    with open(deck, "w", newline="") as f:
        f.write(with_cycles(open(ESTUARY, newline="").read(), 99960))
    nc = os.path.join(tmp, "long.nc")
    p = subprocess.Popen([sys.executable, "-c", FOLLOWED_CHILD, deck, nc], cwd=tmp, env=env,
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = p.stdout.readline().split()   # the cycle reached and the temporary: two records synced
        assert len(line) == 2 and line[0].isdigit(), p.stderr.read() if p.poll() is not None else line
        reached, temporary = int(line[0]), line[1]
        r = subprocess.run([sys.executable, "-c", READER, temporary, os.path.join(tmp, "followed.nc")],
                           env=dict(os.environ, HDF5_USE_FILE_LOCKING="FALSE"), capture_output=True, text=True)
        assert r.returncode == 0, r.stderr
        assert r.stdout.startswith("running")
        assert p.poll() is None
    finally:
        p.kill()
        p.communicate()
    ds = xr.open_dataset(os.path.join(tmp, "followed.nc"))
    n = ds.sizes["time"]
    assert 2 <= n <= reached + 1
    assert list(ds["cycle"].values) == list(range(n))
    # What it holds is what a complete run records for those cycles.
    with open(os.path.join(tmp, "SHORT.DAT"), "w", newline="") as f:
        f.write(with_cycles(open(ESTUARY, newline="").read(), max(n, 400)))
    run(tmp, "--netcdf", "short.nc", "--record-every", "1", deck=os.path.join(tmp, "SHORT.DAT"), name="SHORT.DAT")
    short = xr.open_dataset(os.path.join(tmp, "short.nc"))
    assert short.sizes["time"] > n
    assert short["head"].values[:n].tobytes() == ds["head"].values[:n].tobytes()


def test_the_files_carry_the_version_that_rivnet_version_prints(estuary, tmp_path):
    out = subprocess.run([EXE, "--version"], capture_output=True, text=True, check=True).stdout.splitlines()
    name, version = out[0].split()
    assert name == "rivnet" and version.startswith("4.")
    if os.path.isdir(os.path.join(SRC, ".git")) or os.path.isfile(os.path.join(SRC, ".git")):
        head = subprocess.run(["git", "-C", SRC, "rev-parse", "HEAD"], capture_output=True, text=True).stdout.strip()
        assert f"+g{head[:12]}" in version and out[1].startswith("source revision " + head)
    ds = xr.open_dataset(os.path.join(estuary, "est.nc"))
    assert ds.attrs["program_version"] == version and ds.attrs["source"] == "rivnet " + version
    run(str(tmp_path), "--report", "run.html")
    page = open(os.path.join(tmp_path, "run.html")).read()
    assert f'<meta name="generator" content="rivnet {version} run report">' in page


def test_summary_file_converts_to_netcdf(estuary):
    tool = os.path.join(os.path.dirname(EXE), "tools", "rivnet-summary")
    out = os.path.join(estuary, "sumry.nc")
    subprocess.run([tool, "--to-netcdf", os.path.join(estuary, "SUMRY2.OUT"), out], check=True)
    ds = xr.open_dataset(out)
    assert ds.sizes["node"] == 40 and ds.sizes["edge"] == 44
    assert ds.attrs["Conventions"] == "CF-1.8 UGRID-1.0"
    assert list(ds["cycle"].values[:3]) == [0, 40, 80]
    assert ds["mean_flow"].attrs["standard_name"] == "water_volume_transport_in_river_channel"
    assert ds["volume"].dtype == np.float32 and (ds["volume"].values > 0).all()


def test_the_xarray_example_of_the_docs_runs(estuary):
    doc = open(os.path.join(SRC, "docs", "outputs.md")).read()
    code = re.search(r"```python\n(.*?)```", doc, re.S).group(1)
    assert len(code.strip().splitlines()) == 5
    subprocess.run([sys.executable, "-c", code], cwd=estuary, check=True, capture_output=True)
