"""A run continued from a previous run's state, as a user chains them: the
first run writes its NetCDF file (and its restart deck), the second names it
in [initial] from = ..., at a cycle or a time, and starts with those heads
exactly (its own first NetCDF record, the starting state, equals the first
run's last one bit for bit). A file whose network is not the model's, or a
time or cycle the file does not hold, is refused with the TOML line."""

import os
import re
import subprocess

import pytest

EXE = os.environ.get("RIVNET_EXE", "")
NETCDF = os.environ.get("RIVNET_HAVE_NETCDF") == "ON"
pytestmark = pytest.mark.skipif(not EXE, reason="needs RIVNET_EXE")


def model(initial, start="[1, 0, 0]", last_id="C", last_ends=("B", "C")):
    """Four junctions, the sea "S" to "C", channels by bed level, an M2 tide."""
    return "\n".join([
        'title = "chain"', "[run]", "step = 60", "cycles = 720", f"start = {start}",
        'reference_date = "2009-06-01"',
        "[output]", "print_start = 6", "print_interval = 6", "[initial]", initial,
        "[network]", "junctions = [",
        '  { id = "S", name = "sea" }, { id = "A" }, { id = "B" },', f'  {{ id = "{last_id}" }},', "]",
        "channels = [",
        '  { id = "c1", ends = ["S", "A"], length = 2000, width = 300, bed = -6, manning = 0.025 },',
        '  { id = "c2", ends = ["A", "B"], length = 2000, width = 300, bed = -6, manning = 0.025 },',
        f'  {{ id = "c3", ends = ["{last_ends[0]}", "{last_ends[1]}"], length = 2000, width = 300, bed = -5, '
        "manning = 0.025 },",
        "]", "[[boundaries]]", 'type = "constituents"', 'junction = "S"', "mean = 0.5",
        'constituents = [ { name = "M2", amplitude = 0.8, phase = 40 } ]', ""])


def run(d, name, text, *args):
    with open(os.path.join(d, name), "w") as f:
        f.write(text)
    return subprocess.run([EXE, "run", name, *args], cwd=d, capture_output=True, text=True, timeout=120)


def line_of(text, marker):
    return text[:text.index(marker)].count("\n") + 1


@pytest.mark.skipif(not NETCDF, reason="needs the NetCDF library")
def test_continued_from_the_last_record_starts_with_its_heads_exactly(tmp_path):
    xr = pytest.importorskip("xarray")
    np = pytest.importorskip("numpy")
    d = str(tmp_path)
    first = run(d, "first.toml", model("level = 0.5"), "--netcdf", "first.nc", "--record-every", "60")
    assert first.returncode == 0, first.stderr
    with xr.open_dataset(os.path.join(d, "first.nc")) as a:
        last = a["head"].values[-1].copy()
        last_cycle = int(a["cycle"].values[-1])
    assert last.dtype == np.float32 and last_cycle == 720
    # At the cycle, at the time in hours, at the date, and by default (the last record).
    for k, initial in enumerate(['from = "first.nc"\ncycle = 720', 'from = "first.nc"\ntime = 12',
                                 'from = "first.nc"\ntime = "2009-06-01 12:00"', 'from = "first.nc"']):
        nc = f"next{k}.nc"
        nxt = run(d, f"next{k}.toml", model(initial, start="[1, 12, 0]"), "--netcdf", nc, "--record-every", "60")
        assert nxt.returncode == 0, nxt.stderr
        with xr.open_dataset(os.path.join(d, nc)) as b:
            assert int(b["cycle"].values[0]) == 0
            np.testing.assert_array_equal(b["head"].values[0].view(np.uint32), last.view(np.uint32))
            # The channels given by bed level take their depth from these heads.
            ends = b["edge_nodes"].values
            bed = np.array([-6, -6, -5], dtype=np.float64)
            want = ((last[ends[:, 0] - 1].astype(np.float64) + last[ends[:, 1] - 1]) / 2 - bed).astype(np.float32)
            np.testing.assert_array_equal(b["depth"].values[0], want)


def test_heads_from_a_restart_deck(tmp_path):
    d = str(tmp_path)
    first = run(d, "first.toml", model("level = 0.5"))
    assert first.returncode == 0, first.stderr
    with open(os.path.join(d, "RESTART.OUT")) as f:
        deck_heads = [float(line[5:15]) for line in f.read().splitlines()[3:7]]
    os.rename(os.path.join(d, "RESTART.OUT"), os.path.join(d, "FIRST.RST"))
    nxt = run(d, "next.toml", model('from = "FIRST.RST"\ncycle = 720', start="[1, 12, 0]"))
    assert nxt.returncode == 0, nxt.stderr
    with open(os.path.join(d, "next.OUT")) as f:
        listing = f.read()
    # The junction echo shows the initial heads as read.
    echo = re.findall(r"^\s+(\d)\s+(-?\d+\.\d+)\s+\d+\.\s", listing, re.M)[:4]
    assert [float(h) for _, h in echo] == deck_heads


def test_a_state_that_is_not_the_models_is_refused_with_the_toml_line(tmp_path):
    d = str(tmp_path)
    assert run(d, "first.toml", model("level = 0.5"),
               *(["--netcdf", "first.nc"] if NETCDF else [])).returncode == 0
    os.rename(os.path.join(d, "RESTART.OUT"), os.path.join(d, "FIRST.RST"))
    cases = [
        ("other-ends", model('from = "FIRST.RST"', last_ends=("A", "C")), 'from = "FIRST.RST"',
         ["FIRST.RST (a restart deck), line 10", 'channel "c3" joins "A" and "C"']),
        ("cycle-not-there", model('from = "FIRST.RST"\ncycle = 700'), "cycle = 700",
         ["cycle 700 is not in", "which holds cycle 720"]),
        ("with-a-level-too", model('from = "FIRST.RST"\nlevel = 0.5'), "level = 0.5",
         ["level cannot be given too"]),
    ]
    if NETCDF:
        cases += [
            ("other-ids", model('from = "first.nc"', last_id="D", last_ends=("B", "D")), 'from = "first.nc"',
             ["is not the model's", 'no node with the junction ID "D"']),
            ("time-not-there", model('from = "first.nc"\ntime = 13.5'), "time = 13.5",
             ["the time 13.5 h is not in", "records: 0 h to 12 h"]),
            ("cycle-not-recorded", model('from = "first.nc"\ncycle = 30'), "cycle = 30",
             ["cycle 30 is not in", "cycles 0 to 720"]),
        ]
    for name, text, marker, parts in cases:
        r = run(d, f"{name}.toml", text)
        assert r.returncode == 2, (name, r.stderr)
        assert f"{name}.toml, line {line_of(text, marker)}:" in r.stderr, (name, r.stderr)
        for p in parts:
            assert p in r.stderr, (name, p, r.stderr)


def test_the_run_verb_may_stand_among_the_options(tmp_path):
    d = str(tmp_path)
    with open(os.path.join(d, "m.toml"), "w") as f:
        f.write(model("level = 0.5"))
    listings = []
    for args in (["run", "-q", "m.toml"], ["-q", "run", "m.toml"], ["-q", "m.toml"], ["-q", "--strict", "run", "m.toml"]):
        r = subprocess.run([EXE, *args], cwd=d, capture_output=True, text=True, timeout=120)
        assert r.returncode == 0, (args, r.stderr)
        with open(os.path.join(d, "m.OUT"), "rb") as f:
            listings.append(f.read())
    assert all(x == listings[0] for x in listings)
