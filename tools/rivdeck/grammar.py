"""The cards of a deck, in order, with the columns and names of their fields.

`walk(lines)` reads a deck the way the program reads it (counts on one card
decide how many cards follow) and returns every card with its fields named,
and the network model the deck describes (the dictionary that build.py
writes and tomlio.py turns into TOML).
"""

from . import cards as C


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

# (name, first column, width, I or F, meaning) of every card with fixed fields.
CONTROL = [("NJ", 1, 5, "I", "number of junctions"), ("NC", 6, 5, "I", "number of channels"),
           ("NCYC", 11, 5, "I", "number of cycles (0: from the ending time)"),
           ("DELT", 16, 5, "F", "hydraulic time step, s"),
           ("JCUNIT", 21, 5, "I", "junction and channel unit (0 or 5: this deck; other: restart)"),
           ("start day", 26, 5, "F", "day of the start (day 1 is hours 0-24)"),
           ("start hour", 32, 2, "F", "hour of the start"), ("start minute", 34, 2, "F", "minute of the start"),
           ("end day", 36, 5, "F", "day of the end"), ("end hour", 42, 2, "F", "hour of the end"),
           ("end minute", 44, 2, "F", "minute of the end")]
OUTPUT = [("print start", 1, 10, "F", "hours after the start when printout begins"),
          ("print interval", 11, 10, "F", "hours between printouts"),
          ("NJPRT", 21, 5, "I", "junctions in the print list")]
SUMMARY = [("SUMRY", 1, 5, "I", "summary option (0 none, 1 binary, 2 text, 3 scratch only)"),
           ("summary start day", 6, 5, "F", "day the summary begins"),
           ("summary start hour", 12, 2, "F", "hour the summary begins"),
           ("summary start minute", 14, 2, "F", "minute the summary begins"),
           ("summary period", 16, 5, "F", "hours of one summary period"),
           ("NODYN", 21, 5, "I", "hydraulic steps per quality step"),
           ("NSKIP", 26, 5, "I", "cycles between scratch records")]
JUNCTION = ([("number", 1, 5, "I", "junction number (its position)"), ("HEAD", 6, 10, "F", "initial head, m"),
             ("SURF", 16, 10, "F", "surface area, m2"), ("YBASE", 26, 10, "F", "base elevation, m")] +
            [(f"JCHAN {k}", 36 + 5 * (k - 1), 5, "I", "channel entering the junction") for k in range(1, 11)])
CHANNEL = [("number", 1, 5, "I", "channel number (its position)"), ("CLEN", 6, 10, "F", "length, m"),
           ("WIDTH", 16, 10, "F", "width, m"), ("DEPTH", 26, 10, "F", "depth (hydraulic radius), m"),
           ("CDIR", 36, 10, "F", "direction, degrees"), ("ROUGH", 46, 10, "F", "Manning's n"),
           ("VEL", 56, 10, "F", "initial velocity, m/s, from the lower- to the higher-numbered end"),
           ("JEND 1", 66, 5, "I", "junction at one end"), ("JEND 2", 71, 5, "I", "junction at the other end")]
BOUNDARY = [("ITIDE", 1, 5, "I", "option: 1 harmonic, 2 fitted, 3 tabulated"), ("unused", 6, 5, "I", "not used"),
            ("NDATA", 11, 5, "I", "table entries or observations"), ("MAXIT", 16, 5, "I", "sweeps of the fit"),
            ("MAXRES", 21, 5, "F", "largest change allowed in a sweep of the fit, m"),
            ("TSHIFT", 26, 5, "F", "hours added to the observation times"),
            ("PSHIFT", 31, 5, "F", "phase added to the fit's arguments, radians"),
            ("YSCALE", 36, 5, "F", "factor on the heads (blank means 0)")]


def _fields(spec, rec, line):
    out = []
    for name, col, w, kind, meaning in spec:
        raw = rec[col - 1:col - 1 + w]
        v = C.get_int(raw) if kind == "I" else C.get_real(raw)
        if v is None:
            raise DeckError(f"line {line}, columns {col}-{col + w - 1}: {name} ({meaning}): "
                            f"{raw!r} is not a number")
        out.append(Field(name, col, w, kind, meaning, raw, v))
    return out


