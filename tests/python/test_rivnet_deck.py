"""rivnet-deck as a user meets it: the estuary's TOML builds its deck byte
for byte, every example deck goes to TOML and back unchanged, explain names
every field, CSV tables build a deck the program runs, bad input is refused
without leaving a file, and the small deck of docs/deck-format.md runs as the
document says (with `rivnet check` finding nothing wrong with it).
"""

import glob
import json
import math
import os
import re
import shutil
import subprocess
import sys

import pytest

SRC = os.environ.get("RIVNET_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXE = os.environ.get("RIVNET_EXE", os.path.join(SRC, "build", "rivnet"))
TOOL = os.path.join(SRC, "tools", "rivnet_deck.py")
EXAMPLES = sorted(glob.glob(os.path.join(SRC, "examples", "*", "*.DAT")))


def tool(*args, cwd=None):
    return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True, cwd=cwd)


def rivnet(*args, cwd):
    return subprocess.run([EXE, *args], capture_output=True, text=True, cwd=cwd)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def test_estuary_toml_builds_the_estuary_deck(tmp_path):
    out = tmp_path / "ESTUARY.DAT"
    r = tool("build", os.path.join(SRC, "examples", "estuary", "estuary.toml"), "-o", str(out))
    assert r.returncode == 0, r.stderr
    assert read_bytes(out) == read_bytes(os.path.join(SRC, "examples", "estuary", "ESTUARY.DAT"))


@pytest.mark.parametrize("deck", EXAMPLES, ids=[os.path.basename(d) for d in EXAMPLES])
def test_every_example_deck_round_trips_through_toml(tmp_path, deck):
    toml = tmp_path / "net.toml"
    r = tool("to-toml", deck, "-o", str(toml))
    assert r.returncode == 0 and r.stderr == "", r.stderr
    r = tool("build", str(toml), "-o", str(tmp_path / "again.dat"))
    assert r.returncode == 0, r.stderr
    assert read_bytes(tmp_path / "again.dat") == read_bytes(deck)


@pytest.mark.parametrize("deck", EXAMPLES, ids=[os.path.basename(d) for d in EXAMPLES])
def test_explain_names_every_card(deck):
    r = tool("explain", deck)
    assert r.returncode == 0, r.stderr
    text = r.stdout
    with open(deck, "rb") as f:
        n = len(f.read().decode("latin-1").split("\r\n")) - 1
    # Every line of the deck is accounted for, in order.
    lines = [int(m) for m in re.findall(r"^line +(\d+)", text, re.M)]
    assert lines == list(range(1, n + 1))
    assert "program control" in text and "DELT" in text and "hydraulic time step, s" in text
    if "RUN2" not in deck:
        assert re.search(r"46-55  ROUGH +0\.0\d+ +Manning's n", text)


def test_explain_decodes_the_program_control_card():
    r = tool("explain", os.path.join(SRC, "examples", "estuary", "ESTUARY.DAT"))
    assert "end: day 6 00:00 = hour 120.00 from day 1 00:00" in r.stdout
    assert "NCYC wins over the ending time: 4800 cycles of 90 s = 120.00 hours" in r.stdout
    assert "SUMRY 2: text summary file SUMRY2.OUT" in r.stdout


NETWORK = """
title = ["CSV NETWORK", "TABLES FROM CSV FILES"]
[run]
cycles = 60
step = 60
start = [1, 0, 0]
end = [1, 1, 0]
[output]
print_start = 0.5
print_interval = 0.5
print_list = [1, 3]
[summary]
option = 2
start = [1, 0, 0]
period = 0.5
nodyn = 10
nskip = 2
[network]
junctions = "junctions.csv"
channels = "channels.csv"
[flows]
constant = "constant.csv"
variable = "variable.csv"
[[boundaries]]
type = "table"
entries = "tide.csv"
[wind]
entries = "wind.csv"
"""

