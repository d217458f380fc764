"""rivnet-summary --to-netcdf refuses a summary whose network or times make
no valid NetCDF file (channel ends that name no junction, a time step that
is not a number of seconds above 0, a starting time no deck can give), with
one line naming the file, the line and the field, and writes nothing."""

import os
import shutil
import subprocess

import pytest

SRC = os.environ.get("RIVNET_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXE = os.environ.get("RIVNET_EXE", "")
TOOL = os.path.join(os.path.dirname(EXE), "tools", "rivnet-summary")

pytestmark = pytest.mark.skipif(not (EXE and os.path.exists(TOOL) and os.environ.get("RIVNET_HAVE_NETCDF") in
                                     ("1", "ON", "TRUE")),
                                reason="needs RIVNET_EXE and a build with the NetCDF output")


@pytest.fixture(scope="module")
def summary(tmp_path_factory):
    d = tmp_path_factory.mktemp("summary")
    shutil.copy(os.path.join(SRC, "examples", "estuary", "ESTUARY.DAT"), d)
    subprocess.run([EXE, "-q", "ESTUARY.DAT"], cwd=d, check=True)
    return (d / "SUMRY2.OUT").read_bytes().split(b"\r\n")


def put(lines, line, col, width, text):
    """The lines with `text` right-justified in columns col..col+width-1 of line `line` (1-based)."""
    out = list(lines)
    rec = out[line - 1].decode()
    out[line - 1] = (rec[:col - 1] + text.rjust(width) + rec[col - 1 + width:]).encode()
    return out


CASES = [
    ((2, 68, 5, "99999"), "line 2 (record H2 of channel 1): JEND(N,2) is 99999; the network's junctions are 1 to 40"),
    ((3, 63, 5, "-5"), "line 3 (record H2 of channel 2): JEND(N,1) is -5; the network's junctions are 1 to 40"),
    ((2, 63, 5, "0"), "JEND(N,1) is 0"),
    ((1, 16, 10, "nan"), "line 1 (record H1): DELT is nan; the time of every record needs a time step of seconds above 0"),
    ((1, 16, 10, "-90.0"), "DELT is -90;"),
    ((1, 16, 10, "0."), "DELT is 0;"),
    ((1, 56, 10, "9.9E30"), "line 1 (record H1): TZERO is 9.9e+30 s; a starting time lies within 99999 days of day 1 00:00"),
]


@pytest.mark.parametrize("edit,words", CASES, ids=[c[1][:40] for c in CASES])
def test_a_summary_that_makes_no_valid_netcdf_is_refused(tmp_path, summary, edit, words):
    (tmp_path / "S.OUT").write_bytes(b"\r\n".join(put(summary, *edit)))
    r = subprocess.run([TOOL, "--to-netcdf", "S.OUT", "s.nc"], cwd=tmp_path, capture_output=True, text=True)
    assert r.returncode == 1, r.stderr
    assert r.stderr.startswith("rivnet-summary: S.OUT, ") and r.stderr.count("\n") == 1, r.stderr
    assert words in r.stderr, r.stderr
    assert sorted(os.listdir(tmp_path)) == ["S.OUT"]
    # The summary itself still reads: only the conversion needs these values.
    assert subprocess.run([TOOL, "S.OUT"], cwd=tmp_path, capture_output=True).returncode == 0


def test_the_unedited_summary_converts(tmp_path, summary):
    (tmp_path / "S.OUT").write_bytes(b"\r\n".join(summary))
    r = subprocess.run([TOOL, "--to-netcdf", "S.OUT", "s.nc"], cwd=tmp_path, capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
