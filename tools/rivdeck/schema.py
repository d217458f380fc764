"""What a network model may hold, checked before a card is written: every
key known, every value of its type, finite and within what its card field
holds, every junction and channel named existing. A fault raises
ModelError with the key (a TOML path such as network.channels[3].width;
rows count from 1) so that the tool can name the file and line.
"""

import math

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


def _time(path, v):
    _list(path, v, 3)
    _number(path + (0,), v[0], 5, 0)
    _number(path + (1,), v[1], 2, None, low=0, whole=True)
    _number(path + (2,), v[2], 2, None, low=0, whole=True)


def _point(path, v, tail):
    """[day, hour, minute, value...]: tail gives (name, width, decimals) of
    the values after the time."""
    _list(path, v, 3 + len(tail))
    _time(path, v[:3])
    for k, (_, w, d) in enumerate(tail, 3):
        _number(path + (k,), v[k], w, d)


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


RUN = {"cycles", "step", "start", "end", "restart_unit", "junction_count", "channel_count"}
OUTPUT = {"print_start", "print_interval", "print_list"}
SUMMARY = {"option", "start", "period", "nodyn", "nskip"}
JUNCTION = {"number", "head", "surface", "base", "channels"}
CHANNEL = {"number", "ends", "length", "width", "depth", "direction", "manning", "velocity"}
BOUNDARY = {"harmonic": {"type", "period", "origin", "coefficients"},
            "table": {"type", "entries", "scale"},
            "fitted": {"type", "period", "origin", "iterations", "residual", "time_shift", "phase_shift", "scale",
                       "observations"},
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
    _int(("run", "cycles"), run.get("cycles", 0), 5, low=0)
    _number(("run", "step"), run["step"], 5, 0, positive=True)
    _time(("run", "start"), run["start"])
    if "end" in run:
        _time(("run", "end"), run["end"])
    unit = _int(("run", "restart_unit"), run.get("restart_unit", 0), 5, low=0)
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
    _number(("output", "print_start"), out.get("print_start", 0), 10, 2, low=0)
    _number(("output", "print_interval"), out.get("print_interval", 0), 10, 2, low=0)
    for i, j in enumerate(_list(("output", "print_list"), out.get("print_list", []))):
        junction(("output", "print_list", i), j)
    s = _table(("summary",), model.get("summary", {}), SUMMARY)
    _int(("summary", "option"), s.get("option", 0), 5)
    _time(("summary", "start"), s.get("start", [1, 0, 0]))
    _number(("summary", "period"), s.get("period", 0), 5, 0, low=0)
    _int(("summary", "nodyn"), s.get("nodyn", 1), 5)
    _int(("summary", "nskip"), s.get("nskip", 1), 5)
    headers = _table(("headers",), model.get("headers", {}), set(model.get("headers", {})))
    for k, v in headers.items():
        check_text(("headers", k), v)

    if not restart:
        for path, jn, where in _rows(("network", "junctions"), junctions, csv.get("junctions")):
            with _At(where):
                _table(path, jn, JUNCTION)
                for k, w, d in (("number", 5, None), ("head", 10, 4), ("surface", 10, 0), ("base", 10, 3)):
                    if k in jn:
                        _number(path + (k,), jn[k], w, d)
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
                for k, d in (("length", 1), ("width", 1), ("depth", 3), ("direction", 1), ("manning", 4),
                             ("velocity", 4)):
                    if k in c:
                        _number(path + (k,), c[k], 10, d)
                if "number" in c:
                    _int(path + ("number",), c["number"], 5)
        stems = {}
        for n, c in enumerate(channels, 1):
            for j in c["ends"]:
                stems[int(j)] = stems.get(int(j), 0) + 1
        for j in range(1, len(junctions) + 1):
            if "channels" not in junctions[j - 1] and stems.get(j, 0) > 10:
                _fail(("network", "junctions", j - 1), f"junction {j} has {stems[j]} channels; a card lists 10")
    for path, f, where in _rows(("flows", "constant"), model.get("constant_flows", []), csv.get("constant_flows")):
        with _At(where):
            _table(path, f, {"junction", "flow"}, ("junction", "flow"))
            junction(path + ("junction",), f["junction"])
            _number(path + ("flow",), f["flow"], 10, 3)
    for path, f, where in _rows(("flows", "variable"), model.get("variable_flows", []), None):
        _table(path, f, {"junction", "points"}, ("junction", "points"))
        junction(path + ("junction",), f["junction"])
        for i, p in enumerate(_list(path + ("points",), f["points"])):
            _point(path + ("points", i), p, [("flow", 10, 2)])
    for path, b, _ in _rows(("boundaries",), model.get("boundaries", []), None):
        _table(path, b, set().union(*BOUNDARY.values()))
        kind = b.get("type")
        if not isinstance(kind, str) or kind not in BOUNDARY:
            _fail(path + ("type",), f"is {_shown(kind)}; it must be \"harmonic\", \"fitted\" or \"table\"")
        _table(path, b, BOUNDARY[kind], {"harmonic": ("coefficients",), "table": ("entries",),
                                         "fitted": ("period", "observations"), "option": ("option",)}[kind])
        for k, w, d in (("period", 10, 2), ("origin", 10, 2), ("scale", 5, 2), ("residual", 5, 4),
                        ("time_shift", 5, 2), ("phase_shift", 5, 2)):
            if k in b:
                _number(path + (k,), b[k], w, d)
        for k in ("iterations", "option"):
            if k in b:
                _int(path + (k,), b[k], 5)
        if kind == "harmonic":
            coef = _list(path + ("coefficients",), b.get("coefficients", []), 7)
            for i, v in enumerate(coef):
                _number(path + ("coefficients", i), v, 10, 4)
        for k in ("entries", "observations"):
            if k in b:
                for i, e in enumerate(_list(path + (k,), b[k])):
                    _point(path + (k, i), e, [("head", 10, 3)])
    for path, w, where in _rows(("wind", "entries"), model.get("wind", []), csv.get("wind")):
        with _At(where):
            _point(path, w, [("speed", 5, 1), ("direction", 5, 0)])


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
