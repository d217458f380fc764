"""What a network model may hold, checked before a card is written: every
key known, every value of its type, finite and within what its card field
holds, every junction and channel named existing. A fault raises
ModelError with the key (a TOML path such as network.channels[3].width;
rows count from 1) so that the tool can name the file and line.
"""

import math

from . import description as D
from .build import ModelError
from .cards import FieldError, ffld, ifld

__all__ = ["validate", "line_of", "check_text"]


def _fail(path, message):
    raise ModelError(message, key=path)


def _key(path):
    out = ""
    for p in path:
        out += f"[{p + 1}]" if isinstance(p, int) else (("." if out else "") + p)
    return out


def check_text(path, s, limit=80):
    """A title or header: text of at most `limit` columns that a deck can
    hold: no line end or other control character, latin-1 only."""
    if not isinstance(s, str):
        _fail(path, f"must be text, not {_shown(s)}")
    if len(s) > limit:
        _fail(path, f"is {len(s)} characters long; a card holds {limit}")
    for ch in s:
        if ord(ch) < 0x20 or 0x7f <= ord(ch) <= 0x9f:
            _fail(path, f"holds the control character {ord(ch):#04x}; a card holds printable characters only")
        if ord(ch) > 0xff:
            _fail(path, f"holds {ch!r} (U+{ord(ch):04X}), which a deck (latin-1) cannot hold")


def _shown(v):
    if isinstance(v, str):
        return repr(v)
    if isinstance(v, (list, dict)):
        return "a list" if isinstance(v, list) else "a table"
    return str(v).lower() if isinstance(v, bool) else repr(v)


def _number(path, v, width, decimals=None, low=None, whole=False, positive=False):
    """A finite number that fits an I (decimals None) or F field."""
    if isinstance(v, bool) or not isinstance(v, (int, float)):
        _fail(path, f"must be a number, not {_shown(v)}")
    if isinstance(v, float) and not math.isfinite(v):
        _fail(path, f"must be a finite number, not {v}")
    if whole and not float(v).is_integer():
        _fail(path, f"must be a whole number, not {v}")
    if low is not None and v < low:
        _fail(path, f"is {v}; it must be {low} or more")
    if positive and not v > 0:
        _fail(path, f"is {v}; it must be above 0")
    try:
        ifld(width, v) if decimals is None else ffld(width, v, decimals)
    except FieldError as e:
        _fail(path, str(e))
    return v


def _int(path, v, width, low=None):
    return int(_number(path, v, width, None, low=low, whole=True))


def _list(path, v, length=None, at_least=None):
    if not isinstance(v, list):
        _fail(path, f"must be a list, not {_shown(v)}")
    if length is not None and len(v) != length:
        _fail(path, f"must hold {length} values, not {len(v)}")
    if at_least is not None and len(v) < at_least:
        _fail(path, f"must hold at least {at_least} values, not {len(v)}")
    return v


def _table(path, v, known, required=()):
    if not isinstance(v, dict):
        _fail(path, f"must be a table, not {_shown(v)}")
    for k in v:
        if k not in known:
            _fail(path + (k,), f"unknown key {k!r} (known: {', '.join(sorted(known))})")
    for k in required:
        if k not in v:
            _fail(path + (k,), "is missing")
    return v


def _field(path, f, v):
    """A value of card field f (records/cards.tsv): of its kind, within its
    limits, fitting its columns as the builder writes it."""
    if f.kind == "I" or f.write == "i":
        return _number(path, v, f.width, None, low=f.low, whole=True)
    return _number(path, v, f.width, f.written_decimals, low=f.low, positive=f.positive)


def _keys(card, *more):
    """The keys of a card's table in the model: its fields' keys and `more`."""
    return {f.table_key for f in D.card(card).fields if f.table_key} | set(more)


def _fields_of(path, card, row, skip=()):
    """Every value `row` gives for the fields of `card` (a list key such as
    start = [day, hour, minute] holds as many values as it has fields)."""
    fields = [f for f in D.card(card).fields if f.table_key and f.table_key not in skip]
    for key in dict.fromkeys(f.table_key for f in fields):
        if key not in row:
            continue
        parts = [f for f in fields if f.table_key == key]
        if parts[0].index is None and not parts[0].spread:
            _field(path + (key,), parts[0], row[key])
            continue
        if parts[0].spread:
            vals = _list(path + (key,), row[key])
            for i, v in enumerate(vals):
                _field(path + (key, i), parts[0], v)
            continue
        vals = _list(path + (key,), row[key], len(parts))
        for f in parts:
            _field(path + (key, f.index), f, vals[f.index])


def _entry(path, card, v):
    """An entry of a list card ([day, hour, minute, value...])."""
    fields = D.card(card).fields
    _list(path, v, len(fields))
    for f in fields:
        _field(path + (f.index,), f, v[f.index])


def _rows(path, rows, where):
    """The rows of a table with the place of each (a CSV line, or None for
    the TOML file)."""
    _list(path, rows)
    return [(path + (i,), r, where[i] if where and i < len(where) else None) for i, r in enumerate(rows)]


