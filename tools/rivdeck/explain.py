"""Every card of a deck with its fields named and decoded."""

from .grammar import walk


def _hours(day, hour, minute):
    return (day - 1) * 24 + hour + minute / 60.0


def _clock(day, hour, minute):
    return f"day {day:g} {int(hour):02d}:{int(minute):02d} = hour {_hours(day, hour, minute):.2f} from day 1 00:00"


def _notes(card, state):
    """Decoded meanings of a card's fields, as lines."""
    k = card.kind
    if k == "program control":
        v = {f.name: f.value for f in card.fields}
        state["delt"] = v["DELT"]
        state["start"] = _hours(v["start day"], v["start hour"], v["start minute"])
        out = [f"start: {_clock(v['start day'], v['start hour'], v['start minute'])}",
               f"end: {_clock(v['end day'], v['end hour'], v['end minute'])}"]
        if v["NCYC"] == 0 and v["DELT"] > 0:
            n = int((_hours(v["end day"], v["end hour"], v["end minute"]) - state["start"]) / v["DELT"] * 3600)
            out.append(f"NCYC 0: the run derives {n} cycles from the ending time")
        elif v["DELT"] > 0:
            out.append(f"NCYC wins over the ending time: {v['NCYC']} cycles of {v['DELT']:g} s = "
                       f"{v['NCYC'] * v['DELT'] / 3600:.2f} hours")
        u = v["JCUNIT"]
        out.append("JCUNIT: junction and channel cards follow in this deck" if u in (0, 5) else
                   f"JCUNIT {u}: a restart run; the junction and channel cards are read from RESTART.INP")
        return out
    if k == "output control" and state.get("delt"):
        v = {f.name: f.value for f in card.fields}
        return [f"printout from cycle {int(v['print start'] * 3600 / state['delt'])}, "
                f"every {int(v['print interval'] * 3600 / state['delt'])} cycles"]
    if k == "summary":
        opt = card.value("SUMRY")
        what = {0: "no summary file", 1: "binary summary file SUMRY2.OUT", 2: "text summary file SUMRY2.OUT",
                3: "scratch file only, no summary file"}.get(opt, "no summary line, no summary file")
        return [f"SUMRY {opt}: {what}"]
    if k.startswith("boundary "):
        opt = card.value("ITIDE")
        return [{1: "harmonic: a period card and a coefficient card follow",
                 2: "fitted by least squares: a period card and NDATA observations follow",
                 3: "tabulated high and low waters: NDATA entries follow, four to a card"}.get(
                     opt, "an option the run refuses")]
    return []


def explain(lines, restart_lines=None):
    """The explanation of a deck as text lines."""
    cards, _ = walk(lines, restart_lines)
    state = {}
    out = []
    for c in cards:
        if c.kind in ("header", "title 1", "title 2", "not read") or not c.fields:
            out.append(f"line {c.line:4d}  {c.kind}: {c.text.rstrip()!r}")
            continue
        out.append(f"line {c.line:4d}  {c.kind}")
        for f in c.fields:
            value = f"{f.value:g}" if isinstance(f.value, float) else str(f.value)
            blank = " (blank)" if f.raw.strip() == "" else ""
            out.append(f"    {f.columns:>7}  {f.name:<22} {value:>12}{blank:8}  {f.meaning}")
        out += [f"             {n}" for n in _notes(c, state)]
    return out
