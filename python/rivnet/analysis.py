"""Tidal analysis of a head or flow series.

    from rivnet import analysis
    fit = analysis.harmonic(ds.head.sel(junction=18), constituents=["M2", "M4", "M6"])
    print(fit.table())                     # amplitude and phase with 95 % intervals
    fit.mean, fit["M2"].amplitude, fit["M2"].phase
    analysis.tidal_range(series)           # mean range over whole tidal periods
    analysis.lag(mouth, upstream, "M2")    # hours of lag and the amplitude ratio
    analysis.godin(flow)                   # the tidally filtered (net) series

A series is an xarray.DataArray along `time` (seconds or datetimes), or
values with `times=`. NaN values are gaps and are left out.

The harmonic analysis fits, by linear least squares,

    h(t) = Z0 + sum_k a_k cos(w_k (t - t0) - g_k)

to the samples: Z0 is the mean level, a_k the amplitude and g_k the phase
lag (degrees, 0 to 360) of constituent k, relative to the origin t0 (time
0 of a series in seconds; 1970-01-01 00:00 for calendar times, or
`origin=`). There are no astronomical arguments and no nodal corrections:
the phases are lags behind the origin, comparable between series that
share it. Intervals come from the covariance of the fitted coefficients
with the residual variance, taken as white noise (they are too narrow when
the residual is coloured, e.g. by a surge left in the record).

Two constituents can be told apart only when the record spans at least
one period of their beat, 360 / |w_1 - w_2| hours (the Rayleigh criterion,
with a factor `rayleigh`, default 1); otherwise harmonic() raises
RayleighError naming the pair and the record length needed.

Command line:

    python3 -m rivnet.analysis RESULT.nc --junction 18 [--constituents M2,M4,M6]
    python3 -m rivnet.analysis SERIES.csv [--column head]
"""

import argparse
import math
import sys
from dataclasses import dataclass, field

import numpy as np

from .tides import SPEEDS, series_seconds, speed_of

__all__ = ["RayleighError", "Constituent", "HarmonicFit", "harmonic", "rayleigh_check",
           "tidal_range", "lag", "godin", "series_of", "main"]

Z95 = 1.959963984540054   # two-sided 95 % point of the normal distribution


class RayleighError(ValueError):
    """Two constituents that the record is too short to separate."""


@dataclass(frozen=True)
class Constituent:
    name: str
    speed: float           # degrees per hour
    amplitude: float       # units of the series
    phase: float           # degrees, 0 to 360
    amplitude_ci: float    # half-width of the 95 % interval
    phase_ci: float        # degrees

    @property
    def period(self):
        """Hours."""
        return 360.0 / self.speed


@dataclass
class HarmonicFit:
    mean: float
    mean_ci: float
    constituents: dict                 # name -> Constituent, in the order asked
    residual_std: float
    samples: int
    record_hours: float
    units: str = ""
    origin: object = None
    residual: np.ndarray = field(default=None, repr=False)

    def __getitem__(self, name):
        return self.constituents[name.upper() if name.upper() in self.constituents else name]

    def predict(self, times, origin=None):
        """The fitted tide at `times` (seconds or datetimes, same origin rule)."""
        t = series_seconds(times, self.origin if origin is None else origin)
        h = np.full(t.shape, self.mean)
        for c in self.constituents.values():
            w = math.radians(c.speed) / 3600.0
            h += c.amplitude * np.cos(w * t - math.radians(c.phase))
        return h

    def table(self):
        """The fit as text: one line per constituent."""
        u = f" {self.units}" if self.units else ""
        lines = [f"mean level {self.mean:.4f} +- {self.mean_ci:.4f}{u}; {self.samples} samples over "
                 f"{self.record_hours / 24:.2f} days; residual std {self.residual_std:.4f}{u}",
                 f"{'name':<6} {'speed deg/h':>12} {'amplitude':>10} {'+-95%':>8} {'phase deg':>10} {'+-95%':>7}"]
        for c in self.constituents.values():
            lines.append(f"{c.name:<6} {c.speed:12.7f} {c.amplitude:10.4f} {c.amplitude_ci:8.4f} "
                         f"{c.phase:10.2f} {c.phase_ci:7.2f}")
        return "\n".join(lines)

    def to_dataset(self):
        """The constituents as an xarray.Dataset along `constituent`."""
        import xarray as xr
        names = list(self.constituents)
        cs = list(self.constituents.values())
        return xr.Dataset(
            {"amplitude": ("constituent", [c.amplitude for c in cs], {"units": self.units}),
             "amplitude_ci": ("constituent", [c.amplitude_ci for c in cs],
                              {"units": self.units, "long_name": "half-width of the 95 % interval"}),
             "phase": ("constituent", [c.phase for c in cs], {"units": "degree"}),
             "phase_ci": ("constituent", [c.phase_ci for c in cs], {"units": "degree"}),
             "speed": ("constituent", [c.speed for c in cs], {"units": "degree hour-1"})},
            coords={"constituent": names},
            attrs={"mean": self.mean, "mean_ci": self.mean_ci, "residual_std": self.residual_std,
                   "samples": self.samples, "record_hours": self.record_hours})


