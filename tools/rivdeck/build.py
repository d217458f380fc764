"""A network model (the dictionary of grammar.walk, or the TOML file) into
the card images of a deck.

Where the model leaves them out, a junction's list of entering channels and
its surface area (half the plan area of the channels that meet there) are
derived from the channels, so that the two incidence lists agree.
"""

from .cards import FieldError, blank, card, ffld, groups, ifld, text, when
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
    end = run.get("end")
    L = [text(title[0]), text(title[1] if len(title) > 1 else ""), h["control"],
         card(ifld(5, nj), ifld(5, nc), ifld(5, run.get("cycles", 0)), ffld(5, _get(run, "step", where="run."), 0),
              ifld(5, jcunit), _time(_get(run, "start", where="run."), "run.start"),
              _time(end, "run.end") if end is not None else "")]
    out = model.get("output", {})
    plist = list(out.get("print_list", []))
    L += [h["output"], card(ffld(10, out.get("print_start", 0), 2), ffld(10, out.get("print_interval", 0), 2),
                            ifld(5, len(plist)))]
    L += groups(plist, 16, lambda j: ifld(5, j))
    s = model.get("summary", {})
    L += [h["summary"], card(ifld(5, s.get("option", 0)), _time(s.get("start", [1, 0, 0]), "summary.start"),
                             ffld(5, s.get("period", 0), 0), ifld(5, s.get("nodyn", 1)), ifld(5, s.get("nskip", 1)))]
    L.append(h["junctions"])
    if not restart:
        table = incidence(model)
        for j, jn in enumerate(junctions, 1):
            chans = jn["channels"] if "channels" in jn else jchan(model, j, table)
            surf = jn["surface"] if "surface" in jn else surface(model, j, table)
            L.append(card(ifld(5, jn.get("number", j)), ffld(10, jn.get("head", 0.0), 4), ffld(10, surf, 0),
                          ffld(10, jn.get("base", 0.0), 3), *(ifld(5, n) for n in chans)))
    L.append(h["channels"])
    if not restart:
        for n, c in enumerate(channels, 1):
            ends = _get(c, "ends", where=f"channels[{n}].")
            L.append(card(ifld(5, c.get("number", n)), ffld(10, _get(c, "length", where=f"channels[{n}]."), 1),
                          ffld(10, _get(c, "width", where=f"channels[{n}]."), 1),
                          ffld(10, _get(c, "depth", where=f"channels[{n}]."), 3), ffld(10, c.get("direction", 0.0), 1),
                          ffld(10, _get(c, "manning", where=f"channels[{n}]."), 4), ffld(10, c.get("velocity", 0.0), 4),
                          ifld(5, ends[0]), ifld(5, ends[1])))
    cflows = model.get("constant_flows", [])
    L += [h["constant_flows"], card(ifld(5, len(cflows)))]
    L += [card(ifld(10, f["junction"]), ffld(10, f["flow"], 3)) for f in cflows]
    vflows = model.get("variable_flows", [])
    L += [h["variable_flows"], card(ifld(5, len(vflows)))]
    for f in vflows:
        pts = list(f["points"])
        L.append(card(ifld(10, f["junction"]), ifld(10, len(pts))))
        L += groups(pts, 4, lambda p: when(p[0], p[1], p[2]) + ffld(10, p[3], 2))
    bounds = model.get("boundaries", [])
    L += [h["boundaries"], card(ifld(5, len(bounds)))]
    for i, b in enumerate(bounds, 1):
        L += _boundary(b, i)
    wind = model.get("wind", [])
    L += [h["wind"], card(ifld(5, len(wind)))]
    if wind:
        L += groups(list(wind), 4, lambda w: when(w[0], w[1], w[2]) + ffld(5, w[3], 1) + ffld(5, w[4], 0))
    return L


def _entry(e):
    return when(e[0], e[1], e[2]) + ffld(10, e[3], 3)


def _boundary(b, i):
    kind = b.get("type")
    where = f"boundaries[{i}]."
    if kind == "harmonic":
        coef = list(_get(b, "coefficients", where=where))
        if len(coef) != 7:
            raise ModelError(f"{where}coefficients must hold 7 values: A0, A1, A2, A3, B1, B2, B3")
        return [card(ifld(5, 1)), card(ffld(10, b.get("period", 0.0), 2), ffld(10, b.get("origin", 0.0), 2)),
                card(*(ffld(10, c, 4) for c in coef))]
    if kind == "table":
        ents = list(_get(b, "entries", where=where))
        return ([card(ifld(5, 3), blank(5), ifld(5, len(ents)), blank(5), blank(15), ffld(5, b.get("scale", 1.0), 2))] +
                groups(ents, 4, _entry))
    if kind == "fitted":
        obs = list(_get(b, "observations", where=where))
        return ([card(ifld(5, 2), blank(5), ifld(5, len(obs)), ifld(5, b.get("iterations", 100)),
                      ffld(5, b.get("residual", 0.0001), 4), ffld(5, b.get("time_shift", 0.0), 2),
                      ffld(5, b.get("phase_shift", 0.0), 2), ffld(5, b.get("scale", 1.0), 2)),
                 card(ffld(10, _get(b, "period", where=where), 2), ffld(10, b.get("origin", 0.0), 2))] +
                groups(obs, 4, _entry))
    if kind == "option":
        return [card(ifld(5, b["option"]))]
    raise ModelError(f"{where}type must be \"harmonic\", \"fitted\" or \"table\"")
