"""Calibration: fit parameters of a deck to observations by least squares,
every trial run as an ensemble member on a dask cluster.

    import rivnet
    from rivnet import skill
    fit = rivnet.calibrate(
        "ESTUARY.DAT",
        parameters={
            "n_stem": {"start": 0.03, "bounds": (0.015, 0.06),
                       "sets": [f"roughness.{n}" for n in range(1, 25)]},
            "phase.1.1": {"start": 0.0, "bounds": (-60.0, 60.0)},
        },
        observations={"head.18": skill.read_observations("gauge18.csv"),
                      "flow.5": skill.read_observations("adcp5.csv")},
        workers=8)
    fit.values, fit.interval, fit.trials, fit.plot("objective.png")

`parameters` maps a fitted name to its start value and bounds; "sets"
lists the deck parameters (rivnet.parameters names) that take its value,
by default the name itself, so one fitted value can be a group of
channels' n. `observations` maps "QUANTITY.N" (head at junction N, or
velocity, flow, area, depth of channel N) to a series along time: a
DataArray or a (times, values) pair, in seconds of model time (or
calendar times with reference_date=, the date of model time 0). The
model's series is interpolated in time at the observations' times.

The objective is the sum of squares of the residuals, model minus
observed, each series divided by its `weights` entry (default 1, in the
series' units); `objective=` replaces the residuals by a function of
(model, observed), two dicts of arrays keyed as `observations`, that
returns a residual vector. scipy.optimize.least_squares ("trf", within
the bounds) drives the fit. Its Jacobian comes from forward differences:
the trials of one Jacobian are submitted together through
rivnet.ensemble.run, so they run side by side on the cluster (one worker
per parameter at most). A trial whose run stops (velocity limit, a value
refused) counts as a large misfit, so that the fit steps back from it.

The result holds the fitted values, their standard errors from the
Jacobian at the solution (the residual variance times the inverse of J'J),
95 % intervals (Student's t), the trials as an xarray.Dataset and a plot
of the objective over the trials.
"""

import math
import os
import time
from dataclasses import dataclass, field

import numpy as np

from .members import Member
from .parameters import check_names
from .series import model_seconds
from .tides import series_seconds

__all__ = ["CalibrationError", "Calibration", "calibrate"]

_ON_CHANNELS = {"head": False, "volume": False, "velocity": True, "flow": True, "area": True, "depth": True}
FAILED_SCALE = 10.0     # residual of a trial that stopped: this many times the observations' spread


class CalibrationError(ValueError):
    """Parameters or observations that cannot be calibrated."""


@dataclass
class Calibration:
    names: list
    values: dict
    stderr: dict
    interval: dict               # name -> (low, high), 95 %
    cost: float                  # half the sum of squared residuals at the solution
    rmse: float
    success: bool
    message: str
    nfev: int                    # trials run
    wall_time: float             # s
    workers: int
    trials: object = field(default=None, repr=False)     # xarray.Dataset
    jacobian: np.ndarray = field(default=None, repr=False)

    def table(self):
        lines = [f"{'parameter':<14} {'value':>12} {'std error':>11} {'95 % interval':>27}"]
        for n in self.names:
            lo, hi = self.interval[n]
            lines.append(f"{n:<14} {self.values[n]:12.6g} {self.stderr[n]:11.3g}   [{lo:11.6g}, {hi:11.6g}]")
        lines.append(f"RMSE {self.rmse:.4g} after {self.nfev} trials in {self.wall_time:.1f} s on "
                     f"{self.workers} workers: {self.message}")
        return "\n".join(lines)

    def plot(self, path):
        """The objective of every trial (points) and the best so far (line), to PNG."""
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from .skill import save_figure
        t = self.trials
        cost = np.asarray(t["cost"].values)
        kind = np.asarray(t["kind"].values).astype(str)
        fig, ax = plt.subplots(figsize=(8, 4.5))
        idx = np.arange(len(cost))
        for k, style in (("point", "o"), ("jacobian", ".")):
            m = kind == k
            ax.semilogy(idx[m], cost[m], style, label="trial" if k == "point" else "Jacobian trial")
        ax.semilogy(idx, np.minimum.accumulate(np.where(np.isfinite(cost), cost, np.inf)), "-", color="k",
                    lw=1, label="best so far")
        ax.set_xlabel("trial")
        ax.set_ylabel("objective (half the sum of squared residuals)")
        ax.legend()
        fig.tight_layout()
        save_figure(fig, path)
        plt.close(fig)