def series_of(series, times=None):
    """(times, values, units) of a DataArray along time or of values with
    times. Times stay as given (seconds or datetime64)."""
    if times is None:
        if not hasattr(series, "dims") or "time" not in series.coords:
            raise ValueError("give times= or a DataArray with a time coordinate")
        if series.ndim != 1:
            raise ValueError(f"the series has dimensions {series.dims}; select one station "
                             "(e.g. .sel(junction=18))")
        return np.asarray(series["time"].values), np.asarray(series.values, dtype=np.float64), \
            str(series.attrs.get("units", ""))
    values = np.asarray(series, dtype=np.float64)
    times = np.asarray(times)
    if values.shape != times.shape:
        raise ValueError(f"{values.size} values and {times.size} times")
    return times, values, str(getattr(series, "attrs", {}).get("units", ""))


def rayleigh_check(constituents, record_hours, rayleigh=1.0):
    """Raises RayleighError for the first pair closer than the record allows."""
    named = [speed_of(c) for c in constituents]
    for i in range(len(named)):
        for j in range(i + 1, len(named)):
            (a, wa), (b, wb) = named[i], named[j]
            dw = abs(wa - wb)
            need = rayleigh * 360.0 / dw if dw > 0 else math.inf
            if record_hours < need:
                raise RayleighError(
                    f"{a} and {b} cannot be separated in a record of {record_hours / 24:.2f} days: "
                    f"their speeds differ by {dw:.7f} deg/h, so the record must span at least "
                    f"{need / 24:.2f} days (Rayleigh criterion {rayleigh:g}); "
                    f"analyse a longer record or leave one of them out")


def harmonic(series, constituents=("M2",), *, times=None, origin=None, rayleigh=1.0):
    """Harmonic least-squares analysis: a HarmonicFit with the mean level
    and each constituent's amplitude and phase with 95 % intervals."""
    t, y, units = series_of(series, times)
    t = series_seconds(t, origin)
    keep = np.isfinite(y) & np.isfinite(t)
    t, y = t[keep], y[keep]
    named = [speed_of(c) for c in constituents]
    if len({n for n, _ in named}) != len(named):
        raise ValueError("a constituent is named twice")
    p = 1 + 2 * len(named)
    if len(y) <= p:
        raise ValueError(f"{len(y)} valid samples cannot fit {p} coefficients")
    hours = float(t.max() - t.min()) / 3600.0
    rayleigh_check(constituents, hours, rayleigh)
    cols = [np.ones_like(t)]
    for _, speed in named:
        w = math.radians(speed) / 3600.0
        cols += [np.cos(w * t), np.sin(w * t)]
    X = np.column_stack(cols)
    coef, _, rank, _ = np.linalg.lstsq(X, y, rcond=None)
    if rank < p:
        raise ValueError("the samples do not determine every coefficient (too few or too regular)")
    resid = y - X @ coef
    dof = len(y) - p
    s2 = float(resid @ resid) / dof
    cov = s2 * np.linalg.inv(X.T @ X)
    out = {}
    for k, (name, speed) in enumerate(named):
        i = 1 + 2 * k
        a, b = coef[i], coef[i + 1]
        va, vb, cab = cov[i, i], cov[i + 1, i + 1], cov[i, i + 1]
        amp = math.hypot(a, b)
        if amp > 0:
            v_amp = (a * a * va + b * b * vb + 2 * a * b * cab) / amp ** 2
            v_ph = (b * b * va + a * a * vb - 2 * a * b * cab) / amp ** 4
        else:
            v_amp, v_ph = max(va, vb), math.pi ** 2
        phase = math.degrees(math.atan2(b, a)) % 360.0
        out[name] = Constituent(name, speed, amp, phase, Z95 * math.sqrt(max(v_amp, 0.0)),
                                min(180.0, math.degrees(Z95 * math.sqrt(max(v_ph, 0.0)))))
    return HarmonicFit(float(coef[0]), Z95 * math.sqrt(cov[0, 0]), out, math.sqrt(s2), len(y), hours,
                       units, origin, resid)


