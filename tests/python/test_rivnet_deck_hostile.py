"""rivnet-deck given hostile input: every fault is one line naming the TOML
file, its line and the key, with status 2, and no deck is written; text in
and out is UTF-8; the output replaces a planted link instead of writing
through it; a network of 20,000 junctions builds in linear time."""

import os
import subprocess
import sys

import pytest

SRC = os.environ.get("RIVNET_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(SRC, "tools", "rivnet_deck.py")
sys.path.insert(0, os.path.join(SRC, "tools"))

from rivdeck.build import build  # noqa: E402
from rivdeck.tomlio import from_document  # noqa: E402

SMALL = """title = ["SMALL", "THREE JUNCTIONS"]

[run]
cycles = 10
step = 60
start = [1, 0, 0]
end = [1, 1, 0]

[network]
junctions = [
  { head = 0.5 },
  { head = 0.5 },
  { head = 0.5 },
]
channels = [
  { ends = [1, 2], length = 1000, width = 50, depth = 3, manning = 0.03 },
  { ends = [2, 3], length = 1000, width = 50, depth = 3, manning = 0.03 },
]

[flows]
constant = [[3, -5.0]]

[[boundaries]]
type = "harmonic"
period = 12.42
coefficients = [0.5, 0.8, 0, 0, 0, 0, 0]
"""


def tool(*args, cwd):
    return subprocess.run([sys.executable, TOOL, *args], capture_output=True, cwd=cwd)


def edit(old, new):
    assert old in SMALL, old
    return SMALL.replace(old, new, 1)


# (TOML text, the line and key the message names, words of the message)
CASES = [
    (edit("width = 50, depth = 3, manning = 0.03 },\n  { ends = [2, 3]", "widht = 50, depth = 3, manning = 0.03 },\n  { ends = [2, 3]"),
     "line 16: network.channels[1].widht", "unknown key 'widht'"),
    (edit("length = 1000, width = 50, depth = 3, manning = 0.03 },\n]", 'length = "abc", width = 50, depth = 3, manning = 0.03 },\n]'),
     "line 17: network.channels[2].length", "must be a number, not 'abc'"),
    (edit("depth = 3, manning = 0.03 },\n]", "depth = nan, manning = 0.03 },\n]"),
     "line 17: network.channels[2].depth", "finite"),
    (edit("{ head = 0.5 },\n]", "{ head = inf },\n]"), "line 13: network.junctions[3].head", "finite"),
    (edit("cycles = 10", "cycles = inf"), "line 4: run.cycles", "finite"),
    (edit("cycles = 10", "cycles = -5"), "line 4: run.cycles", "is -5; it must be 0 or more"),
    (edit("cycles = 10", "cycles = 2.5"), "line 4: run.cycles", "whole number"),
    (edit("step = 60", "step = -60"), "line 5: run.step", "must be above 0"),
    (edit("step = 60", "step = nan"), "line 5: run.step", "finite"),
    (edit('title = ["SMALL", "THREE JUNCTIONS"]', "title = [[]]"), "line 1: title[1]", "must be text"),
    (edit('"SMALL"', '"SMALL\\nX"'), "line 1: title[1]", "control character 0x0a"),
    (edit('"SMALL"', '"SM\\u001bALL"'), "line 1: title[1]", "control character 0x1b"),
    (edit('"SMALL"', '"SMALL \u042f"'), "line 1: title[1]", "U+042F"),
    (edit('"SMALL"', '"' + "S" * 81 + '"'), "line 1: title[1]", "81 characters long"),
    (edit("{ ends = [2, 3],", "{ ends = [2],"), "line 17: network.channels[2].ends", "must hold 2 values"),
    (edit("{ ends = [2, 3],", "{"), "line 17: network.channels[2].ends", "is missing"),
    (edit("ends = [2, 3]", "ends = [2, 99999]"), "line 17: network.channels[2].ends[2]", "names junction 99999; the network has 3"),
    (edit("ends = [2, 3]", "ends = [2, -5]"), "line 17: network.channels[2].ends[2]", "it must be 1 or more"),
    (edit("constant = [[3, -5.0]]", "constant = [[4, -5.0]]"), "line 21: flows.constant[1].junction", "names junction 4"),
    (edit("constant = [[3, -5.0]]", "constant = [[3]]"), "line 21: flows.constant[1]", "[junction, flow]"),
    (edit("0.5, 0.8, 0, 0", "0.5, 0.8, 0"), "line 26: boundaries[1].coefficients", "must hold 7 values"),
    (edit('type = "harmonic"', 'type = "harmonc"'), "line 24: boundaries[1].type", "must be \"harmonic\""),
    (edit("end = [1, 1, 0]", 'end = "tomorrow"'), "line 7: run.end", "must be a list"),
    (edit("[run]", "[run]\njunctions = 3"), "line 4: run.junctions", "unknown key 'junctions'"),
    (edit("[flows]\nconstant = [[3, -5.0]]", "flows = 5"), "line 20: network.flows", "unknown key 'flows'"),
    (edit("[run]", "output = 5\n[run]"), "line 3: output", "must be a table"),
    (edit("cycles = 10", "cycles = [10"), "net.toml, line 5: ", "Unclosed array"),
    (edit('junctions = [\n  { head = 0.5 },\n  { head = 0.5 },\n  { head = 0.5 },\n]', 'junctions = "/dev/zero"'),
     "net.toml: network.junctions", "/dev/zero is not a regular file"),
]


@pytest.mark.parametrize("text,place,words", CASES, ids=[f"{c[1]}:{c[2][:20]}" for c in CASES])
def test_every_fault_is_one_line_with_file_line_and_key(tmp_path, text, place, words):
    (tmp_path / "net.toml").write_text(text, encoding="utf-8")
    (tmp_path / "OUT.DAT").write_bytes(b"PREVIOUS\r\n")
    r = tool("build", "net.toml", "-o", "OUT.DAT", cwd=tmp_path)
    err = r.stderr.decode("utf-8", errors="replace")
    assert r.returncode == 2, err
    assert err.count("\n") == 1 and err.startswith("rivnet-deck: net.toml"), err
    assert place in err and words in err, err
    assert "net.toml: net.toml" not in err
    assert (tmp_path / "OUT.DAT").read_bytes() == b"PREVIOUS\r\n"
    assert sorted(os.listdir(tmp_path)) == ["OUT.DAT", "net.toml"]


def test_the_small_network_builds_and_runs_through_check(tmp_path):
    (tmp_path / "net.toml").write_text(SMALL)
    r = tool("build", "net.toml", "-o", "OUT.DAT", cwd=tmp_path)
    assert r.returncode == 0, r.stderr


@pytest.mark.parametrize("encode,ok", [
    (lambda t: t.encode("utf-8"), True),
    (lambda t: b"\xef\xbb\xbf" + t.encode("utf-8"), True),
    (lambda t: t.encode("latin-1"), False),
])
def test_toml_is_utf8_with_or_without_a_byte_order_mark(tmp_path, encode, ok):
    text = edit('"SMALL"', '"SMÅLL ÉTÉ"')
    (tmp_path / "net.toml").write_bytes(encode(text))
    r = tool("build", "net.toml", "-o", "OUT.DAT", cwd=tmp_path)
    if ok:
        assert r.returncode == 0, r.stderr
        assert (tmp_path / "OUT.DAT").read_bytes().startswith("SMÅLL ÉTÉ\r\n".encode("latin-1"))
    else:
        assert r.returncode == 2
        assert r.stderr.decode() == "rivnet-deck: net.toml, line 1: not UTF-8 text (byte 0xc5); save the file as UTF-8\n"


def test_to_toml_writes_utf8_that_builds_the_same_deck(tmp_path):
    (tmp_path / "net.toml").write_text(edit('"SMALL"', '"SMÅLL ÉTÉ ±5 °C"'), encoding="utf-8")
    assert tool("build", "net.toml", "-o", "A.DAT", cwd=tmp_path).returncode == 0
    for args in (["-o", "back.toml"], []):
        r = tool("to-toml", "A.DAT", *args, cwd=tmp_path)
        assert r.returncode == 0, r.stderr
        data = (tmp_path / "back.toml").read_bytes() if args else r.stdout
        assert 'title = ["SMÅLL ÉTÉ ±5 °C"'.encode("utf-8") in data
    assert tool("build", "back.toml", "-o", "B.DAT", cwd=tmp_path).returncode == 0
    assert (tmp_path / "B.DAT").read_bytes() == (tmp_path / "A.DAT").read_bytes()


def test_the_output_replaces_a_planted_link_and_takes_the_umask(tmp_path):
    (tmp_path / "net.toml").write_text(SMALL)
    (tmp_path / "precious.txt").write_text("keep")
    os.symlink("precious.txt", tmp_path / "OUT.DAT")
    pid_named = tmp_path / f"OUT.DAT.tmp{os.getpid()}"
    os.symlink("precious.txt", pid_named)
    old = os.umask(0o027)
    try:
        r = tool("build", "net.toml", "-o", "OUT.DAT", cwd=tmp_path)
    finally:
        os.umask(old)
    assert r.returncode == 0, r.stderr
    assert (tmp_path / "precious.txt").read_text() == "keep"
    assert not os.path.islink(tmp_path / "OUT.DAT") and (tmp_path / "OUT.DAT").read_bytes().startswith(b"SMALL\r\n")
    assert os.stat(tmp_path / "OUT.DAT").st_mode & 0o777 == 0o640
    assert sorted(os.listdir(tmp_path)) == sorted(["net.toml", "precious.txt", "OUT.DAT", pid_named.name])
    # A folder or a device in the output's place is refused, not replaced.
    (tmp_path / "DIR.DAT").mkdir()
    r = tool("build", "net.toml", "-o", "DIR.DAT", cwd=tmp_path)
    assert r.returncode == 2 and r.stderr.decode() == "rivnet-deck: DIR.DAT: is a folder\n"


def line_network(n):
    """A chain of n junctions and n - 1 channels, as tomlio's model."""
    doc = {"title": ["CHAIN", ""], "run": {"cycles": 1, "step": 10, "start": [1, 0, 0]},
           "network": {"junctions": [{"head": 0.0} for _ in range(n)],
                       "channels": [{"ends": [j, j + 1], "length": 100, "width": 10, "depth": 2, "manning": 0.03}
                                    for j in range(1, n)]}}
    return from_document(doc)


def test_a_network_of_20000_junctions_builds_with_its_derived_cards():
    """The junction cards derived from the channels (bench/deck_build.py
    measures that the cost grows linearly with the network)."""
    deck = build(line_network(20_000))
    junction_cards = deck[deck.index("JUNCTIONS: J, HEAD, SURFACE AREA, BASE ELEVATION, CHANNELS ENTERING") + 1:][:20_000]
    assert junction_cards[0] == "    1    0.0000      500.     0.000    1"
    assert junction_cards[9_999] == "10000    0.0000     1000.     0.000 999910000"
    assert junction_cards[19_999] == "20000    0.0000      500.     0.00019999"


@pytest.mark.parametrize("args,words", [
    (["build", "net.toml", "-o", "nodir/X.DAT"], "rivnet-deck: nodir/X.DAT: cannot be written (No such file or directory)\n"),
    (["to-toml", "/dev/zero"], "rivnet-deck: /dev/zero: not a regular file\n"),
    (["explain", "fifo"], "rivnet-deck: fifo: not a regular file\n"),
    (["build", "fifo", "-o", "X.DAT"], "rivnet-deck: fifo: is not a regular file\n"),
])
def test_files_that_are_not_regular_or_cannot_be_written_are_one_line(tmp_path, args, words):
    (tmp_path / "net.toml").write_text(SMALL)
    os.mkfifo(tmp_path / "fifo")   # no writer: reading it would wait for ever
    r = tool(*args, cwd=tmp_path)
    assert r.returncode == 2 and r.stderr.decode() == words, r.stderr
    assert sorted(os.listdir(tmp_path)) == ["fifo", "net.toml"]


CSV_NETWORK = """title = ["CSV"]
[run]
cycles = 10
step = 60
start = [1, 0, 0]
[network]
junctions = "junctions.csv"
channels = "channels.csv"
[flows]
constant = "constant.csv"
[wind]
entries = "wind.csv"
"""
CSV_FILES = {"junctions.csv": "head\n0.5\n0.5\n0.5\n",
             "channels.csv": "from,to,length,width,depth,manning\n1,2,1000,50,3,0.03\n2,3,1000,50,3,0.03\n",
             "constant.csv": "junction,flow\n3,-5\n",
             "wind.csv": "day,hour,minute,speed,direction\n1,0,0,5,90\n"}


@pytest.mark.parametrize("name,text,words", [
    ("channels.csv", "from,to,length,width,depth,manning\n1,2,1000,50,3,0.03\n2,99,1000,50,3,0.03\n",
     "channels.csv, line 3: network.channels[2].ends[2]: names junction 99; the network has 3"),
    ("channels.csv", "from,to,length,width,depth,manning\n1,2,1000,50,3,0.03\n2,3,nan,50,3,0.03\n",
     "channels.csv, line 3: network.channels[2].length: must be a finite number, not nan"),
    ("junctions.csv", "head\n0.5\ninf\n0.5\n", "junctions.csv, line 3: network.junctions[2].head: must be a finite"),
    ("constant.csv", "junction,flow\n3,-5\n7,-5\n", "constant.csv, line 3: flows.constant[2].junction: names junction 7"),
    ("wind.csv", "day,hour,minute,speed,direction\n1,0,0,5,90\n1,6,0,nan,90\n",
     "wind.csv, line 3: wind.entries[2][4]: must be a finite number, not nan"),
])
def test_a_fault_in_a_csv_table_names_its_file_and_line(tmp_path, name, text, words):
    (tmp_path / "net.toml").write_text(CSV_NETWORK)
    for n, t in dict(CSV_FILES, **{name: text}).items():
        (tmp_path / n).write_text(t)
    r = tool("build", "net.toml", "-o", "OUT.DAT", cwd=tmp_path)
    err = r.stderr.decode()
    assert r.returncode == 2 and err.count("\n") == 1 and words in err, err
    assert not (tmp_path / "OUT.DAT").exists()
    # The same tables without the fault build.
    (tmp_path / name).write_text(CSV_FILES[name])
    assert tool("build", "net.toml", "-o", "OUT.DAT", cwd=tmp_path).returncode == 0


def load_tool():
    import importlib.util
    spec = importlib.util.spec_from_file_location("rivnet_deck_tool", TOOL)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def test_mutated_networks_give_a_deck_or_one_line(tmp_path):
    """600 seeded mutants of the small network (values replaced by nan, inf,
    text, tables, lists, huge or negative numbers; keys misspelt; lines
    dropped): each builds a deck (status 0) or is refused in one line
    (status 2), never a traceback."""
    import contextlib
    import io
    import random
    deck = load_tool()
    tokens = ["nan", "inf", "-inf", "-1", "0", "99999", '"x"', "[]", "{}", "[1]", "1e400", "true", "2.5",
              '"\\u0007"', "[[1, 2]]", "{ a = 1 }", '"/dev/zero"']
    rnd = random.Random(24)
    outcomes = {0: 0, 2: 0}
    for _ in range(600):
        lines = SMALL.split("\n")
        for _ in range(rnd.randint(1, 3)):
            i = rnd.randrange(len(lines))
            if "=" in lines[i] and rnd.random() < 0.7:
                parts = lines[i].split("=")
                j = rnd.randrange(1, len(parts))
                cut = min([p for p in (parts[j].find(","), parts[j].find("}")) if p >= 0] or [len(parts[j])])
                parts[j] = " " + rnd.choice(tokens) + parts[j][cut:]
                lines[i] = "=".join(parts)
            elif rnd.random() < 0.5:
                lines[i] = lines[i].replace(rnd.choice(["width", "ends", "length", "cycles", "type", "head"]), "wdth")
            else:
                del lines[i]
        (tmp_path / "net.toml").write_text("\n".join(lines))
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            rc = deck.main(["build", str(tmp_path / "net.toml"), "-o", str(tmp_path / "O.DAT")])
        assert rc in (0, 2) and err.getvalue().count("\n") == (rc == 2), ("\n".join(lines), err.getvalue())
        outcomes[rc] += 1
    assert outcomes[0] > 50 and outcomes[2] > 300, outcomes
