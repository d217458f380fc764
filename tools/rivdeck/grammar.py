"""The cards of a deck, in order, with the columns and names of their fields.

`walk(lines)` reads a deck the way the program reads it (counts on one card
decide how many cards follow) and returns every card with its fields named,
and the network model the deck describes (the dictionary that build.py
writes and tomlio.py turns into TOML).
"""

from . import cards as C
from . import description as D


class DeckError(ValueError):
    """A deck that cannot be read on: names the line."""


class Field:
    def __init__(self, name, col, width, kind, meaning, raw, value):
        self.name, self.col, self.width, self.kind = name, col, width, kind
        self.meaning, self.raw, self.value = meaning, raw, value

    @property
    def columns(self):
        return f"{self.col}-{self.col + self.width - 1}" if self.width > 1 else f"{self.col}"


class Card:
    def __init__(self, line, kind, text, fields=()):
        self.line, self.kind, self.text = line, kind, text
        self.fields = list(fields)
        self.notes = []

    def value(self, name):
        for f in self.fields:
            if f.name == name:
                return f.value
        raise KeyError(name)


# Headers the builder writes before each card group (free text; the program
# reads and ignores them).
DEFAULT_HEADERS = {
    "control": "PROGRAM CONTROL: NJ, NC, NCYC, DELT, JCUNIT, START, END",
    "output": "OUTPUT CONTROL: PRINT START (H), PRINT INTERVAL (H), NJPRT; PRINT LIST",
    "summary": "SUMMARY: SUMRY, START, PERIOD (H), NODYN, NSKIP",
    "junctions": "JUNCTIONS: J, HEAD, SURFACE AREA, BASE ELEVATION, CHANNELS ENTERING",
    "channels": "CHANNELS: N, LENGTH, WIDTH, DEPTH, DIRECTION, MANNING N, VELOCITY, ENDS",
    "constant_flows": "CONSTANT FLOWS (WITHDRAWALS POSITIVE, INPUTS NEGATIVE)",
    "variable_flows": "VARIABLE FLOWS (WITHDRAWALS POSITIVE, INPUTS NEGATIVE)",
    "boundaries": "SEAWARD BOUNDARIES",
    "wind": "WIND: DAY, HOUR, MINUTE, SPEED (M/S), DIRECTION (DEGREES)",
}


def _spec(key, base=0):
    """(name, first column, width, I or F, meaning, decimals, description)
    of the fields of card `key` (records/cards.tsv), its entry starting
    after column `base`; the description is (the field, its slot)."""
    out = []
    for f in D.card(key).fields:
        for k, name in enumerate(f.names()):
            out.append((name, base + f.first + k * f.width, f.width, f.kind, f.part(k, f.meaning), f.decimals, (f, k)))
    return out


def _fields(spec, rec, line):
    out = []
    for name, col, w, kind, meaning, d, described in spec:
        raw = rec[col - 1:col - 1 + w]
        v = C.get_int(raw) if kind == "I" else C.get_real(raw, d)
        if v is None:
            raise DeckError(f"line {line}, columns {col}-{col + w - 1}: {name} ({meaning}): "
                            f"{raw!r} is not a number")
        fld = Field(name, col, w, kind, meaning, raw, v)
        fld.described, fld.slot = described
        out.append(fld)
    return out


def _entries(key, rec, line, n):
    """Up to n entries of card `key` on one card: its fields named with
    the entry's place on the card (day 1, hour 1, ...)."""
    c = D.card(key)
    fields, values = [], []
    for e in range(n):
        spec = [(f"{name} {e + 1}",) + tuple(rest) for name, *rest in _spec(key, c.entry_columns * e)]
        fs = _fields(spec, rec, line)
        fields += fs
        values.append([f.value for f in fs])
    return fields, values


def _row(key, card, skip=()):
    """The model's table of a card: the value of every field the builder
    reads from a key of the row's own table, in the description's order."""
    out = {}
    for f in D.card(key).fields:
        if f.table_key is None or f.index is not None or f.name in skip:
            continue
        vals = [card.value(n) for n in f.names()]
        if f.optional and all(fl.raw.strip() == "" for fl in card.fields if fl.name in f.names()):
            continue   # an optional field left blank: the model leaves it out
        if f.spread:
            while vals and vals[-1] == 0:
                vals.pop()
            out[f.table_key] = vals
        else:
            out[f.table_key] = _num(vals[0])
    return out