def tidal_range(series, *, times=None, period=360.0 / SPEEDS["M2"]):
    """The mean tidal range: the mean over the record's whole periods
    (`period` hours, default M2's) of the highest minus the lowest value.
    Returns (mean range, array of the ranges of each period)."""
    t, y, _ = series_of(series, times)
    t = series_seconds(t)
    keep = np.isfinite(y)
    t, y = t[keep], y[keep]
    if len(t) == 0:
        raise ValueError("the series has no values")
    span = period * 3600.0
    k = np.floor((t - t[0]) / span).astype(int)
    whole = int((t[-1] - t[0]) // span)
    if whole < 1:
        raise ValueError(f"the record ({(t[-1] - t[0]) / 3600:.2f} h) is shorter than one period "
                         f"({period:.2f} h)")
    ranges = np.array([y[k == i].max() - y[k == i].min() for i in range(whole) if np.any(k == i)])
    return float(ranges.mean()), ranges


def lag(upstream_of, downstream_of, constituent="M2", *, times=None, times2=None, origin=None):
    """How much later the tide of `constituent` reaches the second station
    than the first: (lag in hours, amplitude ratio second/first). The lag
    is taken in [0, one period)."""
    consts = [constituent]
    f1 = harmonic(upstream_of, consts, times=times, origin=origin)
    f2 = harmonic(downstream_of, consts, times=times2 if times2 is not None else times, origin=origin)
    c1, c2 = list(f1.constituents.values())[0], list(f2.constituents.values())[0]
    dg = (c2.phase - c1.phase) % 360.0
    return dg / c1.speed, c2.amplitude / c1.amplitude


def godin(series, *, times=None):
    """Godin's tidal low-pass filter: moving means over 24, 24 and 25 hours
    one after the other (for regularly sampled series, at most one hour
    apart). The result has the series' times, NaN within 35.5 hours of the
    ends and around gaps. Returns a DataArray for a DataArray, else an array."""
    t, y, _ = series_of(series, times)
    s = series_seconds(t)
    if len(s) < 2:
        raise ValueError("the series is too short to filter")
    steps = np.diff(s)
    dt = float(np.median(steps))
    if dt <= 0 or np.max(np.abs(steps - dt)) > 1e-6 * dt + 1e-3:
        raise ValueError("Godin's filter needs regularly spaced times")
    if dt > 3600.0:
        raise ValueError(f"Godin's filter needs samples at most one hour apart (these are {dt / 3600:.2f} h)")
    out = y.copy()
    for k, hours in enumerate((24.0, 24.0, 25.0)):
        n = max(1, int(round(hours * 3600.0 / dt)))
        out = _moving_mean(out, n, late=k % 2 == 1)
    if hasattr(series, "dims") and times is None:
        r = series.copy(data=out.astype(series.dtype if series.dtype.kind == "f" else np.float64))
        r.attrs = dict(series.attrs)
        r.attrs["cell_methods"] = "time: mean (Godin filter 24 h, 24 h, 25 h)"
        return r
    return out


def _moving_mean(y, n, late=False):
    """Centred moving mean of n samples (for even n half a sample early, or
    late when `late`, so that Godin's two 24-hour passes together centre);
    NaN where the window is not full or holds a NaN."""
    out = np.full(y.shape, np.nan)
    if len(y) < n:
        return out
    c = np.concatenate([[0.0], np.cumsum(np.where(np.isfinite(y), y, 0.0))])
    bad = np.concatenate([[0], np.cumsum(~np.isfinite(y))])
    sums = c[n:] - c[:-n]
    nbad = bad[n:] - bad[:-n]
    means = np.where(nbad == 0, sums / n, np.nan)
    start = n // 2 if late else (n - 1) // 2
    out[start:start + len(means)] = means
    return out


def _read_series(args):
    """(times, values, units, label) named by the command line."""
    path = args.file
    if path.endswith(".csv"):
        import csv
        with open(path, newline="") as f:
            rows = list(csv.DictReader(f))
        if not rows:
            raise ValueError(f"{path}: no rows")
        col = args.column or [k for k in rows[0] if k != "time"][0]
        if "time" not in rows[0] or col not in rows[0]:
            raise ValueError(f"{path}: needs columns time and {col}")
        tt = [r["time"] for r in rows]
        try:
            times = np.array([float(x) for x in tt])
        except ValueError:
            times = np.array(tt, dtype="datetime64[ns]")
        values = np.array([float(r[col]) if r[col].strip() else np.nan for r in rows])
        return times, values, "", f"{path} {col}"
    import xarray as xr
    ds = xr.open_dataset(path)
    name = args.column or "head"
    if name not in ds:
        raise ValueError(f"{path}: no variable {name} (has {', '.join(map(str, ds.data_vars))})")
    da = ds[name]
    station = args.channel if args.channel is not None else args.junction
    if station is not None:
        from .series import select_station
        da = select_station(ds, name, station)
    return np.asarray(da["time"].values), np.asarray(da.values, np.float64), \
        str(da.attrs.get("units", "")), f"{path} {name} at {station}"


def main(argv=None, prog="python3 -m rivnet.analysis"):
    p = argparse.ArgumentParser(prog=prog,
                                description="Harmonic analysis of a head or flow series: mean level, "
                                            "amplitude and phase of each constituent with 95 % intervals, "
                                            "the mean tidal range.")
    p.add_argument("file", metavar="FILE", help="a result NetCDF file (.nc) or a CSV file with a time column")
    p.add_argument("--junction", help="junction number (or ID) of a NetCDF result's node series")
    p.add_argument("--channel", help="channel number (or ID) of an edge series (e.g. --column flow)")
    p.add_argument("--column", help="variable of the NetCDF file (default head) or column of the CSV file")
    p.add_argument("--constituents", default="M2,M4,M6",
                   help="comma-separated names (default M2,M4,M6); NAME=HOURS for a period of one's own")
    p.add_argument("--rayleigh", type=float, default=1.0, help="factor of the Rayleigh criterion (default 1)")
    args = p.parse_args(argv)
    consts = []
    for c in args.constituents.split(","):
        c = c.strip()
        if "=" in c:
            n, h = c.split("=", 1)
            consts.append((n, float(h)))
        elif c:
            consts.append(c)
    try:
        t, y, units, label = _read_series(args)
        fit = harmonic(y, consts, times=t, rayleigh=args.rayleigh)
        fit.units = units
    except (ValueError, OSError, KeyError) as e:
        print(f"rivnet.analysis: {e}", file=sys.stderr)
        return 2
    print(label)
    print(fit.table())
    try:
        mean_range, ranges = tidal_range(y, times=t, period=list(fit.constituents.values())[0].period)
        print(f"mean tidal range {mean_range:.4f} over {len(ranges)} periods")
    except ValueError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