def _entries(rec, line, n, value_fields):
    """Up to n entries of 20 columns: day, hour, minute, then value_fields
    [(name, offset, width, meaning)]."""
    fields, values = [], []
    for e in range(n):
        base = 20 * e
        spec = [(f"day {e + 1}", base + 1, 5, "F", "day"), (f"hour {e + 1}", base + 7, 2, "F", "hour"),
                (f"minute {e + 1}", base + 9, 2, "F", "minute")]
        spec += [(f"{name} {e + 1}", base + off, w, "F", meaning) for name, off, w, meaning in value_fields]
        fs = _fields(spec, rec, line)
        fields += fs
        values.append([f.value for f in fs])
    return fields, values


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
    c = Card(ln, "program control", rec, _fields(CONTROL, rec, ln))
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
    c = Card(ln, "output control", rec, _fields(OUTPUT, rec, ln))
    out.append(c)
    njprt = c.value("NJPRT")
    plist = []
    for k in range(max(1, (njprt + 15) // 16) if njprt > 0 else 1):
        ln, rec = src.take("print-list card")
        n = min(16, njprt - 16 * k) if njprt > 0 else 0
        fs = _fields([(f"JPRT {16 * k + e + 1}", 5 * e + 1, 5, "I", "junction to print") for e in range(n)], rec, ln)
        plist += [f.value for f in fs]
        out.append(Card(ln, "print list", rec, fs))
    model["output"] = {"print_start": _num(c.value("print start")), "print_interval": _num(c.value("print interval")),
                       "print_list": plist}

    header("summary")
    ln, rec = src.take("summary card")
    c = Card(ln, "summary", rec, _fields(SUMMARY, rec, ln))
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
            fs = _fields(JUNCTION, rec, ln)
            c = Card(ln, "junction" + (" (restart input)" if restart else ""), rec, fs)
            out.append(c)
            chans = [f.value for f in fs[4:]]
            while chans and chans[-1] == 0:
                chans.pop()
            jn = {"head": _num(c.value("HEAD")), "surface": _num(c.value("SURF")), "base": _num(c.value("YBASE")),
                  "channels": chans}
            if c.value("number") != j:
                jn["number"] = c.value("number")
            junctions.append(jn)
    header("channels")
    if not restart or restart_lines is not None:
        for n in range(1, nc + 1):
            ln, rec = jsrc.take(f"channel card {n}")
            fs = _fields(CHANNEL, rec, ln)
            c = Card(ln, "channel" + (" (restart input)" if restart else ""), rec, fs)
            out.append(c)
            ch = {"ends": [c.value("JEND 1"), c.value("JEND 2")], "length": _num(c.value("CLEN")),
                  "width": _num(c.value("WIDTH")), "depth": _num(c.value("DEPTH")),
                  "direction": _num(c.value("CDIR")), "manning": _num(c.value("ROUGH")),
                  "velocity": _num(c.value("VEL"))}
            if c.value("number") != n:
                ch["number"] = c.value("number")
            channels.append(ch)
    if not restart:
        model["junctions"], model["channels"] = junctions, channels

    header("constant_flows")
    ln, rec = src.take("constant-flow count card")
    c = Card(ln, "constant-flow count", rec, _fields([("NCF", 1, 5, "I", "number of constant flows")], rec, ln))
    out.append(c)
    model["constant_flows"] = []
    for i in range(1, c.value("NCF") + 1):
        ln, rec = src.take(f"constant-flow card {i}")
        cf = Card(ln, "constant flow", rec,
                  _fields([("JCF", 1, 10, "I", "junction"),
                           ("QCF", 11, 10, "F", "flow, m3/s (withdrawal positive, input negative)")], rec, ln))
        out.append(cf)
        model["constant_flows"].append({"junction": cf.value("JCF"), "flow": _num(cf.value("QCF"))})

    header("variable_flows")
    ln, rec = src.take("variable-flow count card")
    c = Card(ln, "variable-flow count", rec, _fields([("NVF", 1, 5, "I", "number of variable flows")], rec, ln))
    out.append(c)
    model["variable_flows"] = []
    for k in range(1, c.value("NVF") + 1):
        ln, rec = src.take(f"variable-flow card {k}")
        vf = Card(ln, "variable flow", rec, _fields([("JVF", 1, 10, "I", "junction"),
                                                    ("NPVF", 11, 10, "I", "number of points")], rec, ln))
        out.append(vf)
        npts = vf.value("NPVF")
        pts = []
        for p in range(max(1, (npts + 3) // 4)):
            ln, rec = src.take("variable-flow point card")
            fs, vals = _entries(rec, ln, max(0, min(4, npts - 4 * p)),
                                [("flow", 11, 10, "flow, m3/s (withdrawal positive)")])
            out.append(Card(ln, "variable-flow points", rec, fs))
            pts += [[_num(x) for x in v] for v in vals]
        model["variable_flows"].append({"junction": vf.value("JVF"), "points": pts})

    header("boundaries")
    ln, rec = src.take("seaward-boundary count card")
    c = Card(ln, "seaward-boundary count", rec,
             _fields([("NSEA", 1, 5, "I", "number of seaward boundaries (junctions 1..NSEA)")], rec, ln))
    out.append(c)
    model["boundaries"] = []
    for i in range(1, max(0, c.value("NSEA")) + 1):
        ln, rec = src.take(f"boundary card {i}")
        bc = Card(ln, f"boundary {i}", rec, _fields(BOUNDARY, rec, ln))
        out.append(bc)
        itide, nd = bc.value("ITIDE"), bc.value("NDATA")
        b = {}
        if itide == 1:
            ln, rec = src.take("period card")
            pc = Card(ln, "harmonic period", rec, _fields([("PERIOD", 1, 10, "F", "tidal period, h (blank: 24)"),
                                                           ("TB0", 11, 10, "F", "hour at which the arguments are 0")],
                                                          rec, ln))
            ln, rec = src.take("coefficient card")
            names = ["A0", "A1", "A2", "A3", "B1", "B2", "B3"]
            meaning = ["mean head, m"] + [f"amplitude of sin({k}WT), m" for k in (1, 2, 3)] + \
                      [f"amplitude of cos({k}WT), m" for k in (1, 2, 3)]
            cc = Card(ln, "harmonic coefficients", rec,
                      _fields([(names[k], 10 * k + 1, 10, "F", meaning[k]) for k in range(7)], rec, ln))
            out += [pc, cc]
            b = {"type": "harmonic", "period": _num(pc.value("PERIOD")), "origin": _num(pc.value("TB0")),
                 "coefficients": [_num(f.value) for f in cc.fields]}
        elif itide in (2, 3):
            if itide == 2:
                ln, rec = src.take("period card of the fit")
                pc = Card(ln, "fit period", rec, _fields([("PERIOD", 1, 10, "F", "tidal period of the fit, h"),
                                                          ("TB0", 11, 10, "F", "hour at which the arguments are 0")],
                                                         rec, ln))
                out.append(pc)
            ents = []
            for p in range(max(1, (nd + 3) // 4)):
                ln, rec = src.take("table card")
                fs, vals = _entries(rec, ln, max(0, min(4, nd - 4 * p)), [("head", 11, 10, "head, m")])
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
    c = Card(ln, "wind count", rec, _fields([("NWIND", 1, 5, "I", "number of wind entries (0: no wind)")], rec, ln))
    out.append(c)
    nw = c.value("NWIND")
    wind = []
    for p in range((nw + 3) // 4 if nw > 0 else 0):
        ln, rec = src.take("wind card")
        fs, vals = _entries(rec, ln, min(4, nw - 4 * p), [("speed", 11, 5, "wind speed, m/s"),
                                                          ("direction", 16, 5, "wind direction, degrees")])
        out.append(Card(ln, "wind entries", rec, fs))
        wind += [[_num(x) for x in v] for v in vals]
    model["wind"] = wind
    for k in range(src.i, len(src.lines)):
        out.append(Card(k + 1, "not read", src.lines[k]))
    return out, model
