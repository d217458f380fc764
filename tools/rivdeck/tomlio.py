"""The network model as TOML, both ways, and tables taken from CSV files.

The TOML file follows the deck's order: title, [run], [output], [summary],
[network] (junctions and channels), [flows] (constant and variable),
[[boundaries]], [wind], and [headers] for header cards other than the
builder's own. Any table of rows may instead name a CSV file (a path
relative to the TOML file) whose first row names the columns; see
docs/deck-format.md.
"""

import csv
import io
import math
import os
import re
import stat
import tomllib

from . import description as D
from .build import ModelError


# ---- reading --------------------------------------------------------------

# The largest TOML or CSV file read (a network of 99,999 junctions and
# channels takes a few MB).
MAX_BYTES = 256 * 1024 * 1024


def read_text(path, what=None):
    """The text of a UTF-8 file (a leading byte-order mark dropped): regular
    files only, at most MAX_BYTES. Raises ModelError naming the place: the
    file itself, or `what` (the key that names a CSV file) and the file."""
    def fail(msg, place=None):
        if what is None:
            raise ModelError(msg, place=place or path)
        raise ModelError(f"{what}: {path} {msg}", place=place)
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    except OSError as e:
        if what is None:
            fail(f"cannot be read ({e.strerror})")
        raise ModelError(f"{what}: cannot read {path} ({e.strerror})") from None
    with os.fdopen(fd, "rb") as f:
        st = os.fstat(f.fileno())
        if not stat.S_ISREG(st.st_mode):
            fail("is not a regular file")
        data = f.read(MAX_BYTES + 1)
    if len(data) > MAX_BYTES:
        fail(f"is larger than {MAX_BYTES // (1024 * 1024)} MB")
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        line = data.count(b"\n", 0, e.start) + 1
        raise ModelError(f"not UTF-8 text (byte {data[e.start]:#04x}); save the file as UTF-8",
                         place=f"{path}, line {line}") from None


def _csv_rows(base, name, where):
    if not isinstance(name, str):
        raise ModelError(f"must be a list of rows or the name of a CSV file, not {name!r}")
    path = name if os.path.isabs(name) else os.path.join(base, name)
    text = read_text(path, where)
    rows = list(csv.DictReader(io.StringIO(text, newline="")))
    out = []
    reader_lines = _row_lines(text)
    for k, row in enumerate(rows, 2):
        k = reader_lines[k - 2] if k - 2 < len(reader_lines) else k
        clean = {}
        for key, v in row.items():
            if key is None:
                raise ModelError(f"{path}, line {k}: more cells than columns")
            key, v = key.strip(), (v or "").strip()
            if v != "":
                clean[key] = v
        out.append((f"{path}, line {k}", clean))
    return out


def _row_lines(text):
    """The line of each CSV data row (rows may span lines in quotes)."""
    lines, reader = [], csv.reader(io.StringIO(text, newline=""))
    start = 1
    for k, _ in enumerate(reader):
        if k:
            lines.append(start)
        start = reader.line_num + 1
    return lines


def _number(text, where, key):
    try:
        v = float(text)
    except ValueError:
        raise ModelError(f"{where}: {key} {text!r} is not a number") from None
    return int(v) if v.is_integer() and "." not in text and "e" not in text.lower() else v


def _need(row, where, *keys):
    missing = [k for k in keys if k not in row]
    if missing:
        raise ModelError(f"{where}: no value for {', '.join(missing)}")


def _plain_keys(card):
    """The keys of a card's table that hold one number each (records/cards.tsv)."""
    return [f.table_key for f in D.card(card).fields if f.table_key and f.index is None and not f.spread]


def _entry_columns(card):
    """The CSV columns of an entry of a list card: its fields' names."""
    return tuple(f.name for f in D.card(card).fields)


def _csv_junctions(base, name):
    out, wheres = [], []
    for where, row in _csv_rows(base, name, "network.junctions"):
        j = {k: _number(row[k], where, k) for k in _plain_keys("junction") if k in row}
        if "channels" in row:
            j["channels"] = [_number(x, where, "channels") for x in row["channels"].split()]
        out.append(j)
        wheres.append(where)
    return out, wheres


def _csv_channels(base, name):
    out, wheres = [], []
    for where, row in _csv_rows(base, name, "network.channels"):
        _need(row, where, "from", "to", "length", "width", "depth", "manning")
        c = {"ends": [_number(row["from"], where, "from"), _number(row["to"], where, "to")]}
        for k in _plain_keys("channel"):
            if k in row:
                c[k] = _number(row[k], where, k)
        out.append(c)
        wheres.append(where)
    return out, wheres


def _csv_series(base, name, what, columns, wheres=None):
    """The rows of a CSV table as lists of numbers in `columns` order; the
    place of each row is appended to `wheres` when given."""
    rows = []
    for where, row in _csv_rows(base, name, what):
        _need(row, where, *columns)
        rows.append([_number(row[k], where, k) for k in columns])
        if wheres is not None:
            wheres.append(where)
    return rows


