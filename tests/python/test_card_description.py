"""The run, `rivnet check` and the deck builder read one description of the
cards (records/cards.tsv). Shown the way a user meets it: the builder writes
a deck from a TOML network holding every kind of card; then, for every field
of every card in it, a deck with that one field made unreadable is refused
by the run, by the check and by the builder's own reader at the same line
and the same columns, each naming the field as the description does. A field
placed differently by any of the three, or read by one and skipped by
another, fails here; and after any bad field but a count that shapes the
deck, the check still reads on to its end.
"""

import json
import os
import subprocess
import sys

import pytest

SRC = os.environ.get("RIVNET_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXE = os.environ.get("RIVNET_EXE", os.path.join(SRC, "build", "rivnet"))
TOOL = os.path.join(SRC, "tools", "rivnet_deck.py")
sys.path.insert(0, os.path.join(SRC, "tools"))

from rivdeck import description as D  # noqa: E402
from rivdeck.grammar import DeckError, walk  # noqa: E402

NETWORK = """title = ["EVERY CARD OF A DECK", "THREE JUNCTIONS, TWO CHANNELS"]

[run]
cycles = 48
step = 300
start = [1, 0, 0]
end = [1, 4, 0]

[output]
print_start = 1
print_interval = 1
print_list = [1, 2, 3]

[summary]
option = 2
start = [1, 0, 0]
period = 1
nodyn = 4
nskip = 2

[network]
junctions = [{ head = 0.5 }, { head = 0.5 }, { head = 0.5 }]
channels = [
  { ends = [1, 2], length = 2000, width = 100, depth = 5, direction = 90, manning = 0.03 },
  { ends = [2, 3], length = 2000, width = 80, depth = 4, direction = 60, manning = 0.03, velocity = 0.1 },
]

[flows]
constant = [{ junction = 3, flow = -10 }]

[[flows.variable]]
junction = 3
points = [[1, 0, 0, -5], [1, 2, 0, -6], [2, 0, 0, -5]]

[wind]
entries = [[1, 0, 0, 5, 90], [2, 0, 0, 6, 80]]
"""

BOUNDARIES = {
    "harmonic": """
[[boundaries]]
type = "harmonic"
period = 12.42
origin = 0
coefficients = [0.5, 0.3, 0.05, 0, 0.1, 0, 0]
""",
    "fitted": """
[[boundaries]]
type = "fitted"
period = 12
iterations = 50
residual = 0.001
observations = [""" + ", ".join(f"[1, {h}, 0, {0.5 + 0.1 * (h % 5)}]" for h in range(13)) + """]
""",
    "table": """
[[boundaries]]
type = "table"
scale = 1
entries = [[1, 0, 0, 1.0], [1, 6, 0, 0.0], [1, 12, 0, 1.0]]
""",
}


# The counts that decide which cards follow: the check cannot go on
# without them.
SHAPING = {"NJ", "NC", "NJPRT", "NCF", "NVF", "NPVF", "NSEA", "ITIDE", "NDATA", "NWIND"}


def built(tmp_path, kind):
    toml = tmp_path / "net.toml"
    toml.write_text(NETWORK + BOUNDARIES[kind])
    deck = tmp_path / "DECK.DAT"
    r = subprocess.run([sys.executable, TOOL, "build", str(toml), "-o", str(deck)], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    return deck.read_bytes().decode("latin-1").split("\r\n")[:-1]


def spoiled(lines, card, field):
    """The deck with `field` of `card` holding a letter: not a number."""
    out = list(lines)
    rec = out[card.line - 1].ljust(field.col - 1 + field.width)
    out[card.line - 1] = rec[:field.col - 1] + "x".rjust(field.width) + rec[field.col - 1 + field.width:]
    return out


def write(path, lines):
    path.write_bytes("".join(ln + "\r\n" for ln in lines).encode("latin-1"))


@pytest.mark.parametrize("kind", sorted(BOUNDARIES))
def test_the_built_deck_runs_and_checks_clean(tmp_path, kind):
    write(tmp_path / "DECK.DAT", built(tmp_path, kind))
    r = subprocess.run([EXE, "check", "--json", "DECK.DAT"], capture_output=True, text=True, cwd=tmp_path)
    report = json.loads(r.stdout)
    assert report["refusals"] == 0 and report["complete"], r.stdout
    r = subprocess.run([EXE, "DECK.DAT"], capture_output=True, text=True, cwd=tmp_path)
    assert r.returncode == 0, r.stderr


@pytest.mark.parametrize("kind", sorted(BOUNDARIES))
def test_every_field_is_placed_alike_by_the_run_the_check_and_the_builder(tmp_path, kind):
    lines = built(tmp_path, kind)
    cards, _ = walk(lines)
    boundary_cards = ("boundary ", "harmonic", "fit period", "observations", "table entries")
    # The first deck tries every card; the others only their boundary's.
    tried = [c for c in cards if c.fields and (kind == "harmonic" or c.kind.startswith(boundary_cards))]
    seen = set()
    for card in tried:
        for f in card.fields:
            described, slot = f.described, f.slot
            seen.add((described.card, described.name))
            deck = spoiled(lines, card, f)
            write(tmp_path / "BAD.DAT", deck)
            where = f"line {card.line}, columns {f.col}-{f.col + f.width - 1}"
            desc = f"{described.kind}{described.width}" + (f".{described.decimals}" if described.kind == "F" else "")

            # The builder's reader.
            with pytest.raises(DeckError) as e:
                walk(deck)
            assert str(e.value).startswith(where + ":"), (card.kind, f.name, str(e.value))

            # The run.
            r = subprocess.run([EXE, "BAD.DAT"], capture_output=True, text=True, cwd=tmp_path)
            assert r.returncode != 0
            assert f"BAD.DAT, {where} ({desc}): " in r.stderr, (card.kind, f.name, r.stderr)

            # The check, which names the field by the description's label.
            r = subprocess.run([EXE, "check", "--json", "BAD.DAT"], capture_output=True, text=True, cwd=tmp_path)
            report = json.loads(r.stdout)
            found = [x for x in report["findings"] if x["code"] == "not-a-number"]
            # After a bad field the check goes on to the end of the deck,
            # unless the field is a count that decides which cards follow.
            if described.name not in SHAPING:
                assert report["complete"], (card.kind, f.name, report["stopped_because"])
            assert len(found) == 1, (card.kind, f.name, found)
            assert (found[0]["line"], found[0]["columns"]) == (card.line, [f.col, f.col + f.width - 1]), found
            assert described.part(slot, described.label) in found[0]["field"], (found[0], described.label)
    # Every field the description gives for these cards was tried.
    keys = {c.key for c in D.cards().values()}
    expect = {(fd.card, fd.name) for k in keys for fd in D.card(k).fields
              if kind == "harmonic" and k not in ("fit_period", "fit_obs", "table_entries")
              or k in {"harmonic": (), "fitted": ("boundary", "fit_period", "fit_obs"),
                       "table": ("boundary", "table_entries")}[kind]}
    assert expect <= seen, sorted(expect - seen)


# The section of docs/deck-format.md that shows each card.
SECTIONS = {"control": "Program-control card", "output": "Output-control card", "print_list": "Output-control card",
            "summary": "Summary card", "junction": "Junction cards", "channel": "Channel cards",
            "cf_count": "Constant flows", "constant_flow": "Constant flows", "vf_count": "Variable flows",
            "variable_flow": "Variable flows", "vf_points": "Variable flows", "wind_count": "Wind group",
            "wind_entries": "Wind group"}


def test_the_deck_format_document_shows_every_field_where_the_description_places_it():
    with open(os.path.join(SRC, "docs", "deck-format.md"), encoding="utf-8") as f:
        doc = f.read()
    sections = {}
    for part in doc.split("\n### ")[1:]:
        sections[part.split("\n", 1)[0]] = part
    missing = []
    for c in D.cards().values():
        title = SECTIONS.get(c.key, "Seaward boundary group")
        text = next(v for k, v in sections.items() if k.startswith(title))
        for f in c.fields:
            desc = f"{f.kind}{f.width}" + (f".{f.decimals}" if f.kind == "F" else "")

            def cols(k):
                a = f.first + k * f.width
                return f"{a}-{a + f.width - 1}" if f.width > 1 else f"{a}"
            rows = [f"| {cols(k)} | {desc} |" for k in range(f.count)]
            side_by_side = f"| {cols(0)}, ..., {cols(f.count - 1)} | {f.count} x {desc} |"
            # A table row with the columns and descriptor, or the columns in
            # the words of a card described in a sentence.
            if not (all(r in text for r in rows) or side_by_side in text or
                    (f.count == 1 and f"columns {cols(0)}" in " ".join(text.split()))):
                missing.append(f"{c.key} {f.name}: {rows[0]}")
    assert not missing, missing
