"""rivnet.Simulation as a user meets it: whole runs compared with the
command line bit for bit, stepping, snapshots, parameters, recording,
threads and stops as exceptions."""

import os
import subprocess
import sys
import threading

import numpy as np
import pytest

import rivnet
from conftest import ESTUARY, cli_final_state, edit_control, program, read_deck, same_bits

QUANTITIES = ("head", "volume", "velocity", "flow")


def state_of(sim):
    return {k: v for k, v in sim.final_state().items() if k in QUANTITIES}


@pytest.fixture(scope="module")
def estuary_cli(tmp_path_factory):
    """The command line's run of the estuary: exit status, final state and
    the folder holding its files."""
    d = tmp_path_factory.mktemp("cli")
    deck = d / "ESTUARY.DAT"
    deck.write_bytes(read_deck())
    rc, state = cli_final_state(str(deck), str(d))
    return rc, state, d


def test_estuary_run_ends_in_the_command_lines_state_and_files(estuary_cli, tmp_path):
    rc, cli, cli_dir = estuary_cli
    assert rc == 0
    deck = tmp_path / "ESTUARY.DAT"
    deck.write_bytes(read_deck())
    sim = rivnet.Simulation(deck, workdir=tmp_path)
    sim.run()
    assert sim.status == rivnet.RunStatus.Completed and sim.exit_code == 0 and sim.cycle == 4800
    for q in QUANTITIES:
        assert same_bits(state_of(sim)[q], cli[q]), q
    for name in ("ESTUARY.OUT", "ESTUARY.DMP", "SUMRY2.OUT", "RESTART.OUT"):
        assert (tmp_path / name).read_bytes() == (cli_dir / name).read_bytes(), name


def test_ten_steps_equal_one_run_and_a_snapshot_replays_exactly(tmp_path):
    whole = rivnet.Simulation(ESTUARY, workdir=tmp_path / "whole", out_dir=tmp_path / "whole")
    whole.run()
    stepped = rivnet.Simulation(ESTUARY, workdir=tmp_path / "steps", out_dir=tmp_path / "steps")
    snap = None
    for i in range(10):
        stepped.step(480)
        if i == 4:
            snap = stepped.snapshot()
            middle = state_of(stepped)
    assert stepped.status == rivnet.RunStatus.Completed
    for q in QUANTITIES:
        assert same_bits(state_of(stepped)[q], state_of(whole)[q]), q

    # Back to cycle 2400 and on to the end again: the same end, bit for bit.
    assert snap.cycle == 2400
    stepped.restore(snap)
    assert stepped.cycle == 2400 and stepped.status == rivnet.RunStatus.Running
    for q in QUANTITIES:
        assert same_bits(state_of(stepped)[q], middle[q]), q
    stepped.run()
    for q in QUANTITIES:
        assert same_bits(state_of(stepped)[q], state_of(whole)[q]), q
    for name in ("ESTUARY.OUT", "SUMRY2.OUT", "RESTART.OUT"):
        assert (tmp_path / "steps" / name).read_bytes() == (tmp_path / "whole" / name).read_bytes(), name


def test_state_arrays_are_read_only_copies_that_outlive_the_step(tmp_path):
    sim = rivnet.Simulation(ESTUARY, workdir=tmp_path, out_dir=tmp_path)
    heads = sim.heads
    assert heads.dtype == np.float32 and heads.shape == (40,) and not heads.flags.writeable
    with pytest.raises(ValueError):
        heads[0] = 1.0
    before = heads.copy()
    snap = sim.snapshot()
    sim.step(100)
    # The array asked for before the step keeps the values of its cycle.
    assert same_bits(heads, before) and not same_bits(heads, sim.heads)
    sim.restore(snap)
    sim.step(200)
    assert same_bits(heads, before)
    assert sim.velocities.shape == sim.flows.shape == sim.areas.shape == sim.depths.shape == (44,)
    assert sim.channel_ends.shape == (44, 2) and tuple(sim.channel_ends[24]) == (10, 26)
    assert sim.lengths[0] == np.float32(3500.0) and sim.widths[0] == np.float32(2000.0)
    assert sim.boundaries == 1 and sim.surface_areas[0] == np.float32(3500000.0)
    # Volume held at the junctions equals head minus base times the surface area.
    assert np.allclose(sim.volumes, (sim.heads - sim.base_elevations) * sim.surface_areas, rtol=1e-5)


