"""A network model (the dictionary of grammar.walk, or the TOML file) into
the card images of a deck.

Where the model leaves them out, a junction's list of entering channels and
its surface area (half the plan area of the channels that meet there) are
derived from the channels, so that the two incidence lists agree.
"""

from . import description as D
from .cards import FieldError, card, ffld, groups, ifld, text, when
from .grammar import DEFAULT_HEADERS


class ModelError(ValueError):
    """A model value that cannot be written: names the key (a TOML path of
    names and 0-based row numbers) and, for a row of a CSV file, its place."""

    def __init__(self, message, key=None, place=None):
        super().__init__(message)
        self.key, self.place = key, place


def _get(table, key, default=None, where=""):
    if key in table:
        return table[key]
    if default is None:
        raise ModelError(f"{where}{key} is missing")
    return default


def _time(t, where):
    if not (isinstance(t, (list, tuple)) and len(t) == 3):
        raise ModelError(f"{where} must be [day, hour, minute]")
    return when(*t)


def incidence(model):
    """For every junction, the channels whose ends include it, in channel
    order (one pass over the channels)."""
    out = {}
    for n, c in enumerate(model.get("channels", []), 1):
        for j in dict.fromkeys(int(e) for e in c["ends"]):
            out.setdefault(j, []).append(n)
    return out


def jchan(model, j, table=None):
    """The channels whose ends include junction j, in channel order."""
    return list((table if table is not None else incidence(model)).get(int(j), []))


def surface(model, j, table=None):
    """Half the plan area of the channels that meet at junction j, m2."""
    chans = model.get("channels", [])
    return sum(chans[n - 1]["width"] * chans[n - 1]["length"] / 2.0 for n in jchan(model, j, table))


_PLANS = {}


def _plan(key):
    """Per field of card `key`: the field, the columns before it and how a
    value is written (kept once per card)."""
    plan = _PLANS.get(key)
    if plan is None:
        plan, pos = [], 1
        for f in D.card(key).fields:
            if f.kind == "I" or f.write == "i":
                fmt = (lambda w: lambda v: ifld(w, v))(f.width)
            else:
                fmt = (lambda w, d: lambda v: ffld(w, v, d))(f.width, f.written_decimals)
            # How the value is found: in the row's table by name (then
            # element `index` when given), or element `index` of an entry.
            plan.append((f, f.first - pos, fmt, f.table_key, f.index, f.name, f.default, f.count))
            pos = f.first + f.width * f.count
        _PLANS[key] = plan
    return plan


def entry(key, row=None, given=None):
    """The columns of one entry of card `key` (records/cards.tsv): every
    field at its columns, from `row` (the model's table or entry) by the
    field's key, else from `given` (values by field name the builder
    derives), else the field's default, else blank. Blank columns after
    the last value are left out."""
    out, pending = [], 0   # pending: blank columns not yet written
    is_table = isinstance(row, dict)
    for f, gap, fmt, tkey, index, name, default, count in _plan(key):
        v = None
        if tkey is not None:
            if is_table and tkey in row:
                v = row[tkey]
                if index is not None:
                    v = v[index] if isinstance(v, (list, tuple)) and index < len(v) else None
        elif index is not None and isinstance(row, (list, tuple)) and index < len(row):
            v = row[index]
        if v is None and given:
            v = given.get(name)
        if v is None:
            v = default
        pending += gap
        if count == 1:
            if v is None:
                pending += f.width
                continue
            vals = (v,)
        else:
            vals = list(v) if v is not None else []
            if len(vals) > count:
                raise ModelError(f"{name}: {len(vals)} values; a {D.card(key).what} holds {count}")
        for x in vals:
            if x is None:
                pending += f.width
                continue
            if pending:
                out.append(" " * pending)
                pending = 0
            out.append(fmt(x))
        pending += f.width * (f.count - len(vals))
    return "".join(out)


def card_of(key, row=None, given=None):
    """One card of fixed fields (trailing blanks dropped)."""
    return card(entry(key, row, given))


def cards_of(key, rows):
    """The cards of a list of entries, per_card to a card; at least one."""
    c = D.card(key)
    return groups(list(rows), c.per_card, lambda r: entry(key, r).ljust(c.entry_columns))


def build(model):
    """The card images of the deck (lines without line ends)."""
    try:
        return _build(model)
    except FieldError as e:
        raise ModelError(str(e)) from None


