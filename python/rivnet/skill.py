"""The model against observations: align, score, plot.

    from rivnet import skill
    obs = skill.read_observations("tide_gauge.csv")          # time,value (gaps allowed)
    model = skill.select_station(ds, "head", 18)              # junction number, ID or name
    s = skill.compare(model, obs, constituents=["M2", "M4"])
    s.rmse, s.bias, s.correlation, s.willmott, s.tides["M2"].amplitude_ratio
    skill.plot(s, "junction18.png")

The model is interpolated (linearly in time) at the observations' own
times; observations outside the model's span and gaps (NaN, empty CSV
cells) are left out. Model times in seconds are taken from
`reference_date` when the observations carry calendar times (the command
line's NetCDF file has calendar times already).

Scores (model minus observed): bias, RMSE, the correlation coefficient and
Willmott's index of agreement d = 1 - sum (m - o)^2 / sum (|m - mean o| +
|o - mean o|)^2 (1 is perfect). For tides, each constituent's amplitude
ratio (model / observed) and phase error (model minus observed, degrees in
(-180, 180]: positive when the model's tide is late), both from harmonic
analyses of the aligned series.

Command line:

    python3 -m rivnet.skill RESULT.nc OBSERVED.csv --junction 18 [--constituents M2,M4] [--plot OUT.png]
"""

import argparse
import math
import os
import sys
from dataclasses import dataclass, field

import numpy as np

from ._atomic_file import replaced_atomically
from .analysis import harmonic
from .series import select_station
from .tides import series_seconds

__all__ = ["Aligned", "TideSkill", "Skill", "read_observations", "select_station", "align", "scores",
           "compare", "plot", "main"]


@dataclass
class Aligned:
    seconds: np.ndarray       # observation times, s from the common origin
    times: np.ndarray         # the same as the observations gave them
    model: np.ndarray
    observed: np.ndarray
    units: str = ""
    label: str = ""


@dataclass(frozen=True)
class TideSkill:
    amplitude_ratio: float
    phase_error: float        # degrees, model minus observed
    model_amplitude: float
    observed_amplitude: float


@dataclass
class Skill:
    n: int
    bias: float
    rmse: float
    correlation: float
    willmott: float
    tides: dict = field(default_factory=dict)
    aligned: Aligned = field(default=None, repr=False)

    def table(self):
        u = f" {self.aligned.units}" if self.aligned is not None and self.aligned.units else ""
        lines = [f"{self.n} observations: bias {self.bias:.4f}{u}, RMSE {self.rmse:.4f}{u}, "
                 f"correlation {self.correlation:.4f}, Willmott skill {self.willmott:.4f}"]
        if self.tides:
            lines.append(f"{'name':<6} {'model':>9} {'observed':>9} {'ratio':>7} {'phase error deg':>16}")
            for name, t in self.tides.items():
                lines.append(f"{name:<6} {t.model_amplitude:9.4f} {t.observed_amplitude:9.4f} "
                             f"{t.amplitude_ratio:7.4f} {t.phase_error:16.2f}")
        return "\n".join(lines)


def read_observations(path, column=None, time_column="time"):
    """An observation series as an xarray.DataArray along time: a CSV file
    (a time column of ISO dates or seconds, a value column; empty cells
    are gaps) or a NetCDF file (the variable `column`, or its only one)."""
    import xarray as xr
    path = os.fspath(path)
    if path.endswith(".nc"):
        ds = xr.open_dataset(path)
        names = [v for v in ds.data_vars if "time" in ds[v].dims]
        name = column or (names[0] if len(names) == 1 else None)
        if name is None or name not in ds:
            raise ValueError(f"{path}: name the variable (one of {', '.join(map(str, names))})")
        da = ds[name].load()
        if da.ndim != 1:
            raise ValueError(f"{path}: {name} has dimensions {da.dims}; give a series along time")
        return da
    import csv
    with open(path, newline="") as f:
        reader = csv.reader(f)
        try:
            header = [h.strip() for h in next(reader)]
        except StopIteration:
            raise ValueError(f"{path}: the file is empty") from None
        if time_column not in header:
            raise ValueError(f"{path}, line 1: no \"{time_column}\" column (columns: {', '.join(header)})")
        values = [h for h in header if h != time_column]
        name = column or (values[0] if values else None)
        if name not in header:
            raise ValueError(f"{path}, line 1: no \"{name}\" column (columns: {', '.join(header)})")
        it, iv = header.index(time_column), header.index(name)
        times, obs = [], []
        for line, row in enumerate(reader, 2):
            if not row or row[0].startswith("#"):
                continue
            try:
                times.append(row[it].strip())
                cell = row[iv].strip() if iv < len(row) else ""
                obs.append(float(cell) if cell and cell.lower() != "nan" else math.nan)
            except ValueError:
                raise ValueError(f"{path}, line {line}, column {name}: \"{row[iv]}\" is not a number") from None
    try:
        t = np.array([float(x) for x in times])
    except ValueError:
        try:
            t = np.array(times, dtype="datetime64[ns]")
        except ValueError as e:
            raise ValueError(f"{path}: times must be all seconds or all ISO dates ({e})") from None
    order = np.argsort(t, kind="stable")
    return xr.DataArray(np.array(obs)[order], coords={"time": t[order]}, dims="time", name=name)


