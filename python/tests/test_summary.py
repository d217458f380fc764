"""rivnet.read_summary on both forms of the summary file, as the runs
write them."""

import subprocess

import numpy as np
import pytest

import rivnet
from conftest import ESTUARY, program


@pytest.fixture(scope="module")
def text_and_binary(tmp_path_factory):
    d = tmp_path_factory.mktemp("summary")
    sim = rivnet.Simulation(ESTUARY, workdir=d, out_dir=d)
    sim.run()
    text = d / "SUMRY2.OUT"
    binary = d / "SUMRY2.BIN"
    subprocess.run([program("RIVNET_SUMMARY_EXE"), "--to-binary", str(text), str(binary)], check=True)
    return sim, text, binary


def test_both_forms_read_to_the_same_arrays(text_and_binary):
    sim, text, binary = text_and_binary
    t, b = rivnet.read_summary(text), rivnet.read_summary(binary)
    assert not t.binary and b.binary
    assert (t.header["SUMRY"], b.header["SUMRY"]) == (2, 1)   # the form is the one thing that differs
    assert dict(t.header, SUMRY=1) == b.header and t.header["NJ"] == 40 and t.header["NODYN"] == 40
    assert t.VOL.shape == (120, 40) and t.QAVG.shape == (120, 44) and t.VOL.dtype == np.float32
    assert t.cycle.tolist() == list(range(0, 4800, 40))
    for name in ("CLEN", "WIDTH", "ROUGH", "JEND", "SURF", "JCHAN", "JCF", "QCF", "cycle",
                 "VOL", "QJAVG", "SEGFLO", "SEGDEP", "SEGVEL", "QAVG"):
        assert np.array_equal(getattr(t, name), getattr(b, name)), name
    assert np.array_equal(t.JEND, sim.channel_ends)
    assert np.array_equal(t.CLEN, sim.lengths) and np.array_equal(t.SURF, sim.surface_areas)
    assert t.variable_flows[0]["JVF"] == 31 and len(t.variable_flows[0]["QVF"]) == 6


def test_a_damaged_file_names_the_place(text_and_binary, tmp_path):
    _, text, binary = text_and_binary
    lines = text.read_bytes().split(b"\r\n")
    lines[1] = lines[1][:5] + b"X" + lines[1][6:]
    (tmp_path / "BAD.OUT").write_bytes(b"\r\n".join(lines))
    with pytest.raises(rivnet.FormatError, match=r"line 2, columns 2-21 \(H2 \(channels\), CLEN\)"):
        rivnet.read_summary(tmp_path / "BAD.OUT")
    (tmp_path / "CUT.BIN").write_bytes(binary.read_bytes()[:-10])
    with pytest.raises(rivnet.FormatError, match="B3"):
        rivnet.read_summary(tmp_path / "CUT.BIN")
    with pytest.raises(rivnet.FormatError, match="cannot be opened"):
        rivnet.read_summary(tmp_path / "NONE.OUT")


def test_a_refusal_says_what_rivnet_summary_says(text_and_binary, tmp_path):
    """One reader: for every damaged file, rivnet.read_summary's
    FormatError is the one line rivnet-summary writes for it."""
    _, text, binary = text_and_binary
    t, b = text.read_bytes(), binary.read_bytes()
    lines = t.split(b"\r\n")
    damaged = {
        "LETTER.OUT": b"\r\n".join(lines[:1] + [lines[1][:5] + b"X" + lines[1][6:]] + lines[2:]),
        "SHORT.OUT": b"\r\n".join(lines[:3] + [lines[3][:-1]] + lines[4:]),
        "NOEND.OUT": t[:-2],
        "HALF.OUT": b"\r\n".join(lines[:len(lines) // 2]) + b"\r\n",
        "CUT.BIN": b[:-10],
        "LENGTH.BIN": b[:4] + b"\x07" + b[5:],
        "EMPTY.OUT": b"",
    }
    for name, data in damaged.items():
        (tmp_path / name).write_bytes(data)
    (tmp_path / "ADIR").mkdir()
    for name in [*damaged, "ADIR", "NONE.OUT"]:
        path = str(tmp_path / name)
        cli = subprocess.run([program("RIVNET_SUMMARY_EXE"), path], capture_output=True, text=True)
        assert cli.returncode == 1 and cli.stderr.startswith("rivnet-summary: " + path), (name, cli.stderr)
        with pytest.raises(rivnet.FormatError) as e:
            rivnet.read_summary(path)
        assert isinstance(e.value, ValueError)
        assert "rivnet-summary: " + str(e.value) + "\n" == cli.stderr, name