class _Lines:
    def __init__(self, lines):
        self.lines, self.i = list(lines), 0

    def take(self, what):
        if self.i >= len(self.lines):
            raise DeckError(f"line {self.i + 1}: the deck ends before the {what}")
        self.i += 1
        return self.i, self.lines[self.i - 1]


def _num(v):
    """An integer-valued real as an int (TOML keeps 1 rather than 1.0 for counts and times)."""
    return int(v) if float(v).is_integer() else v


def walk(lines, restart_lines=None):
    """Cards and network model of a deck given as its lines (no line ends).
    A restart deck's junction and channel cards come from `restart_lines`
    (the restart input) when given; otherwise the model has only their counts."""
    src = _Lines(lines)
    out = []
    model = {"headers": {}}

    def header(key):
        ln, rec = src.take("header card")
        out.append(Card(ln, "header", rec))
        if rec != DEFAULT_HEADERS[key]:
            model["headers"][key] = rec

    ln1, t1 = src.take("title card 1")
    ln2, t2 = src.take("title card 2")
    out += [Card(ln1, "title 1", t1), Card(ln2, "title 2", t2)]
    model["title"] = [t1, t2]

    header("control")
    ln, rec = src.take("program-control card")
    c = Card(ln, "program control", rec, _fields(_spec("control"), rec, ln))
    out.append(c)
    nj, nc, jcunit = c.value("NJ"), c.value("NC"), c.value("JCUNIT")
    model["run"] = {"cycles": c.value("NCYC"), "step": _num(c.value("DELT")), "restart_unit": jcunit,
                    "start": [_num(c.value("start day")), _num(c.value("start hour")), _num(c.value("start minute"))],
                    "end": [_num(c.value("end day")), _num(c.value("end hour")), _num(c.value("end minute"))]}
    restart = jcunit not in (0, 5)
    if restart:
        model["run"]["junction_count"] = nj
        model["run"]["channel_count"] = nc

    header("output")
    ln, rec = src.take("output-control card")
    c = Card(ln, "output control", rec, _fields(_spec("output"), rec, ln))
    out.append(c)
    njprt = c.value("NJPRT")
    plist = []
    for k in range(max(1, -(-njprt // D.card("print_list").per_card)) if njprt > 0 else 1):
        ln, rec = src.take("print-list card")
        n = min(D.card("print_list").per_card, njprt - D.card("print_list").per_card * k) if njprt > 0 else 0
        per = D.card("print_list").per_card
        fs = _fields([(f"JPRT {per * k + e + 1}",) + _spec("print_list", D.card("print_list").entry_columns * e)[0][1:]
                      for e in range(n)], rec, ln)
        plist += [f.value for f in fs]
        out.append(Card(ln, "print list", rec, fs))
    model["output"] = {"print_start": _num(c.value("print start")), "print_interval": _num(c.value("print interval")),
                       "print_list": plist}

    header("summary")
    ln, rec = src.take("summary card")
    c = Card(ln, "summary", rec, _fields(_spec("summary"), rec, ln))
    out.append(c)
    model["summary"] = {"option": c.value("SUMRY"),
                        "start": [_num(c.value("summary start day")), _num(c.value("summary start hour")),
                                  _num(c.value("summary start minute"))],
                        "period": _num(c.value("summary period")), "nodyn": c.value("NODYN"),
                        "nskip": c.value("NSKIP")}

    header("junctions")
    jsrc = _Lines(restart_lines[3:]) if (restart and restart_lines is not None) else src
    junctions, channels = [], []
    if not restart or restart_lines is not None:
        for j in range(1, nj + 1):
            ln, rec = jsrc.take(f"junction card {j}")
            fs = _fields(_spec("junction"), rec, ln)
            c = Card(ln, "junction" + (" (restart input)" if restart else ""), rec, fs)
            out.append(c)
            jn = _row("junction", c, skip=("number",))
            if c.value("number") != j:
                jn["number"] = c.value("number")
            junctions.append(jn)
    header("channels")
    if not restart or restart_lines is not None:
        for n in range(1, nc + 1):
            ln, rec = jsrc.take(f"channel card {n}")
            fs = _fields(_spec("channel"), rec, ln)
            c = Card(ln, "channel" + (" (restart input)" if restart else ""), rec, fs)
            out.append(c)
            ch = {"ends": [c.value("JEND 1"), c.value("JEND 2")]}
            ch.update(_row("channel", c, skip=("number", "JEND")))
            if c.value("number") != n:
                ch["number"] = c.value("number")
            channels.append(ch)
    if not restart:
        model["junctions"], model["channels"] = junctions, channels

    header("constant_flows")
    ln, rec = src.take("constant-flow count card")
    c = Card(ln, "constant-flow count", rec, _fields(_spec("cf_count"), rec, ln))
    out.append(c)
    model["constant_flows"] = []
    for i in range(1, c.value("NCF") + 1):
        ln, rec = src.take(f"constant-flow card {i}")
        cf = Card(ln, "constant flow", rec,
                  _fields(_spec("constant_flow"), rec, ln))
        out.append(cf)
        model["constant_flows"].append(_row("constant_flow", cf))

    header("variable_flows")
    ln, rec = src.take("variable-flow count card")
    c = Card(ln, "variable-flow count", rec, _fields(_spec("vf_count"), rec, ln))
    out.append(c)
    model["variable_flows"] = []
    for k in range(1, c.value("NVF") + 1):
        ln, rec = src.take(f"variable-flow card {k}")
        vf = Card(ln, "variable flow", rec, _fields(_spec("variable_flow"), rec, ln))
        out.append(vf)
        npts = vf.value("NPVF")
        pts = []
        for p in range(max(1, (npts + 3) // 4)):
            ln, rec = src.take("variable-flow point card")
            fs, vals = _entries("vf_points", rec, ln, max(0, min(4, npts - 4 * p)))
            out.append(Card(ln, "variable-flow points", rec, fs))
            pts += [[_num(x) for x in v] for v in vals]
        model["variable_flows"].append({"junction": vf.value("JVF"), "points": pts})

    header("boundaries")
    ln, rec = src.take("seaward-boundary count card")
    c = Card(ln, "seaward-boundary count", rec,
             _fields(_spec("sea_count"), rec, ln))
    out.append(c)
    model["boundaries"] = []
    for i in range(1, max(0, c.value("NSEA")) + 1):
        ln, rec = src.take(f"boundary card {i}")
        bc = Card(ln, f"boundary {i}", rec, _fields(_spec("boundary"), rec, ln))
        out.append(bc)
        itide, nd = bc.value("ITIDE"), bc.value("NDATA")
        b = {}
        if itide == 1:
            ln, rec = src.take("period card")
            pc = Card(ln, "harmonic period", rec, _fields(_spec("harmonic_period"), rec, ln))
            ln, rec = src.take("coefficient card")
            cc = Card(ln, "harmonic coefficients", rec, _fields(_spec("harmonic_coef"), rec, ln))
            out += [pc, cc]
            b = {"type": "harmonic", "period": _num(pc.value("PERIOD")), "origin": _num(pc.value("TB0")),
                 "coefficients": [_num(f.value) for f in cc.fields]}
        elif itide in (2, 3):
            if itide == 2:
                ln, rec = src.take("period card of the fit")
                pc = Card(ln, "fit period", rec, _fields(_spec("fit_period"), rec, ln))
                out.append(pc)
            ents = []
            for p in range(max(1, (nd + 3) // 4)):
                ln, rec = src.take("table card")
                fs, vals = _entries("fit_obs" if itide == 2 else "table_entries", rec, ln, max(0, min(4, nd - 4 * p)))
                out.append(Card(ln, "observations" if itide == 2 else "table entries", rec, fs))
                ents += [[_num(x) for x in v] for v in vals]
            if itide == 2:
                b = {"type": "fitted", "period": _num(pc.value("PERIOD")), "origin": _num(pc.value("TB0")),
                     "iterations": bc.value("MAXIT"), "residual": _num(bc.value("MAXRES")),
                     "time_shift": _num(bc.value("TSHIFT")), "phase_shift": _num(bc.value("PSHIFT")),
                     "scale": _num(bc.value("YSCALE")), "observations": ents}
            else:
                b = {"type": "table", "scale": _num(bc.value("YSCALE")), "entries": ents}
        else:
            b = {"type": "option", "option": itide}
        model["boundaries"].append(b)

    header("wind")
    ln, rec = src.take("wind count card")
    c = Card(ln, "wind count", rec, _fields(_spec("wind_count"), rec, ln))
    out.append(c)
    nw = c.value("NWIND")
    wind = []
    for p in range((nw + 3) // 4 if nw > 0 else 0):
        ln, rec = src.take("wind card")
        fs, vals = _entries("wind_entries", rec, ln, min(4, nw - 4 * p))
        out.append(Card(ln, "wind entries", rec, fs))
        wind += [[_num(x) for x in v] for v in vals]
    model["wind"] = wind
    for k in range(src.i, len(src.lines)):
        out.append(Card(k + 1, "not read", src.lines[k]))
    return out, model