def _csv_variable(base, name):
    """Rows junction, day, hour, minute, flow (and an optional series name):
    consecutive rows of one series (by default one junction) are one flow."""
    flows, key_of = [], None
    for where, row in _csv_rows(base, name, "flows.variable"):
        _need(row, where, "junction", *_entry_columns("vf_points"))
        key = row.get("series", row["junction"])
        if key != key_of:
            flows.append({"junction": _number(row["junction"], where, "junction"), "points": []})
            key_of = key
        flows[-1]["points"].append([_number(row[k], where, k) for k in _entry_columns("vf_points")])
    return flows


def load_text(path):
    """The TOML text and the model of a TOML network file (CSV tables
    resolved)."""
    text = read_text(path)
    try:
        doc = tomllib.loads(text)
    except tomllib.TOMLDecodeError as e:
        msg = str(e)
        m = re.search(r"\(at line (\d+), column (\d+)\)$", msg)
        place = f"{path}, line {m.group(1)}" if m else path
        raise ModelError(msg[:m.start()].rstrip() + f" (column {m.group(2)})" if m else msg, place=place) from None
    return text, from_document(doc, os.path.dirname(os.path.abspath(path)), path)


def load(path):
    """The model of a TOML network file (CSV tables resolved)."""
    return load_text(path)[1]


_TABLES = {"run", "output", "summary", "network", "flows", "wind", "headers"}


def _check_shapes(doc):
    """The tables of the file are tables, and its lists of rows lists."""
    for k in _TABLES & set(doc):
        if not isinstance(doc[k], dict):
            raise ModelError(f"must be a table, not {type(doc[k]).__name__}", key=(k,))
    for k, known in (("network", {"junctions", "channels"}), ("flows", {"constant", "variable"}),
                     ("wind", {"entries"})):
        for sub in doc.get(k, {}):
            if sub not in known:
                raise ModelError(f"unknown key {sub!r} (known: {', '.join(sorted(known))})", key=(k, sub))
        for sub in known & set(doc.get(k, {})):
            v = doc[k][sub]
            if not isinstance(v, (list, str)):
                raise ModelError("must be a list of rows or the name of a CSV file", key=(k, sub))
            if isinstance(v, list) and sub in ("junctions", "channels", "constant", "variable"):
                for i, row in enumerate(v):
                    if not isinstance(row, (dict, list)) or (sub != "constant" and not isinstance(row, dict)):
                        raise ModelError("must be a table", key=(k, sub, i))
    b = doc.get("boundaries", [])
    if not isinstance(b, list) or not all(isinstance(x, dict) for x in b):
        raise ModelError("must be [[boundaries]] tables", key=("boundaries",))


def from_document(doc, base=".", name="network"):
    known = {"title", "run", "output", "summary", "network", "flows", "boundaries", "wind", "headers"}
    unknown = sorted(set(doc) - known)
    if unknown:
        raise ModelError(f"{name}: unknown table or key {', '.join(unknown)} (known: {', '.join(sorted(known))})")
    if "run" not in doc:
        raise ModelError(f"{name}: [run] is missing")
    _check_shapes(doc)
    net = doc.get("network", {})
    flows = doc.get("flows", {})
    junctions = net.get("junctions", [])
    channels = net.get("channels", [])
    constant = flows.get("constant", [])
    variable = flows.get("variable", [])
    wind = doc.get("wind", {}).get("entries", [])
    csv_where = {}

    def table(value, reader, key):
        if isinstance(value, str):
            rows, wheres = reader(base, value)
            csv_where[key] = wheres
            return rows
        return list(value)

    model = {
        "title": doc.get("title", ["", ""]),
        "run": dict(doc["run"]),
        "output": dict(doc.get("output", {})),
        "summary": dict(doc.get("summary", {})),
        "headers": dict(doc.get("headers", {})),
        "junctions": table(junctions, _csv_junctions, "junctions"),
        "channels": table(channels, _csv_channels, "channels"),
        "constant_flows": (_csv_series(base, constant, "flows.constant", tuple(_plain_keys("constant_flow")),
                                       csv_where.setdefault("constant_flows", [])) if isinstance(constant, str)
                           else list(constant)),
        "variable_flows": _csv_variable(base, variable) if isinstance(variable, str) else list(variable),
        "boundaries": [],
        "wind": (_csv_series(base, wind, "wind.entries", _entry_columns("wind_entries"),
                             csv_where.setdefault("wind", []))
                 if isinstance(wind, str) else list(wind)),
    }
    if model["constant_flows"] and isinstance(model["constant_flows"][0], list):
        keys = _plain_keys("constant_flow")
        for i, row in enumerate(model["constant_flows"]):
            if not isinstance(row, list) or len(row) != len(keys):
                raise ModelError(f"must be [{', '.join(keys)}]", key=("flows", "constant", i))
        model["constant_flows"] = [dict(zip(keys, row)) for row in model["constant_flows"]]
    for i, b in enumerate(doc.get("boundaries", []), 1):
        b = dict(b)
        for key in ("entries", "observations"):
            if isinstance(b.get(key), str):
                b[key] = _csv_series(base, b[key], f"boundaries[{i}].{key}",
                                     _entry_columns("table_entries" if key == "entries" else "fit_obs"))
        model["boundaries"].append(b)
    for f in model["variable_flows"]:
        if isinstance(f.get("points"), str):
            f["points"] = _csv_series(base, f["points"], "flows.variable.points", _entry_columns("vf_points"))
    csv_where = {k: v for k, v in csv_where.items() if v}
    if csv_where:
        model["_csv"] = csv_where
    return model


