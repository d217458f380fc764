"""Members of an ensemble: a deck plus parameter changes, given one by one,
as a product of parameter lists, or by an ensemble file (TOML):

    deck = "../estuary/ESTUARY.DAT"     # relative to this file

    [record]                             # series to keep (optional)
    every = 40
    junctions = [1, 10, 25]
    channels = [1, 24]
    quantities = ["head", "velocity", "flow"]

    [parameters]                         # set in every member
    "roughness.44" = 0.04

    [sweep]                              # one member per combination
    roughness_scale = [0.8, 0.9, 1.0, 1.1]
    "constant_flow.1" = [-100.0, -150.0]

    [[member]]                           # and/or members one by one
    roughness_scale = 1.5
    deck = "STEEP.DAT"                   # a member may have its own deck

max_junctions and max_channels (top-level keys, 1 to 99999) give the
capacity of a member's model for decks over 200 junctions or channels.
member_files = "members" (a folder, relative to this file) keeps each
member's own files (listing, dump, summary, balance, restart deck) in
members/member-00000, ...; without it the members write none.

Parameter names are those of rivnet.parameters.
"""

import itertools
import os
import tomllib
from dataclasses import dataclass, field

from .parameters import check_names

__all__ = ["Member", "EnsembleSpec", "SpecError", "product", "load_spec"]


class SpecError(ValueError):
    """An ensemble file or member list that cannot be used."""


@dataclass
class Member:
    params: dict = field(default_factory=dict)
    deck: str = None    # path of the member's own deck (None: the ensemble's)


@dataclass
class EnsembleSpec:
    deck: str
    members: list
    record: dict = None
    max_junctions: int = None
    max_channels: int = None
    member_files: str = None   # folder of the members' own files (None: none written)


def product(*dicts, **lists):
    """The parameter sets of every combination of the lists given, e.g.
    product(roughness_scale=[0.9, 1.1], **{"constant_flow.1": [-100, -200]})
    gives four dicts; the first varies slowest."""
    merged = {}
    for d in dicts:
        merged.update(d)
    merged.update(lists)
    names = list(merged)
    for name in names:
        if not isinstance(merged[name], (list, tuple)) or not merged[name]:
            raise SpecError(f"sweep \"{name}\": give a non-empty list of values")
    return [dict(zip(names, values)) for values in itertools.product(*(merged[n] for n in names))]


_RECORD_KEYS = {"every", "junctions", "channels", "quantities"}
_TOP_KEYS = {"deck", "record", "parameters", "sweep", "member", "max_junctions", "max_channels", "member_files"}


def _number(name, value, where):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise SpecError(f"{where}: parameter \"{name}\" must be a number, not {value!r}")
    return float(value)


def _checked_params(params, where):
    try:
        check_names(params)
    except ValueError as e:
        raise SpecError(f"{where}: {e}") from None
    return {name: _number(name, v, where) for name, v in params.items()}


def load_spec(path):
    """Reads an ensemble file; raises SpecError naming the file and the
    place of a fault."""
    path = os.fspath(path)
    try:
        with open(path, "rb") as f:
            data = tomllib.load(f)
    except OSError as e:
        raise SpecError(f"{path}: cannot be read ({e.strerror})") from None
    except tomllib.TOMLDecodeError as e:
        raise SpecError(f"{path}: {e}") from None
    base = os.path.dirname(os.path.abspath(path))
    unknown = set(data) - _TOP_KEYS
    if unknown:
        raise SpecError(f"{path}: unknown key \"{sorted(unknown)[0]}\" (known: {', '.join(sorted(_TOP_KEYS))})")
    if not isinstance(data.get("deck"), str) or not data["deck"]:
        raise SpecError(f"{path}: \"deck\" (the path of the deck) is missing")
    deck = os.path.join(base, data["deck"])
    if not os.path.isfile(deck):
        raise SpecError(f"{path}: the deck {data['deck']} does not exist")

    record = data.get("record")
    if record is not None:
        if not isinstance(record, dict) or set(record) - _RECORD_KEYS:
            raise SpecError(f"{path}: [record] takes {', '.join(sorted(_RECORD_KEYS))}")
        record = dict(record)

    common = _checked_params(data.get("parameters", {}), f"{path}, [parameters]")
    sets = []
    sweep = data.get("sweep")
    if sweep:
        for name, values in sweep.items():
            if not isinstance(values, list) or not values:
                raise SpecError(f"{path}, [sweep]: \"{name}\" must be a non-empty list of numbers")
            _checked_params({name: v for v in values[:1]}, f"{path}, [sweep]")
            for v in values:
                _number(name, v, f"{path}, [sweep]")
        sets.extend(Member(dict(common, **p)) for p in product(**{k: [float(x) for x in v]
                                                                  for k, v in sweep.items()}))
    for i, m in enumerate(data.get("member", []), 1):
        where = f"{path}, member {i}"
        if not isinstance(m, dict):
            raise SpecError(f"{where}: a member is a table of parameters")
        m = dict(m)
        own_deck = m.pop("deck", None)
        if own_deck is not None:
            own_deck = os.path.join(base, own_deck)
            if not os.path.isfile(own_deck):
                raise SpecError(f"{where}: the deck {m.get('deck', own_deck)} does not exist")
        sets.append(Member(dict(common, **_checked_params(m, where)), own_deck))
    if not sets:
        sets.append(Member(dict(common)))
    limits = []
    for key in ("max_junctions", "max_channels"):
        v = data.get(key)
        if v is not None and (isinstance(v, bool) or not isinstance(v, int) or not 1 <= v <= 99999):
            raise SpecError(f"{path}: \"{key}\" must be a whole number 1 to 99999, not {v!r}")
        limits.append(v)
    files = data.get("member_files")
    if files is not None:
        if not isinstance(files, str) or not files:
            raise SpecError(f"{path}: \"member_files\" must be the path of a folder, not {files!r}")
        files = os.path.join(base, files)
    return EnsembleSpec(deck, sets, record, *limits, files)
