"""Named parameters as a calibration sets them again and again, and where a
simulation with a working folder puts its files."""

import math
import os
import shutil
import subprocess

import numpy as np
import pytest

import rivnet
from conftest import ESTUARY, program
from rivnet.parameters import check_against


def deck_sim(tmp_path):
    return rivnet.Simulation(ESTUARY, workdir=tmp_path / "w")


def harmonic(sim, b, k):
    c = sim.boundary_table["coefficients"]
    return math.hypot(c[b - 1, k], c[b - 1, 3 + k]), math.degrees(math.atan2(c[b - 1, 3 + k], c[b - 1, k]))


# Each case: the parameter sets applied one after the other, and what the
# simulation must hold after the last (from the deck's values).
@pytest.mark.parametrize("sets,expect", [
    ([{"roughness_scale": 1.1}, {"roughness_scale": 1.1}],
     lambda deck, sim: np.array_equal(sim.roughness, (deck["n"].astype(np.float64) * 1.1).astype(np.float32))),
    ([{"roughness_scale": 2.0}, {"roughness_scale": 0.5}],
     lambda deck, sim: np.array_equal(sim.roughness, (deck["n"].astype(np.float64) * 0.5).astype(np.float32))),
    ([{"roughness": 0.05}, {"roughness_scale": 1.0}],
     lambda deck, sim: np.array_equal(sim.roughness, deck["n"])),
    ([{"amplitude.1.1": 2.0}, {"phase.1.1": 30.0}],
     lambda deck, sim: np.allclose(harmonic(sim, 1, 1), (deck["h11"][0], 30.0), atol=1e-5)),
    ([{"phase.1.2": 10.0}, {"phase.1.2": 10.0}, {"amplitude.1.2": 0.5}],
     lambda deck, sim: np.allclose(harmonic(sim, 1, 2), (0.5, deck["h12"][1]), atol=1e-4)),
], ids=["scale-twice", "scale-down-after-up", "scale-after-all", "phase-keeps-deck-amplitude",
        "amplitude-keeps-deck-phase"])
def test_relative_parameters_are_relative_to_the_deck(tmp_path, sets, expect):
    sim = deck_sim(tmp_path)
    deck = {"n": sim.roughness.copy(), "h11": harmonic(sim, 1, 1), "h12": harmonic(sim, 1, 2)}
    for params in sets:
        sim.set_parameters(params)
    assert expect(deck, sim)


def test_calibration_steps_from_the_deck_not_from_the_last_try(tmp_path):
    """Two tries with the same factor give the same run."""
    finals = []
    for k in range(2):
        sim = rivnet.Simulation(ESTUARY, workdir=tmp_path / f"t{k}", write_restart=False)
        for _ in range(k + 1):
            sim.set_parameters(roughness_scale=1.1)
        sim.step(200)
        finals.append(sim.heads.copy())
    assert finals[0].tobytes() == finals[1].tobytes()


@pytest.mark.parametrize("name,words", [
    ("constant_flow.4", "no constant flow 4 (it has 3 constant flows)"),
    ("roughness.45", "no channel 45 (it has 44 channels)"),
    ("roughness.0", "no channel 0"),
    ("mean.2", "no seaward boundary 2 (it has one seaward boundary)"),
    ("amplitude.2.1", "no seaward boundary 2"),
    ("phase.1.4", "harmonics 1 to 3, not 4"),
])
def test_a_parameter_the_deck_does_not_have_is_named(tmp_path, name, words):
    sim = deck_sim(tmp_path)
    with pytest.raises(ValueError, match=words.replace("(", r"\(").replace(")", r"\)")):
        check_against(sim, {name: 1.0})
    check_against(sim, {"constant_flow.3": 1.0, "roughness.44": 0.03, "amplitude.1.3": 0.1, "mean.1": 0.0})


def test_a_workdir_holds_every_file_and_leaves_the_command_lines_set_alone(tmp_path):
    """After a whole command-line run beside the deck, a simulation with a
    working folder writes its listing, dump and balance there and changes
    none of the files beside the deck."""
    shutil.copy(ESTUARY, tmp_path / "ESTUARY.DAT")
    r = subprocess.run([program("RIVNET_EXE"), "-q", "ESTUARY.DAT"], cwd=tmp_path, capture_output=True)
    assert r.returncode == 0, r.stderr
    before = {f: (tmp_path / f).read_bytes() for f in os.listdir(tmp_path) if (tmp_path / f).is_file()}
    assert {"ESTUARY.OUT", "ESTUARY.DMP", "ESTUARY.BAL"} <= set(before)
    work = tmp_path / "py" / "c"
    work.mkdir(parents=True)
    sim = rivnet.Simulation(tmp_path / "ESTUARY.DAT", workdir=work, write_restart=False)
    sim.step(5)
    assert {"ESTUARY.OUT", "ESTUARY.DMP", "SCRATCH.TMP"} <= set(os.listdir(work))
    sim.run()
    assert "ESTUARY.BAL" in os.listdir(work)
    after = {f: (tmp_path / f).read_bytes() for f in os.listdir(tmp_path) if (tmp_path / f).is_file()}
    assert after == before