CSV = {
    "junctions.csv": "head,base\n0.2,\n0.2,\n0.2,\n",
    "channels.csv": "from,to,length,width,depth,direction,manning\n1,2,1500,60,3,0,0.03\n2,3,1500,50,2.5,45,0.03\n",
    "constant.csv": "junction,flow\n3,-5\n",
    "variable.csv": "junction,day,hour,minute,flow\n2,1,0,0,0\n2,1,12,0,-3\n2,2,0,0,0\n",
    "tide.csv": "day,hour,minute,head\n1,0,0,0.2\n1,6,13,0.8\n1,12,25,-0.4\n",
    "wind.csv": "day,hour,minute,speed,direction\n1,0,0,5,90\n",
}


def test_csv_tables_build_a_deck_that_runs(tmp_path):
    (tmp_path / "net.toml").write_text(NETWORK)
    for name, text in CSV.items():
        (tmp_path / name).write_text(text)
    r = tool("build", "net.toml", "-o", "CSV.DAT", cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    deck = (tmp_path / "CSV.DAT").read_bytes().decode().split("\r\n")
    # Channels entering and surface areas derived from the channels.
    assert deck[11] == "    2    0.2000    82500.     0.000    1    2"
    check = rivnet("check", "--json", "CSV.DAT", cwd=tmp_path)
    doc = json.loads(check.stdout)
    assert check.returncode == 0 and doc["ok"] and doc["refusals"] == 0, check.stdout
    run = rivnet("-q", "CSV.DAT", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert "END OF    60 CYCLE SIMULATION" in (tmp_path / "CSV.OUT").read_text()


@pytest.mark.parametrize("change,words", [
    (lambda t: t.replace('channels = "channels.csv"', 'channels = "missing.csv"'), "cannot read"),
    (lambda t: t.replace("[run]", "[runn]"), "unknown table or key runn"),
    (lambda t: t.replace("step = 60", "step = 123456"), "does not fit an F5 field"),
    (lambda t: t.replace("cycles = 60", "cycles = [60"), "net.toml"),
])
def test_bad_input_is_refused_and_leaves_no_deck(tmp_path, change, words):
    (tmp_path / "net.toml").write_text(change(NETWORK))
    for name, text in CSV.items():
        (tmp_path / name).write_text(text)
    (tmp_path / "OLD.DAT").write_bytes(b"PREVIOUS\r\n")
    r = tool("build", "net.toml", "-o", "OLD.DAT", cwd=tmp_path)
    assert r.returncode == 2
    assert words in r.stderr, r.stderr
    assert "net.toml: net.toml" not in r.stderr, r.stderr   # the file is named once
    assert (tmp_path / "OLD.DAT").read_bytes() == b"PREVIOUS\r\n"
    assert sorted(os.listdir(tmp_path)) == sorted(["net.toml", "OLD.DAT", *CSV])


def test_explain_of_a_bad_field_names_line_and_columns(tmp_path):
    deck = (read_bytes(os.path.join(SRC, "examples", "tide-table", "TIDETAB.DAT")).decode("latin-1")
            .replace("    0.0250    0.0000    5    6", "    0.0x50    0.0000    5    6"))
    (tmp_path / "BAD.DAT").write_bytes(deck.encode("latin-1"))
    r = tool("explain", "BAD.DAT", cwd=tmp_path)
    assert r.returncode == 2
    assert "BAD.DAT, line 28, columns 46-55: ROUGH (Manning's n): '    0.0x50' is not a number" in r.stderr


def test_command_line():
    assert tool("--help").returncode == 0
    assert "docs/deck-format.md" in tool("--help").stdout
    assert tool().returncode == 64
    assert tool("frobnicate").returncode == 64


def walkthrough_deck():
    """The small deck of docs/deck-format.md, as its lines."""
    with open(os.path.join(SRC, "docs", "deck-format.md"), encoding="utf-8") as f:
        doc = f.read()
    m = re.search(r"<!-- walkthrough-deck -->\n```\n(.*?)```", doc, re.S)
    assert m, "the walk-through deck is missing from docs/deck-format.md"
    return m.group(1).splitlines()


def test_the_documented_deck_runs_as_described(tmp_path):
    lines = walkthrough_deck()
    assert len(lines) == 28
    (tmp_path / "SMALL.DAT").write_bytes("".join(l + "\r\n" for l in lines).encode())
    check = rivnet("check", "SMALL.DAT", cwd=tmp_path)
    assert check.returncode == 0, check.stdout
    assert "0 problems that stop the run, 0 warnings" in check.stdout
    assert "the largest is 0.38 (channel 1)" in check.stdout
    run = rivnet("-q", "SMALL.DAT", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    listing = (tmp_path / "SMALL.OUT").read_text()
    assert "END OF   120 CYCLE SIMULATION" in listing
    pages = re.findall(r"HYDRAULIC CONDITIONS AT CYCLE +(\d+) +TIME = +([\d.]+) HOURS", listing)
    assert [int(c) for c, _ in pages] == [30, 60, 90, 120]
    # Junction 1 follows the tide of the boundary card: 0.5 + 0.8 sin(W t).
    heads = re.findall(r"^ {14}1 {9}(-?\d+\.\d+)", listing, re.M)
    assert len(heads) == 4
    for (_, hours), head in zip(pages, heads):
        expect = 0.5 + 0.8 * math.sin(6.2832 / 12.42 * float(hours))
        assert abs(float(head) - expect) < 0.0015
    assert (tmp_path / "RESTART.OUT").exists()
    # The deck is what rivnet-deck writes for its TOML.
    toml = tool("to-toml", "SMALL.DAT", "-o", "small.toml", cwd=tmp_path)
    assert toml.returncode == 0 and toml.stderr == "", toml.stderr
    assert tool("build", "small.toml", "-o", "AGAIN.DAT", cwd=tmp_path).returncode == 0
    assert (tmp_path / "AGAIN.DAT").read_bytes() == (tmp_path / "SMALL.DAT").read_bytes()


def test_check_json_is_valid_for_a_deck_with_latin1_bytes(tmp_path):
    """A deck whose title and a bad field hold byte 0xE9: `rivnet check
    --json` still writes JSON that json.loads reads, with the byte as the
    Latin-1 character it is."""
    deck = open(os.path.join(SRC, "examples", "estuary", "ESTUARY.DAT"), "rb").read().split(b"\r\n")
    deck[0] = b"ESTUARY \xe9T\xc9 " + deck[0][12:]
    deck[3] = deck[3][:15] + b" 9\xe90" + deck[3][20:]   # DELT: not a number
    (tmp_path / "LATIN.DAT").write_bytes(b"\r\n".join(deck))
    check = subprocess.run([EXE, "check", "--json", "LATIN.DAT"], capture_output=True, cwd=tmp_path)
    assert check.returncode != 0
    assert all(b < 0x80 for b in check.stdout), "the JSON is plain ASCII"
    doc = json.loads(check.stdout)
    assert doc["refusals"] >= 1
    delt = next(f for f in doc["findings"] if f["code"] == "not-a-number")
    assert delt["line"] == 4 and delt["columns"] == [16, 20] and "DELT" in delt["field"]
    # The field is quoted in the run's own words: the byte as \xe9.
    assert '" 9\\xe90 " is not a number' in delt["text"], delt["text"]
    run = subprocess.run([EXE, "-q", "LATIN.DAT"], capture_output=True, cwd=tmp_path)
    assert run.returncode == 2
    assert b'" 9\\xe90 " is not a number' in run.stderr, run.stderr
    text = subprocess.run([EXE, "check", "LATIN.DAT"], capture_output=True, cwd=tmp_path)
    assert b'" 9\\xe90 " is not a number' in text.stdout, text.stdout