def test_parameters_change_the_run_and_bad_values_are_refused(tmp_path):
    folders = iter(range(100))

    def final_head_25(**params):
        # Each simulation has a folder of its own: one folder takes one run at a time.
        where = tmp_path / str(next(folders))
        sim = rivnet.Simulation(ESTUARY, workdir=where, out_dir=where, write_restart=False)
        sim.set_parameters(params)
        sim.step(1200)
        return float(sim.heads[24]), sim

    base, _ = final_head_25()
    rough, sim = final_head_25(roughness_scale=1.5)
    assert np.isclose(sim.roughness[0], np.float32(0.022) * 1.5)
    assert rough != base
    more_river, _ = final_head_25(**{"constant_flow.1": -600.0})
    assert more_river > base + 0.05          # four times the river raises the tidal limit
    no_tide, sim = final_head_25(**{"amplitude.1.1": 0.0, "amplitude.1.2": 0.0, "amplitude.1.3": 0.0})
    assert sim.boundary_table["coefficients"][0, 1:].tolist() == [0.0] * 6
    assert no_tide != base
    with pytest.raises(ValueError, match="channel 45"):
        sim.set_roughness(45, 0.03)
    with pytest.raises(ValueError):
        sim.set_roughness(1, -0.01)
    with pytest.raises(ValueError, match="unknown parameter"):
        sim.set_parameters({"rugosity": 1.0})


def test_record_gives_a_cf_dataset_that_ends_in_the_final_state(tmp_path):
    import xarray as xr
    sim = rivnet.Simulation(ESTUARY, workdir=tmp_path, out_dir=tmp_path)
    rec = sim.record(every=40, junctions=[1, 10, 25], channels=[1, 24])
    sim.run()
    ds = rec.dataset()
    assert isinstance(ds, xr.Dataset)
    assert ds.sizes == {"time": 121, "node": 3, "edge": 2}
    assert ds["junction"].values.tolist() == [1, 10, 25] and ds["channel"].values.tolist() == [1, 24]
    assert ds.cycle.values.tolist() == list(range(0, 4801, 40))
    # Dates from the default reference date, seconds in the file's encoding.
    assert ds.time.values[1] == np.datetime64("2000-01-01T01:00")
    assert ds.time.encoding["units"] == "seconds since 2000-01-01 00:00:00"
    assert ds["head"].attrs["units"] == "m" and ds.flow.attrs["units"] == "m3 s-1"
    assert ds.attrs["Conventions"].startswith("CF")
    assert same_bits(ds["head"].values[-1], sim.heads[[0, 9, 24]])
    assert same_bits(ds.velocity.values[-1], sim.velocities[[0, 23]])
    # The tide at the mouth: 1.2 m harmonic about mean sea level.
    assert 0.9 < float(ds["head"].sel(junction=1).max()) < 1.7
    # A netCDF file written from it reads back the same values.
    ds.to_netcdf(tmp_path / "series.nc")
    with xr.open_dataset(tmp_path / "series.nc") as back:
        assert same_bits(back["head"].values, ds["head"].values)
    d = rivnet.series.to_dataset(rec.arrays(), force_dict=True)
    assert same_bits(d["head"], ds["head"].values) and d["attrs"]["head"]["units"] == "m"


def test_recording_after_a_restore_drops_the_samples_after_it(tmp_path):
    sim = rivnet.Simulation(ESTUARY, workdir=tmp_path, out_dir=tmp_path)
    rec = sim.record(every=100, junctions=[1])
    sim.step(300)
    snap = sim.snapshot()
    sim.step(300)
    sim.restore(snap)
    assert rec.arrays()["cycle"].tolist() == [0, 100, 200, 300]
    sim.step(200)
    rec.stop()
    sim.step(100)
    assert rec.arrays()["cycle"].tolist() == [0, 100, 200, 300, 400, 500]


