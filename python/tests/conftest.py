"""Shared fixtures of the Python tests: the source tree, the programs built
beside the package, the example decks and small deck edits."""

import os
import shutil
import subprocess

import numpy as np
import pytest

SOURCE = os.environ.get("RIVNET_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(SOURCE, "examples")
ESTUARY = os.path.join(EXAMPLES, "estuary", "ESTUARY.DAT")


def program(var):
    path = os.environ.get(var)
    if not path or not os.path.exists(path):
        pytest.skip(f"{var} is not set (run the tests from CTest)")
    return path


def read_deck(path=ESTUARY):
    with open(path, "rb") as f:
        return f.read()


def edit_control(deck, ncyc=None, delt=None):
    """The deck with NCYC (columns 11-15) and/or DELT (16-20) of its
    program-control card (line 4) replaced."""
    lines = deck.split(b"\n")
    card = lines[3].decode()
    if ncyc is not None:
        card = card[:10] + f"{ncyc:5d}" + card[15:]
    if delt is not None:
        card = card[:15] + f"{delt:5.0f}" + card[20:]
    lines[3] = card.encode()
    return b"\n".join(lines)


def cli_final_state(deck_path, cwd):
    """Runs the deck through the command line's own path; returns the exit
    status and the final heads, volumes, velocities and flows (float32)."""
    out = os.path.join(cwd, "final.bin")
    rc = subprocess.run([program("RIVNET_FINAL_STATE"), deck_path, out], cwd=cwd).returncode
    raw = open(out, "rb").read()
    nj, nc = np.frombuffer(raw[:8], dtype=np.int32)
    v = np.frombuffer(raw[8:], dtype=np.float32)
    return rc, {"head": v[:nj], "volume": v[nj:2 * nj], "velocity": v[2 * nj:2 * nj + nc],
                "flow": v[2 * nj + nc:]}


@pytest.fixture
def estuary(tmp_path):
    """A copy of the estuary deck in a fresh folder."""
    shutil.copy(ESTUARY, tmp_path / "ESTUARY.DAT")
    return tmp_path / "ESTUARY.DAT"


def same_bits(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.shape == b.shape and a.dtype == b.dtype and a.tobytes() == b.tobytes()