def _parameters(parameters):
    names, start, lower, upper, sets = [], [], [], [], []
    if not parameters:
        raise CalibrationError("no parameters to fit")
    for name, spec in parameters.items():
        if not isinstance(spec, dict):
            spec = {"start": spec}
        if "start" not in spec:
            raise CalibrationError(f"parameter {name}: no start value")
        lo, hi = spec.get("bounds", (-np.inf, np.inf))
        s = float(spec["start"])
        if not lo < hi or not lo <= s <= hi:
            raise CalibrationError(f"parameter {name}: start {s} is not within its bounds ({lo}, {hi})")
        targets = list(spec.get("sets", [name]))
        try:
            check_names(dict.fromkeys(targets, 0.0))
        except ValueError as e:
            raise CalibrationError(f"parameter {name}: {e}") from None
        names.append(name)
        start.append(s)
        lower.append(float(lo))
        upper.append(float(hi))
        sets.append(targets)
    return names, np.array(start), np.array(lower), np.array(upper), sets


def _observations(observations, reference_date):
    out = {}
    if not observations:
        raise CalibrationError("no observations")
    for key, series in observations.items():
        q, _, n = str(key).partition(".")
        if q not in _ON_CHANNELS or not n.isdigit():
            raise CalibrationError(f"observation \"{key}\": give QUANTITY.N, QUANTITY one of "
                                   f"{', '.join(_ON_CHANNELS)}")
        if isinstance(series, tuple):
            t, v = series
        else:
            t, v = series["time"].values, series.values
        t = np.asarray(t)
        if np.issubdtype(t.dtype, np.datetime64):
            if reference_date is None:
                raise CalibrationError(f"observation \"{key}\" has calendar times: give reference_date "
                                       "(the date of model time 0)")
            t = series_seconds(t, np.datetime64(reference_date, "ns"))
        else:
            t = np.asarray(t, dtype=np.float64)
        v = np.asarray(v, dtype=np.float64)
        keep = np.isfinite(v)
        if not np.any(keep):
            raise CalibrationError(f"observation \"{key}\" has no values")
        out[key] = (q, int(n), t[keep], v[keep])
    return out