def test_two_threads_run_side_by_side_with_the_gil_released(tmp_path):
    long_deck = edit_control(read_deck(), ncyc=48000)
    alone = rivnet.Simulation.from_text(long_deck, "LONG.DAT", workdir=tmp_path / "alone")
    alone.step(9600)
    sims = [rivnet.Simulation.from_text(long_deck, "LONG.DAT", workdir=tmp_path / f"t{i}") for i in range(2)]
    started = threading.Barrier(3)
    listings = [tmp_path / f"t{i}" / "LONG.OUT" for i in range(2)]

    def printouts(i):
        return listings[i].read_bytes().count(b"HYDRAULIC CONDITIONS AT CYCLE")

    def work(sim):
        started.wait()
        sim.step(9600)

    first = [printouts(i) for i in range(2)]
    threads = [threading.Thread(target=work, args=(s,)) for s in sims]
    for t in threads:
        t.start()
    started.wait()
    # While both step, this thread keeps running Python code: it reads the
    # listings and sees each of them part-written, between its first and
    # its last printout (80 printouts apart).
    seen = [set(), set()]
    while any(t.is_alive() for t in threads):
        for i in range(2):
            if threads[i].is_alive():
                seen[i].add(printouts(i))
    for t in threads:
        t.join()
    for i in range(2):
        last = printouts(i)
        assert any(first[i] < n < last for n in seen[i]), (first[i], sorted(seen[i]), last)
    for s in sims:
        assert s.cycle == 9600
        for q in QUANTITIES:
            assert same_bits(state_of(s)[q], state_of(alone)[q]), q


@pytest.mark.parametrize("edit, error, status, place", [
    (lambda d: d.replace(b"  90.    0", b"  9O.    0"), rivnet.InputRefused, 2, (4, (16, 20), "F5.0")),
    (lambda d: edit_control(d, delt=600), rivnet.VelocityLimit, 3, None),
])
def test_a_stop_is_an_exception_with_the_programs_message(tmp_path, edit, error, status, place):
    text = edit(read_deck())
    with pytest.raises(error) as info:
        sim = rivnet.Simulation.from_text(text, "BAD.DAT", workdir=tmp_path)
        sim.run()
    e = info.value
    assert e.exit_code == status
    assert isinstance(e, rivnet.RunStopped)
    # The same message as the command line writes on standard error.
    (tmp_path / "cli").mkdir()
    (tmp_path / "cli" / "BAD.DAT").write_bytes(text)
    cli = subprocess.run([program("RIVNET_EXE"), "-q", "BAD.DAT"], cwd=tmp_path / "cli",
                         capture_output=True, text=True)
    assert cli.returncode == status
    assert e.message.replace(str(tmp_path) + "/", "") == cli.stderr.strip()
    if place:
        assert (e.line, e.columns, e.field) == place and e.file.endswith("BAD.DAT")
    else:
        assert "VELOCITY IN CHANNEL" in e.message and e.cycle == 2
    # With check=False nothing is raised; the simulation says why it stopped.
    sim = rivnet.Simulation.from_text(text, "BAD.DAT", workdir=tmp_path / "quiet", check=False)
    sim.run()
    assert sim.status == rivnet.RunStatus.Stopped and sim.exit_code == status and sim.message


def test_missing_deck_and_message_parsing():
    with pytest.raises(rivnet.InputRefused, match="does not exist"):
        rivnet.Simulation("/nonexistent/NO.DAT")
    cases = [
        ('RIVER.DAT, line 14, columns 16-20 (F5.0): "1O.5" is not a number',
         ("RIVER.DAT", 14, (16, 20), "F5.0", '"1O.5" is not a number')),
        ("A, B.DAT, line 3: the file ends before this record",
         ("A, B.DAT", 3, None, None, "the file ends before this record")),
        ("rivnet: /runs/salt.toml, line 4: the dispersion coefficient must not be negative",
         ("/runs/salt.toml", 4, None, None, "the dispersion coefficient must not be negative")),
        ("VELOCITY IN CHANNEL  23 EXCEEDS 20 FPS", (None, None, None, None,
                                                    "VELOCITY IN CHANNEL  23 EXCEEDS 20 FPS")),
    ]
    for message, want in cases:
        p = rivnet.parse_stop_message(message)
        assert (p["file"], p["line"], p["columns"], p["field"], p["text"]) == want