def align(model, observed, *, reference_date=None):
    """The model at the observations' times (an Aligned). `model` and
    `observed` are DataArrays along time."""
    tm, to = np.asarray(model["time"].values), np.asarray(observed["time"].values)
    cal_m, cal_o = np.issubdtype(tm.dtype, np.datetime64), np.issubdtype(to.dtype, np.datetime64)
    if cal_m != cal_o:
        if reference_date is None:
            raise ValueError("one series has calendar times and the other seconds: give reference_date "
                             "(the calendar time of model time 0)")
        ref = np.datetime64(reference_date, "ns")
        sm = series_seconds(tm, ref) if cal_m else series_seconds(tm)
        so = series_seconds(to, ref) if cal_o else series_seconds(to)
    else:
        sm, so = series_seconds(tm), series_seconds(to)
    ym = np.asarray(model.values, dtype=np.float64)
    yo = np.asarray(observed.values, dtype=np.float64)
    good_m = np.isfinite(ym)
    sm, ym = sm[good_m], ym[good_m]
    if len(sm) < 2:
        raise ValueError("the model series has fewer than two values")
    keep = np.isfinite(yo) & (so >= sm[0]) & (so <= sm[-1])
    if not np.any(keep):
        raise ValueError("no observation falls within the model's times")
    return Aligned(so[keep], to[keep], np.interp(so[keep], sm, ym), yo[keep],
                   str(model.attrs.get("units", observed.attrs.get("units", ""))),
                   str(model.name or ""))


def scores(m, o):
    """(n, bias, rmse, correlation, willmott) of model values m against o."""
    m, o = np.asarray(m, np.float64), np.asarray(o, np.float64)
    d = m - o
    ob = o.mean()
    denom = np.sum((np.abs(m - ob) + np.abs(o - ob)) ** 2)
    willmott = 1.0 - float(np.sum(d * d)) / float(denom) if denom > 0 else math.nan
    corr = float(np.corrcoef(m, o)[0, 1]) if len(m) > 1 and m.std() > 0 and o.std() > 0 else math.nan
    return len(m), float(d.mean()), float(math.sqrt(np.mean(d * d))), corr, willmott


def compare(model, observed, constituents=None, *, reference_date=None, rayleigh=1.0):
    """Aligns and scores; with constituents, the tidal amplitude ratio and
    phase error of each."""
    a = align(model, observed, reference_date=reference_date)
    s = Skill(*scores(a.model, a.observed), aligned=a)
    if constituents:
        fm = harmonic(a.model, constituents, times=a.seconds, rayleigh=rayleigh)
        fo = harmonic(a.observed, constituents, times=a.seconds, rayleigh=rayleigh)
        for name, cm in fm.constituents.items():
            co = fo.constituents[name]
            err = (cm.phase - co.phase + 180.0) % 360.0 - 180.0
            s.tides[name] = TideSkill(cm.amplitude / co.amplitude if co.amplitude > 0 else math.inf,
                                      err, cm.amplitude, co.amplitude)
    return s


def plot(s, path, title=None):
    """Both series and the residual (model minus observed) to a PNG file,
    written whole (through a temporary file beside it)."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    a = s.aligned
    x = a.times if np.issubdtype(np.asarray(a.times).dtype, np.datetime64) else a.seconds / 3600.0
    fig, (ax1, ax2) = plt.subplots(2, 1, sharex=True, figsize=(10, 6), height_ratios=[2, 1])
    ax1.plot(x, a.observed, ".", ms=3, color="0.3", label="observed")
    ax1.plot(x, a.model, "-", lw=1.2, color="C0", label="model")
    ax1.set_ylabel(a.units or "value")
    ax1.legend(loc="upper right")
    ax1.set_title(title or f"RMSE {s.rmse:.3g}, bias {s.bias:.3g}, Willmott {s.willmott:.3f}")
    ax2.plot(x, a.model - a.observed, "-", lw=0.8, color="C3")
    ax2.axhline(0.0, color="0.5", lw=0.5)
    ax2.set_ylabel("model - observed")
    ax2.set_xlabel("time" if x is a.times else "hours")
    fig.tight_layout()
    save_figure(fig, path)
    plt.close(fig)


def save_figure(fig, path):
    with replaced_atomically(path, suffix=".png") as tmp:
        fig.savefig(tmp, format="png", dpi=100)


def main(argv=None, prog="python3 -m rivnet.skill"):
    p = argparse.ArgumentParser(prog=prog,
                                description="Scores a result against observations: bias, RMSE, correlation, "
                                            "Willmott's skill, and per tidal constituent the amplitude ratio "
                                            "and phase error.")
    p.add_argument("result", metavar="RESULT.nc", help="the command line's or a recorder's NetCDF file")
    p.add_argument("observed", metavar="OBSERVED", help="CSV (time,value) or NetCDF series")
    where = p.add_mutually_exclusive_group(required=True)
    where.add_argument("--junction", help="junction number, ID or name")
    where.add_argument("--channel", help="channel number, ID or name")
    p.add_argument("--variable", help="result variable (default head at a junction, flow in a channel)")
    p.add_argument("--column", help="observation column or variable")
    p.add_argument("--constituents", help="comma-separated tidal constituents, e.g. M2,M4")
    p.add_argument("--reference-date", help="calendar time of model time 0 when only one side has dates")
    p.add_argument("--plot", metavar="OUT.png", help="plot of both series and the residual")
    args = p.parse_args(argv)
    try:
        import xarray as xr
        ds = xr.open_dataset(args.result)
        var = args.variable or ("head" if args.junction is not None else "flow")
        if var not in ds:
            raise ValueError(f"{args.result}: no variable {var}")
        model = select_station(ds, var, args.junction if args.junction is not None else args.channel)
        obs = read_observations(args.observed, args.column)
        consts = [c.strip() for c in args.constituents.split(",")] if args.constituents else None
        s = compare(model, obs, consts, reference_date=args.reference_date)
    except (ValueError, OSError, KeyError) as e:
        print(f"rivnet.skill: {e}", file=sys.stderr)
        return 2
    print(s.table())
    if args.plot:
        plot(s, args.plot)
        print(f"plot in {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