class _At:
    """Names a CSV row instead of the TOML key where a row came from a CSV file."""

    def __init__(self, where):
        self.where = where

    def __enter__(self):
        return self

    def __exit__(self, kind, err, tb):
        if isinstance(err, ModelError) and self.where and err.place is None:
            err.place = self.where
        return False


RUN = _keys("control", "junction_count", "channel_count")
OUTPUT = _keys("output", "print_list")
SUMMARY = _keys("summary")
JUNCTION = _keys("junction")
CHANNEL = _keys("channel")
CONSTANT_FLOW = _keys("constant_flow")
BOUNDARY = {"harmonic": _keys("harmonic_period", "type", "coefficients"),
            "table": {"type", "entries", "scale"},
            "fitted": _keys("fit_period", "type", "iterations", "residual", "time_shift", "phase_shift", "scale",
                            "observations"),
            "option": {"type", "option"}}


def validate(model):
    """Raises ModelError for the first value of `model` (tomlio's model of a
    TOML file) that a deck cannot hold."""
    csv = model.get("_csv", {})
    title = model.get("title", ["", ""])
    if isinstance(title, str):
        check_text(("title",), title)
    else:
        _list(("title",), title)
        if len(title) > 2:
            _fail(("title",), f"holds {len(title)} lines; a deck has two title cards")
        for i, t in enumerate(title):
            check_text(("title", i), t)
    run = _table(("run",), model["run"], RUN, ("step", "start"))
    _fields_of(("run",), "control", run)
    unit = int(run.get("restart_unit", 0))
    restart = unit not in (0, 5)
    junctions, channels = model.get("junctions", []), model.get("channels", [])
    nj = _int(("run", "junction_count"), run.get("junction_count", len(junctions)), 5, low=0)
    nc = _int(("run", "channel_count"), run.get("channel_count", len(channels)), 5, low=0)

    def junction(path, j):
        j = _int(path, j, 10, low=1)
        if j > nj:
            _fail(path, f"names junction {j}; the network has {nj}")
        return j

    out = _table(("output",), model.get("output", {}), OUTPUT)
    _fields_of(("output",), "output", out)
    for i, j in enumerate(_list(("output", "print_list"), out.get("print_list", []))):
        junction(("output", "print_list", i), j)
    s = _table(("summary",), model.get("summary", {}), SUMMARY)
    _fields_of(("summary",), "summary", s)
    headers = _table(("headers",), model.get("headers", {}), set(model.get("headers", {})))
    for k, v in headers.items():
        check_text(("headers", k), v)

    if not restart:
        for path, jn, where in _rows(("network", "junctions"), junctions, csv.get("junctions")):
            with _At(where):
                _table(path, jn, JUNCTION)
                _fields_of(path, "junction", jn, skip=("channels",))
                for i, n in enumerate(_list(path + ("channels",), jn.get("channels", []))):
                    n = _int(path + ("channels", i), n, 5, low=1)
                    if n > nc:
                        _fail(path + ("channels", i), f"names channel {n}; the network has {nc}")
        for path, c, where in _rows(("network", "channels"), channels, csv.get("channels")):
            with _At(where):
                _table(path, c, CHANNEL, ("ends", "length", "width", "depth", "manning"))
                ends = _list(path + ("ends",), c["ends"], 2)
                for i, j in enumerate(ends):
                    j = _int(path + ("ends", i), j, 5, low=1)
                    if j > nj:
                        _fail(path + ("ends", i), f"names junction {j}; the network has {nj}")
                _fields_of(path, "channel", c, skip=("ends",))
        stems = {}
        for n, c in enumerate(channels, 1):
            for j in c["ends"]:
                stems[int(j)] = stems.get(int(j), 0) + 1
        for j in range(1, len(junctions) + 1):
            if "channels" not in junctions[j - 1] and stems.get(j, 0) > 10:
                _fail(("network", "junctions", j - 1), f"junction {j} has {stems[j]} channels; a card lists 10")
    for path, f, where in _rows(("flows", "constant"), model.get("constant_flows", []), csv.get("constant_flows")):
        with _At(where):
            _table(path, f, CONSTANT_FLOW, ("junction", "flow"))
            junction(path + ("junction",), f["junction"])
            _fields_of(path, "constant_flow", f, skip=("junction",))
    for path, f, where in _rows(("flows", "variable"), model.get("variable_flows", []), None):
        _table(path, f, {"junction", "points"}, ("junction", "points"))
        junction(path + ("junction",), f["junction"])
        for i, p in enumerate(_list(path + ("points",), f["points"])):
            _entry(path + ("points", i), "vf_points", p)
    for path, b, _ in _rows(("boundaries",), model.get("boundaries", []), None):
        _table(path, b, set().union(*BOUNDARY.values()))
        kind = b.get("type")
        if not isinstance(kind, str) or kind not in BOUNDARY:
            _fail(path + ("type",), f"is {_shown(kind)}; it must be \"harmonic\", \"fitted\" or \"table\"")
        _table(path, b, BOUNDARY[kind], {"harmonic": ("coefficients",), "table": ("entries",),
                                         "fitted": ("period", "observations"), "option": ("option",)}[kind])
        _fields_of(path, "fit_period" if kind == "fitted" else "harmonic_period", b)
        _fields_of(path, "boundary", b)
        if "option" in b:
            _field(path + ("option",), D.card("boundary").field("ITIDE"), b["option"])
        if kind == "harmonic":
            _list(path + ("coefficients",), b.get("coefficients", []), 7)
            _fields_of(path, "harmonic_coef", b)
        for k, card in (("entries", "table_entries"), ("observations", "fit_obs")):
            if k in b:
                for i, e in enumerate(_list(path + (k,), b[k])):
                    _entry(path + (k, i), card, e)
    for path, w, where in _rows(("wind", "entries"), model.get("wind", []), csv.get("wind")):
        with _At(where):
            _entry(path, "wind_entries", w)