def _build(model):
    h = dict(DEFAULT_HEADERS)
    h.update(model.get("headers", {}))
    run = _get(model, "run", where="")
    title = model.get("title", ["", ""])
    title = ([title] if isinstance(title, str) else list(title)) + ["", ""]
    junctions = model.get("junctions", [])
    channels = model.get("channels", [])
    jcunit = run.get("restart_unit", 0)
    restart = jcunit not in (0, 5)
    nj = run.get("junction_count", len(junctions))
    nc = run.get("channel_count", len(channels))
    _get(run, "step", where="run.")
    _time(_get(run, "start", where="run."), "run.start")
    if run.get("end") is not None:
        _time(run["end"], "run.end")
    L = [text(title[0]), text(title[1] if len(title) > 1 else ""), h["control"],
         card_of("control", run, {"NJ": nj, "NC": nc})]
    out = model.get("output", {})
    plist = list(out.get("print_list", []))
    L += [h["output"], card_of("output", out, {"NJPRT": len(plist)})]
    L += [card(c) for c in cards_of("print_list", [[j] for j in plist])]
    s = model.get("summary", {})
    _time(s.get("start", [1, 0, 0]), "summary.start")
    L += [h["summary"], card_of("summary", s)]
    L.append(h["junctions"])
    if not restart:
        table = incidence(model)
        for j, jn in enumerate(junctions, 1):
            L.append(card_of("junction", jn, {"number": j, "JCHAN": jchan(model, j, table),
                                              "SURF": surface(model, j, table) if "surface" not in jn else None}))
    L.append(h["channels"])
    if not restart:
        for n, c in enumerate(channels, 1):
            for k in ("ends", "length", "width", "depth", "manning"):
                _get(c, k, where=f"channels[{n}].")
            L.append(card_of("channel", c, {"number": n}))
    cflows = model.get("constant_flows", [])
    L += [h["constant_flows"], card_of("cf_count", None, {"NCF": len(cflows)})]
    L += [card_of("constant_flow", f) for f in cflows]
    vflows = model.get("variable_flows", [])
    L += [h["variable_flows"], card_of("vf_count", None, {"NVF": len(vflows)})]
    for f in vflows:
        pts = list(f["points"])
        L.append(card_of("variable_flow", f, {"NPVF": len(pts)}))
        L += cards_of("vf_points", pts)
    bounds = model.get("boundaries", [])
    L += [h["boundaries"], card_of("sea_count", None, {"NSEA": len(bounds)})]
    for i, b in enumerate(bounds, 1):
        L += _boundary(b, i)
    wind = model.get("wind", [])
    L += [h["wind"], card_of("wind_count", None, {"NWIND": len(wind)})]
    if wind:
        L += cards_of("wind_entries", wind)
    return L


def _boundary(b, i):
    kind = b.get("type")
    where = f"boundaries[{i}]."
    if kind == "harmonic":
        coef = list(_get(b, "coefficients", where=where))
        if len(coef) != 7:
            raise ModelError(f"{where}coefficients must hold 7 values: A0, A1, A2, A3, B1, B2, B3")
        return [card_of("boundary", None, {"ITIDE": 1}), card_of("harmonic_period", b), card_of("harmonic_coef", b)]
    if kind == "table":
        ents = list(_get(b, "entries", where=where))
        return ([card_of("boundary", {"scale": b.get("scale", 1.0)}, {"ITIDE": 3, "NDATA": len(ents)})] +
                cards_of("table_entries", ents))
    if kind == "fitted":
        obs = list(_get(b, "observations", where=where))
        _get(b, "period", where=where)
        # The fit's parameters the model leaves out: 100 sweeps, a residual
        # of 0.0001 m, no shifts, the heads as given.
        fit = {"iterations": 100, "residual": 0.0001, "time_shift": 0.0, "phase_shift": 0.0, "scale": 1.0}
        fit.update({k: b[k] for k in fit if k in b})
        return ([card_of("boundary", fit, {"ITIDE": 2, "NDATA": len(obs)}), card_of("fit_period", b)] +
                cards_of("fit_obs", obs))
    if kind == "option":
        return [card_of("boundary", None, {"ITIDE": b["option"]})]
    raise ModelError(f"{where}type must be \"harmonic\", \"fitted\" or \"table\"")
