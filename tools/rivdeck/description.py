"""The cards of a deck as one description: records/cards.tsv, which the
program's own card readers and its deck check compile in. For every card
its layout and entries, for every field its columns, descriptor, units,
limits, the builder's key and default, and its names.

The file is found beside this package when installed, and in the source
tree's records/ when run from there.
"""

import os
import re

__all__ = ["Card", "Field", "card", "cards", "path"]


def path():
    here = os.path.dirname(os.path.realpath(__file__))
    for p in (os.path.join(here, "cards.tsv"), os.path.join(here, "..", "..", "records", "cards.tsv")):
        if os.path.isfile(p):
            return os.path.normpath(p)
    raise FileNotFoundError(f"cards.tsv, the description of the deck's cards, is neither in {here} "
                            f"nor in the source tree's records/")


_DESC = re.compile(r"([IF])(\d+)(?:\.(\d+))?\Z")
_KEY = re.compile(r"(?:(\w+))?(?:\[(\d*)\])?\Z")


class Field:
    def __init__(self, cols, where):
        (self.card, self.name, first, desc, count, self.units, self.limits, self.write, self.key,
         default, self.label, self.meaning) = cols
        m = _DESC.match(desc)
        if not m:
            raise ValueError(f"{where}: descriptor {desc!r} is not Iw or Fw.d")
        self.kind, self.width, self.decimals = m.group(1), int(m.group(2)), int(m.group(3) or 0)
        self.first, self.count = int(first), int(count)
        # "blank": an optional field, left blank when the model leaves it out.
        self.optional = default == "blank"
        self.default = None if default in ("-", "blank") else (float(default) if "." in default else int(default))
        km = _KEY.match(self.key) if self.key != "-" else None
        if self.key != "-" and not km:
            raise ValueError(f"{where}: key {self.key!r} is not name, name[i], name[] or [i]")
        # The model's key: (name or None, index or None, whether a list over COUNT fields).
        self.table_key = km.group(1) if km else None
        self.index = int(km.group(2)) if km and km.group(2) else None
        self.spread = bool(km) and km.group(2) == "" and "[" in self.key

    @property
    def low(self):
        """The least value a model may give (limits >=N), or None."""
        if not self.limits.startswith(">="):
            return None
        n = self.limits[2:]
        return float(n) if "." in n else int(n)

    @property
    def positive(self):
        return self.limits == ">0"

    @property
    def written_decimals(self):
        """Decimals the builder writes (None for a whole number in an I field
        or an F field written as one)."""
        return None if self.kind == "I" or self.write in ("i", "-") else int(self.write)

    def part(self, k, table):
        """Entry k of a `|`-separated table column (`label`, `meaning`) for
        side-by-side field k (0-based), with {k} as its slot number."""
        parts = table.split("|")
        return parts[min(k, len(parts) - 1)].replace("{k}", str(k + 1))

    def names(self):
        """The name of each side-by-side field: NAME, or NAME 1, NAME 2, ..."""
        return [self.name] if self.count == 1 else [f"{self.name} {k}" for k in range(1, self.count + 1)]

    def value(self, row):
        """The model's value(s) for this field from `row` (a table or an
        entry list), or None when the row does not give it."""
        if self.key == "-" or row is None:
            return None
        if self.table_key is None:                       # [i] of an entry
            return row[self.index] if isinstance(row, (list, tuple)) and self.index < len(row) else None
        if not isinstance(row, dict) or self.table_key not in row:
            return None
        v = row[self.table_key]
        if self.index is not None:
            return v[self.index] if isinstance(v, (list, tuple)) and self.index < len(v) else None
        return v


class Card:
    def __init__(self, cols, where):
        self.key, self.layout, per, entry, self.what = cols
        self.per_card, self.entry_columns = int(per), int(entry)
        self.fields = []

    def field(self, name):
        for f in self.fields:
            if f.name == name:
                return f
        raise KeyError(f"card {self.key} has no field {name}")


def _load(file):
    out = {}
    with open(file, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cols = line.split("\t")
            where = f"{file}, line {n}"
            if cols[0] == "card" and len(cols) == 6:
                c = Card(cols[1:], where)
                out[c.key] = c
            elif cols[0] == "field" and len(cols) == 13:
                fld = Field(cols[1:], where)
                if fld.card not in out:
                    raise ValueError(f"{where}: field of card {fld.card!r} before its card row")
                out[fld.card].fields.append(fld)
            else:
                raise ValueError(f"{where}: neither a card row (6 columns) nor a field row (13 columns)")
    return out


_CARDS = None


def cards():
    """Every card, by key, in the file's order."""
    global _CARDS
    if _CARDS is None:
        _CARDS = _load(path())
    return _CARDS


def card(key):
    return cards()[key]