def test_python_m_rivnet_behaves_as_the_command_line(estuary_cli, tmp_path):
    _, _, cli_dir = estuary_cli
    deck = tmp_path / "ESTUARY.DAT"
    deck.write_bytes(read_deck())
    env = dict(os.environ)
    r = subprocess.run([sys.executable, "-m", "rivnet", "-q", "ESTUARY.DAT"], cwd=tmp_path, env=env,
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    for name in ("ESTUARY.OUT", "ESTUARY.DMP", "SUMRY2.OUT", "RESTART.OUT"):
        assert (tmp_path / name).read_bytes() == (cli_dir / name).read_bytes(), name
    bad = tmp_path / "BAD.DAT"
    bad.write_bytes(read_deck().replace(b"  90.    0", b"  9O.    0"))
    for args, status in ((["-q", "BAD.DAT"], 2), (["-q", "NONE.DAT"], 2), ([], 64), (["--bogus", "X"], 64)):
        r = subprocess.run([sys.executable, "-m", "rivnet", *args], cwd=tmp_path, env=env,
                           capture_output=True, text=True)
        c = subprocess.run([program("RIVNET_EXE"), *args], cwd=tmp_path, capture_output=True, text=True,
                           stdin=subprocess.DEVNULL)
        assert r.returncode == status, (args, r.stderr)
        if status == 2:
            assert c.returncode == status and r.stderr == c.stderr
    r = subprocess.run([sys.executable, "-m", "rivnet", "--help"], capture_output=True, text=True)
    assert r.returncode == 0 and "DECK" in r.stdout
    # The package's version is the program's.
    v = subprocess.run([program("RIVNET_EXE"), "--version"], capture_output=True, text=True).stdout
    assert v.splitlines()[0] == "rivnet " + rivnet.__version__


INTERRUPTED = r"""
import os, signal, sys, threading, time
import rivnet
sys.path.insert(0, sys.argv[1])
from conftest import edit_control, read_deck
text = edit_control(read_deck(), ncyc=96000)
sim = rivnet.Simulation.from_text(text, "L.DAT", workdir="a", write_restart=False)
def at_first_printout():
    # The signal comes once the listing shows the printout of cycle 120, the
    # run's first: it has 96000 cycles to go, whatever the machine's speed.
    while "HYDRAULIC CONDITIONS AT CYCLE" not in open(os.path.join("a", "L.OUT"), errors="replace").read():
        time.sleep(0.001)
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=at_first_printout, daemon=True).start()
try:
    sim.run()
    print("not interrupted")
except KeyboardInterrupt:
    print("interrupted at", sim.cycle, sim.status.name)
    sim.run()
whole = rivnet.Simulation.from_text(text, "L.DAT", workdir="b", write_restart=False)
whole.run()
print("same end", sim.heads.tobytes() == whole.heads.tobytes(), sim.status.name)
"""


def test_ctrl_c_interrupts_run_at_a_cycle_and_the_run_goes_on(tmp_path):
    r = subprocess.run([sys.executable, "-c", INTERRUPTED, os.path.dirname(__file__)], cwd=tmp_path,
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0].startswith("interrupted at") and lines[0].endswith("Running"), r.stdout
    assert 0 < int(lines[0].split()[2]) < 96000
    assert lines[1] == "same end True Completed"


# Channel 1 runs from junction 1 to junction 2, but junction 2 lists only
# channel 2: the run warns and counts the water that leaves there; strict,
# it is refused.
LISTS_DECK = "\r\n".join([
    "CHANNEL LISTS", "UNLISTED END", "PROGRAM CONTROL", "    3    2   50  60.    0    1  0 0",
    "OUTPUT CONTROL", "    0.0000    1.0000    0", "", "SUMMARY", "    0    1  0 0    1    1    1",
    "JUNCTIONS",
    "    1    1.0000   10000.0      0.00    1",
    "    2    0.9000   10000.0      0.00    2",
    "    3    0.9000   10000.0      0.00    2",
    "CHANNELS",
    "    1    1000.0      40.0      2.50       0.0    0.0250   0.00000    1    2",
    "    2    1000.0      40.0      2.50       0.0    0.0250   0.00000    2    3",
    "CONSTANT FLOWS", "    0", "VARIABLE FLOWS", "    0", "SEAWARD BOUNDARIES", "    0", "WIND", "    0", ""])


def test_a_channel_list_that_disagrees_warns_and_strict_refuses(tmp_path):
    sim = rivnet.Simulation.from_text(LISTS_DECK, "LISTS.DAT", workdir=tmp_path / "run")
    assert len(sim.warnings) == 1
    assert "channel 1 ends at junction 2, whose card does not list it" in sim.warnings[0]
    sim.run()
    b = sim.balance()
    assert [(c, j) for c, j, _ in b.list_ends] == [(1, 2)]
    gain = b.final_storage - b.initial_storage
    assert b.list_ends[0][2] == pytest.approx(gain, rel=1e-3)
    assert abs(b.error) < 1e-3 * abs(gain)
    with pytest.raises(rivnet.InputRefused) as e:
        rivnet.Simulation.from_text(LISTS_DECK, "LISTS.DAT", workdir=tmp_path / "strict", strict=True)
    assert "IS NOT LISTED BY JUNCTION     2" in e.value.message