def calibrate(model, parameters, observations, objective=None, *, weights=None, every=1,
              reference_date=None, client=None, scheduler=None, workers=None, diff_step=1e-2,
              max_trials=200, xtol=1e-6, ftol=1e-8, verbose=False):
    """Fits the parameters of the deck (path) `model` to the observations (see the
    module's text). Returns a Calibration."""
    # Imported here: the package imports this module, and `python3 -m
    # rivnet.ensemble` warns when the package has imported that module first.
    from . import ensemble
    from scipy import optimize, stats
    names, x0, lower, upper, sets = _parameters(parameters)
    obs = _observations(observations, reference_date)
    junctions = sorted({n for q, n, _, _ in obs.values() if not _ON_CHANNELS[q]})
    channels = sorted({n for q, n, _, _ in obs.values() if _ON_CHANNELS[q]})
    quantities = sorted({q for q, _, _, _ in obs.values()})
    record = {"every": int(every), "junctions": junctions or [1], "channels": channels or [1],
              "quantities": quantities}
    weights = dict(weights or {})
    spread = {k: max(float(np.ptp(v)), 1e-6) for k, (_, _, _, v) in obs.items()}
    observed = {k: v for k, (_, _, _, v) in obs.items()}

    def deck_params(x):
        p = {}
        for value, targets in zip(x, sets):
            for t in targets:
                p[t] = float(value)
        return p

    trials = []          # (x, cost, status, message, kind)
    cache = {}
    limit = [True]       # max_trials applies (not to the final Jacobian)

    def residuals_of(ds, m):
        if int(ds["status"].values[m]) != 0:
            return None
        t = model_seconds(ds)
        model_at = {}
        for key, (q, n, to, _) in obs.items():
            numbers = ds["channel" if _ON_CHANNELS[q] else "junction"].values
            column = int(np.flatnonzero(numbers == n)[0])
            series = ds[q].values[m, :, column].astype(np.float64)
            good = np.isfinite(series)
            if good.sum() < 2 or to.min() < t[good][0] - 1e-6 or to.max() > t[good][-1] + 1e-6:
                raise CalibrationError(f"observation \"{key}\" reaches beyond the model's run "
                                       f"({t[good][0]:.0f} to {t[good][-1]:.0f} s)")
            model_at[key] = np.interp(to, t[good], series[good])
        if objective is not None:
            return np.asarray(objective(model_at, observed), dtype=np.float64)
        return np.concatenate([(model_at[k] - observed[k]) / float(weights.get(k, 1.0)) for k in obs])

    def run(xs, kind):
        """Residual vectors of the parameter vectors xs, run together."""
        todo = [x for x in xs if tuple(x) not in cache]
        if todo:
            if limit[0] and len(trials) + len(todo) > max_trials:
                raise _TrialLimit()
            ds = ensemble.run([Member(deck_params(x)) for x in todo], model, record=record, client=client,
                              progress=False)
            for m, x in enumerate(todo):
                r = residuals_of(ds, m)
                status, message = int(ds["status"].values[m]), str(ds["message"].values[m])
                cost = 0.5 * float(r @ r) if r is not None else math.nan
                cache[tuple(x)] = r
                trials.append((np.array(x), cost, status, message, kind))
                if verbose:
                    print(f"  trial {len(trials):3d} {kind:<8} " +
                          " ".join(f"{n}={v:.6g}" for n, v in zip(names, x)) + f"  cost {cost:.6g}", flush=True)
        out = []
        size = next((len(r) for r in cache.values() if r is not None), None)
        for x in xs:
            r = cache[tuple(x)]
            if r is None:
                if size is None:
                    raise CalibrationError(f"the first trial stopped: {trials[-1][3].strip()}")
                r = np.full(size, FAILED_SCALE * max(spread.values()))
            out.append(r)
        return out

    span = np.where(np.isfinite(upper - lower), upper - lower, 100.0)

    def steps(x):
        # Relative steps, at least diff_step of a hundredth of the bounds'
        # span (a parameter at 0 still moves); backwards where the forward
        # step would leave the bounds.
        h = diff_step * np.maximum(np.abs(x), 0.01 * span)
        return np.where(x + h > upper, -h, h)

    def fun(x):
        return run([x], "point")[0]

    def jac(x):
        h = steps(x)
        xs = []
        for i in range(len(x)):
            xi = x.copy()
            xi[i] += h[i]
            xs.append(xi)
        r0 = fun(x)
        rs = run(xs, "jacobian")
        return np.column_stack([(r - r0) / h[i] for i, r in enumerate(rs)])

    start = time.monotonic()
    own_client, cluster = client is None, None
    if own_client:
        client, cluster = ensemble._make_client(None, scheduler, workers)
    n_workers = len(client.scheduler_info().get("workers", {})) or (workers or 1)
    try:
        try:
            res = optimize.least_squares(fun, x0, jac=jac, bounds=(lower, upper), method="trf",
                                         x_scale="jac", xtol=xtol, ftol=ftol, gtol=1e-10)
            x, J, success, message = res.x, res.jac, bool(res.success), res.message
        except _TrialLimit:
            best = min((t for t in trials if np.isfinite(t[1])), key=lambda t: t[1])
            x = best[0]
            limit[0] = False
            J = jac(x)
            success, message = False, f"stopped after {len(trials)} trials (max_trials)"
        r = fun(x)
    finally:
        if own_client:
            ensemble._close_client(client, cluster)
    wall = time.monotonic() - start

    m, p = len(r), len(x)
    dof = max(m - p, 1)
    s2 = float(r @ r) / dof
    try:
        cov = s2 * np.linalg.inv(J.T @ J)
        se = np.sqrt(np.maximum(np.diag(cov), 0.0))
    except (np.linalg.LinAlgError, AttributeError):
        se = np.full(p, np.inf)
    tq = float(stats.t.ppf(0.975, dof))
    values = {n: float(v) for n, v in zip(names, x)}
    return Calibration(names, values, {n: float(s) for n, s in zip(names, se)},
                       {n: (float(v - tq * s), float(v + tq * s)) for n, v, s in zip(names, x, se)},
                       0.5 * float(r @ r), math.sqrt(float(r @ r) / m), success, str(message),
                       len(trials), wall, n_workers, _trials_dataset(names, trials), J)


class _TrialLimit(Exception):
    pass


def _trials_dataset(names, trials):
    import xarray as xr
    xs = np.array([t[0] for t in trials]).reshape(len(trials), len(names))
    return xr.Dataset(
        {"value": (("trial", "parameter"), xs, {"long_name": "parameter values of the trial"}),
         "cost": ("trial", np.array([t[1] for t in trials]),
                  {"long_name": "half the sum of squared residuals (NaN: the run stopped)"}),
         "status": ("trial", np.array([t[2] for t in trials], dtype=np.int32),
                    {"long_name": "exit status of the trial's run"}),
         "message": ("trial", np.array([t[3] for t in trials], dtype=object)),
         "kind": ("trial", np.array([t[4] for t in trials], dtype=object),
                  {"long_name": "point: a step of the fit; jacobian: a finite-difference trial"})},
        coords={"trial": np.arange(len(trials)), "parameter": np.array(names, dtype=object)})
