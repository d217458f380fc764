"""Tidal constituents and series times, shared by rivnet.analysis and
rivnet.skill.

Speeds are the standard ones in degrees per (mean solar) hour. A
constituent may also be given as a (name, period in hours) pair, e.g.
("T1242", 12.42) for a deck's own harmonic period.
"""

import numpy as np

__all__ = ["SPEEDS", "speed_of", "series_seconds", "EPOCH"]

# Degrees per hour.
SPEEDS = {
    "SA": 0.0410686, "SSA": 0.0821373, "MM": 0.5443747, "MSF": 1.0158958, "MF": 1.0980331,
    "Q1": 13.3986609, "O1": 13.9430356, "M1": 14.4966939, "P1": 14.9589314, "S1": 15.0,
    "K1": 15.0410686, "J1": 15.5854433, "OO1": 16.1391017,
    "2N2": 27.8953548, "MU2": 27.9682084, "N2": 28.4397295, "NU2": 28.5125831, "M2": 28.9841042,
    "L2": 29.5284789, "T2": 29.9589333, "S2": 30.0, "K2": 30.0821373, "2SM2": 31.0158958,
    "M3": 43.4761563, "MK3": 44.0251729, "MN4": 57.4238337, "M4": 57.9682084, "MS4": 58.9841042,
    "S4": 60.0, "M6": 86.9523127, "2MS6": 87.9682084, "M8": 115.9364166,
}

# The time origin of phases for series with calendar times.
EPOCH = np.datetime64("1970-01-01T00:00:00", "ns")


def speed_of(c):
    """(name, speed in degrees per hour) of a constituent name or a
    (name, period in hours) pair."""
    if isinstance(c, (tuple, list)):
        name, period = c
        period = float(period)
        if not period > 0:
            raise ValueError(f"constituent {name}: the period must be positive, not {period}")
        return str(name), 360.0 / period
    key = str(c).upper()
    if key not in SPEEDS:
        raise ValueError(f"unknown constituent \"{c}\" (known: {', '.join(sorted(SPEEDS))}; "
                         "or give (name, period in hours))")
    return key, SPEEDS[key]


def series_seconds(times, origin=None):
    """Times as float64 seconds from `origin`: numbers are seconds already
    (origin 0 unless given); datetime64 values are taken from `origin`
    (a datetime, default 1970-01-01 00:00)."""
    t = np.asarray(times)
    if np.issubdtype(t.dtype, np.datetime64):
        o = EPOCH if origin is None else np.datetime64(origin, "ns")
        return (t.astype("datetime64[ns]") - o).astype("timedelta64[ns]").astype(np.float64) / 1e9
    if t.dtype == object:
        return series_seconds(np.array(t, dtype="datetime64[ns]"), origin)
    out = t.astype(np.float64)
    if origin is not None:
        out = out - float(origin)
    return out
