"""Named parameters of a simulation, as ensembles and calibrations set them.

    roughness           Manning's n of every channel
    roughness_scale     every channel's n times this factor (of the deck's n)
    roughness.N         Manning's n of channel N
    constant_flow.I     constant flow I of the deck, m3/s (withdrawals positive)
    amplitude.B.K       amplitude of harmonic K (1..3) of seaward boundary B, m
    phase.B.K           its phase, degrees
    mean.B              the mean level A0 of seaward boundary B, m

Numbers are the deck's (1-based). In a result (an ensemble's, a
calibration's trials) a parameter is a coordinate along `member` named by
coordinate_name: its name with each "." made "_" (roughness_scale,
roughness_44, constant_flow_1, amplitude_1_2, phase_1_2, mean_1), with a
long_name, its units and its own name in the attribute `parameter`. The factor and the all-channel value are
applied before the values of single channels. Every relative parameter is
relative to the deck, however often it is set: roughness_scale scales the
deck's n (1.1 twice is 1.1 times the deck's n, not 1.21 times), and an
amplitude given without its phase takes the deck's phase of that harmonic
(and a phase without its amplitude the deck's amplitude).
"""

import math
import re

__all__ = ["PARAMETER_FORMS", "check_names", "check_against", "apply_parameters", "deck_values",
           "coordinate_name", "coordinate_attrs"]

PARAMETER_FORMS = ("roughness", "roughness_scale", "roughness.N", "constant_flow.I",
                   "amplitude.B.K", "phase.B.K", "mean.B")

_FORMS = [
    (re.compile(r"^roughness$"), "all"),
    (re.compile(r"^roughness_scale$"), "scale"),
    (re.compile(r"^roughness\.(\d+)$"), "channel"),
    (re.compile(r"^constant_flow\.(\d+)$"), "flow"),
    (re.compile(r"^amplitude\.(\d+)\.(\d+)$"), "amplitude"),
    (re.compile(r"^phase\.(\d+)\.(\d+)$"), "phase"),
    (re.compile(r"^mean\.(\d+)$"), "mean"),
]


def _parse(name):
    for pattern, kind in _FORMS:
        m = pattern.match(name)
        if m:
            return kind, tuple(int(g) for g in m.groups())
    raise ValueError(f"unknown parameter \"{name}\" (known forms: {', '.join(PARAMETER_FORMS)})")


def coordinate_name(name):
    """The name of a parameter's coordinate in a result: "constant_flow.1"
    is constant_flow_1 (every "." made "_"; no two parameters share one)."""
    _parse(name)
    return name.replace(".", "_")


def coordinate_attrs(name, channel_ids=None):
    """The attributes of a parameter's coordinate: long_name, units (UDUNITS)
    and `parameter`, the parameter's own name. `channel_ids` (a model's IDs,
    channel N at N - 1) adds a channel's ID to its long name."""
    kind, nums = _parse(name)
    if kind == "all":
        words, units = "Manning's n of every channel", "s m-1/3"
    elif kind == "scale":
        words, units = "factor on every channel's Manning's n (the deck's)", "1"
    elif kind == "channel":
        words, units = f"Manning's n of channel {nums[0]}", "s m-1/3"
        if channel_ids and 1 <= nums[0] <= len(channel_ids) and channel_ids[nums[0] - 1] != str(nums[0]):
            words += f" ({channel_ids[nums[0] - 1]})"
    elif kind == "flow":
        words, units = f"constant flow {nums[0]} of the deck (withdrawals positive)", "m3 s-1"
    elif kind == "amplitude":
        words, units = f"amplitude of harmonic {nums[1]} of seaward boundary {nums[0]}", "m"
    elif kind == "phase":
        words, units = f"phase of harmonic {nums[1]} of seaward boundary {nums[0]}", "degree"
    else:
        words, units = f"mean level (A0) of seaward boundary {nums[0]}", "m"
    return {"long_name": "parameter: " + words, "units": units, "parameter": name}


def check_names(params):
    """Raises ValueError for a parameter name of no known form."""
    for name in params:
        _parse(name)


def deck_values(sim):
    """Copies of the values that relative parameters are relative to, as the
    deck gives them (taken when the simulation is made)."""
    try:
        return {"roughness": sim.roughness.copy(),
                "coefficients": sim.boundary_table["coefficients"].copy()}
    except (AttributeError, RuntimeError, ValueError):
        return None


def check_against(sim, params):
    """Raises ValueError for a parameter that names a channel, constant flow,
    boundary or harmonic the simulation's deck does not have."""
    counts = {"channel": ("channel", sim.channels), "flow": ("constant flow", len(sim.constant_flows["junction"])),
              "amplitude": ("seaward boundary", sim.boundaries), "phase": ("seaward boundary", sim.boundaries),
              "mean": ("seaward boundary", sim.boundaries)}
    for name in params:
        kind, nums = _parse(name)
        if kind not in counts:
            continue
        what, n = counts[kind]
        if not 1 <= nums[0] <= n:
            have = f"{n} {what}s" if n != 1 else f"one {what}"
            raise ValueError(f"parameter \"{name}\": the deck has no {what} {nums[0]} (it has {have})"
                             if n else f"parameter \"{name}\": the deck has no {what}s")
        if kind in ("amplitude", "phase") and not 1 <= nums[1] <= 3:
            raise ValueError(f"parameter \"{name}\": a boundary has harmonics 1 to 3, not {nums[1]}")


def apply_parameters(sim, params):
    """Sets the parameters on a simulation that has not stepped yet (or
    between steps). A refused value raises ValueError."""
    parsed = [(_parse(name), float(value)) for name, value in params.items()]
    order = {"scale": 0, "all": 1}
    parsed.sort(key=lambda p: order.get(p[0][0], 2))
    deck = getattr(sim, "_deck_values", None) or deck_values(sim)
    harmonics = {}
    for (kind, nums), value in parsed:
        if kind == "scale":
            for n, r in enumerate(deck["roughness"], 1):
                sim.set_roughness(n, float(r) * value)
        elif kind == "all":
            for n in range(1, sim.channels + 1):
                sim.set_roughness(n, value)
        elif kind == "channel":
            sim.set_roughness(nums[0], value)
        elif kind == "flow":
            sim.set_constant_flow(nums[0], value)
        elif kind == "mean":
            sim.set_boundary_mean(nums[0], value)
        else:
            harmonics.setdefault(nums, {})[kind] = value
    if harmonics:
        coef = deck["coefficients"]
        for (b, k), given in harmonics.items():
            if not (1 <= b <= coef.shape[0]) or not (1 <= k <= 3):
                # Let the engine refuse it in its own words.
                sim.set_boundary_harmonic(b, k, given.get("amplitude", 0.0), given.get("phase", 0.0))
                continue
            a, bb = float(coef[b - 1, k]), float(coef[b - 1, 3 + k])
            amplitude = given.get("amplitude", math.hypot(a, bb))
            phase = given.get("phase", math.degrees(math.atan2(bb, a)))
            sim.set_boundary_harmonic(b, k, amplitude, phase)