# ---- the line of a key in the TOML text -----------------------------------

def _header_lines(lines, name, array):
    pat = f"[[{name}]]" if array else f"[{name}]"
    return [i for i, ln in enumerate(lines) if ln.split("#", 1)[0].strip().replace(" ", "") == pat]


def _key_line(lines, key, start, stop):
    for i in range(start, min(stop, len(lines))):
        s = lines[i].lstrip()
        for q in (key, f'"{key}"'):
            if s.startswith(q) and s[len(q):].lstrip().startswith("="):
                return i
    return None


def _next_header(lines, start):
    for i in range(start, len(lines)):
        if lines[i].lstrip().startswith("["):
            return i
    return len(lines)


def _element_line(lines, line, index):
    """The line where element `index` (0-based) of the array that opens on
    `line` starts, and the line where it ends."""
    depth, count, in_str, begun = 0, -1, None, None
    for i in range(line, len(lines)):
        text = lines[i]
        k = text.find("=") + 1 if i == line else 0
        while k < len(text):
            ch = text[k]
            if in_str:
                if ch == "\\" and in_str == '"':
                    k += 1
                elif ch == in_str:
                    in_str = None
            elif ch in "\"'":
                in_str = ch
            elif ch == "#":
                break
            elif ch in "[{":
                depth += 1
                if depth == 2:
                    count += 1
                    if count == index:
                        begun = i
            elif ch in "]}":
                depth -= 1
                if depth == 1 and begun is not None:
                    return begun, i + 1
                if depth == 0:
                    return (begun if begun is not None else line), i + 1
            elif depth == 1 and ch not in " ,\t" and count + 1 == index and begun is None:
                begun = i
            k += 1
    return line, len(lines)


def line_of(text, path):
    """The 1-based line of the TOML text where the key `path` (a tuple of
    names and 0-based indices) is written, or None."""
    lines = text.splitlines()
    tables = {"run", "output", "summary", "network", "flows", "wind", "headers"}
    if not path:
        return None
    if path[0] == "title":
        return (_key_line(lines, "title", 0, _next_header(lines, 0)) or 0) + 1
    found, start, stop = None, 0, len(lines)
    rest = list(path)
    if rest[0] == "boundaries" or (rest[:2] == ["flows", "variable"]):
        name = "boundaries" if rest[0] == "boundaries" else "flows.variable"
        rest = rest[1:] if rest[0] == "boundaries" else rest[2:]
        heads = _header_lines(lines, name, True)
        if not heads or not rest or not isinstance(rest[0], int) or rest[0] >= len(heads):
            return heads[0] + 1 if heads else None
        found = start = heads[rest[0]]
        stop = _next_header(lines, start + 1)
        rest = rest[1:]
    elif rest[0] in tables:
        heads = _header_lines(lines, rest[0], False)
        if not heads:
            at = _key_line(lines, rest[0], 0, _next_header(lines, 0))
            return at + 1 if at is not None else None
        found = start = heads[0]
        stop = _next_header(lines, start + 1)
        rest = rest[1:]
    while rest:
        key = rest[0]
        if isinstance(key, int):
            break
        at = _key_line(lines, key, start, stop)
        if at is None:
            break
        found = at
        rest = rest[1:]
        if rest and isinstance(rest[0], int):
            begun, end = _element_line(lines, at, rest[0])
            found, start, stop = begun, begun, max(end, begun + 1)
            rest = rest[1:]
            if rest and isinstance(rest[0], str):
                inner = _inline_key_line(lines, rest[0], start, stop)
                if inner is not None:
                    found = inner
                break
    return found + 1 if found is not None else None


def _inline_key_line(lines, key, start, stop):
    for i in range(start, min(stop, len(lines))):
        t = lines[i]
        for q in (key, f'"{key}"'):
            k = t.find(q)
            while k >= 0:
                before = t[k - 1] if k else " "
                after = t[k + len(q):].lstrip()
                if before in " {,\t" and after.startswith("="):
                    return i
                k = t.find(q, k + 1)
    return None


key_text = _key
