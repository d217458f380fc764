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