# ---- writing --------------------------------------------------------------

def _value(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if math.isnan(v):
            return "nan"
        if math.isinf(v):
            return "inf" if v > 0 else "-inf"
        if v.is_integer() and abs(v) < 1e15:
            return str(int(v))
        return repr(v)
    if isinstance(v, str):
        return '"' + "".join(_escape(ch) for ch in v) + '"'
    if isinstance(v, (list, tuple)):
        return "[" + ", ".join(_value(x) for x in v) + "]"
    if isinstance(v, dict):
        return "{ " + ", ".join(f"{k} = {_value(x)}" for k, x in v.items()) + " }"
    raise TypeError(type(v))


def _escape(ch):
    if ch == '"':
        return '\\"'
    if ch == "\\":
        return "\\\\"
    if ord(ch) < 0x20 or ord(ch) == 0x7f:
        return f"\\u{ord(ch):04x}"
    return ch


def _rows(key, rows, comment):
    if not rows:
        return [f"{key} = []"]
    return [f"# {comment}", f"{key} = ["] + [f"  {_value(r)}," for r in rows] + ["]"]


def dumps(model):
    """TOML text of a model."""
    run, out, s = model["run"], model["output"], model["summary"]
    L = ["# A RIVNET network: rivnet-deck build THIS.toml -o DECK (format: docs/deck-format.md)",
         f"title = {_value(list(model['title']))}", "", "[run]",
         f"cycles = {_value(run['cycles'])}            # NCYC; 0: from the ending time",
         f"step = {_value(run['step'])}                # DELT, s",
         f"start = {_value(run['start'])}       # day, hour, minute; day 1 is hours 0-24",
         f"end = {_value(run['end'])}"]
    if run.get("restart_unit", 0) != 0:
        L.append(f"restart_unit = {_value(run['restart_unit'])}   # JCUNIT: the network comes from RESTART.INP")
    for k in ("junction_count", "channel_count"):
        if k in run:
            L.append(f"{k} = {_value(run[k])}")
    L += ["", "[output]", f"print_start = {_value(out['print_start'])}      # h after the start",
          f"print_interval = {_value(out['print_interval'])}   # h", f"print_list = {_value(out['print_list'])}",
          "", "[summary]", f"option = {_value(s['option'])}   # SUMRY: 0 none, 1 binary, 2 text, 3 scratch file only",
          f"start = {_value(s['start'])}", f"period = {_value(s['period'])}   # h",
          f"nodyn = {_value(s['nodyn'])}   # hydraulic steps per quality step",
          f"nskip = {_value(s['nskip'])}   # cycles between scratch records"]
    if "junctions" in model or "channels" in model:
        L += ["", "[network]"]
        L += _rows("junctions", model.get("junctions", []),
                   "junction 1, 2, ...: head (m), surface (m2), base elevation (m), channels entering")
        L += _rows("channels", model.get("channels", []),
                   "channel 1, 2, ...: ends, length (m), width (m), depth (m), direction (deg), Manning's n, velocity (m/s)")
    L += ["", "[flows]"]
    L += _rows("constant", model["constant_flows"], "junction, flow (m3/s): withdrawals positive, inputs negative")
    for f in model["variable_flows"]:
        L += ["", "[[flows.variable]]", f"junction = {_value(f['junction'])}"]
        L += _rows("points", f["points"], "day, hour, minute, flow (m3/s)")
    for b in model["boundaries"]:
        L += ["", "[[boundaries]]   # junction 1, 2, ... in order"]
        for k, v in b.items():
            if k in ("entries", "observations"):
                L += _rows(k, v, "day, hour, minute, head (m)")
            else:
                L.append(f"{k} = {_value(v)}")
    L += ["", "[wind]"]
    L += _rows("entries", model["wind"], "day, hour, minute, speed (m/s), direction (degrees)")
    if model.get("headers"):
        L += ["", "[headers]   # header cards other than the builder's own"]
        L += [f"{k} = {_value(v)}" for k, v in model["headers"].items()]
    return "\n".join(L) + "\n"
