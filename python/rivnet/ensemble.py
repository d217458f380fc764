"""Ensembles of simulations on a dask.distributed cluster.

    from rivnet import ensemble
    members = ensemble.product(roughness_scale=[0.8, 0.9, 1.0, 1.1, 1.2])
    ds = ensemble.run(members, deck="ESTUARY.DAT", record={"every": 40, "junctions": [1, 25]})
    ds.status, ds.final_head.sel(junction=25), ds.head.sel(recorded_junction=25)

Each member runs in a temporary folder of its own (so the fixed file names
never collide) on a worker: a LocalCluster of one single-threaded worker
process per core unless a client or a scheduler address is given. A member
that stops (velocity limit, refused deck or value) is reported with its
status and message and does not stop the others; a member whose worker is
lost is run again by the scheduler on another worker.

The result is one xarray.Dataset with a `member` dimension, the parameters
as coordinates along it: status (the command line's exit status), message,
cycle and time reached, the final state (final_head on junction, final_velocity
... on channel) and the recorded series (head on time x recorded_junction,
velocity ... on time x recorded_channel), NaN where a member has no value.

Command line:

    python3 -m rivnet.ensemble SPEC.toml [--scheduler ADDR] [--workers N] -o RESULT.nc
"""

import argparse
import json
import os
import shutil
import sys
import tempfile
import time

import numpy as np

from .members import EnsembleSpec, Member, SpecError, load_spec, product
from .parameters import apply_parameters, check_names
from .series import ATTRS, QUANTITIES, have_xarray
from .simulation import RunStatus, Simulation

__all__ = ["Member", "EnsembleSpec", "SpecError", "product", "load_spec", "run_member", "run",
           "run_spec", "gather", "save", "main"]

FINAL = ("head", "volume", "velocity", "flow", "area", "depth")


def run_member(deck_text, deck_name, params, record=None):
    """Runs one member in a temporary folder and returns plain data: status
    (exit status), message, cycle, time, the final state and the series."""
    tmp = tempfile.mkdtemp(prefix="rivnet-member-")
    try:
        sim = Simulation.from_text(deck_text, deck_name, workdir=tmp, out_dir=tmp, check=False)
        rec = None
        if sim.status == RunStatus.Running:
            try:
                apply_parameters(sim, params)
            except ValueError as e:
                return {"status": 2, "message": str(e), "cycle": sim.cycle, "time": float(sim.time)}
            if record:
                rec = sim.record(**record)
            sim.run()
        out = {"status": int(sim.exit_code), "message": sim.message, "cycle": int(sim.cycle),
               "time": float(sim.time), "final": sim.final_state()}
        if rec is not None:
            out["series"] = rec.arrays()
        return out
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def _pad(rows, width, dtype=np.float32):
    a = np.full((len(rows), width), np.nan, dtype=dtype)
    for i, r in enumerate(rows):
        if r is not None:
            a[i, :len(r)] = r
    return a


def gather(results, members, deck=None):
    """The members' results (from run_member, in member order) as one
    xarray.Dataset (a dict of numpy arrays and attributes without xarray)."""
    n = len(results)
    status = np.array([r["status"] for r in results], dtype=np.int32)
    message = np.array([r["message"] for r in results], dtype=object)
    cycle = np.array([r["cycle"] for r in results], dtype=np.int32)
    reached = np.array([r["time"] for r in results], dtype=np.float32)
    nj = max([len(r["final"]["head"]) for r in results if "final" in r] or [0])
    nc = max([len(r["final"]["velocity"]) for r in results if "final" in r] or [0])
    variables = {
        "status": (("member",), status, {"long_name": "exit status of the member's run (0 completed, "
                                        "2 input refused, 3 velocity limit or dry channel, 4 file error)"}),
        "message": (("member",), message, {"long_name": "stop message"}),
        "cycle": (("member",), cycle, {"long_name": "last cycle computed"}),
        "time_reached": (("member",), reached, {"units": "s", "long_name": "model time at the last cycle"}),
    }
    for q in FINAL:
        on_channels, attrs = QUANTITIES[q]
        rows = [r["final"][q] if "final" in r else None for r in results]
        variables["final_" + q] = (("member", "channel" if on_channels else "junction"),
                                   _pad(rows, nc if on_channels else nj), dict(attrs))
    coords = {"member": ("member", np.arange(n, dtype=np.int32), {"long_name": "member number"}),
              "junction": ("junction", np.arange(1, nj + 1, dtype=np.int32), dict(ATTRS["junction"])),
              "channel": ("channel", np.arange(1, nc + 1, dtype=np.int32), dict(ATTRS["channel"]))}

    series = [r.get("series") for r in results]
    have = [s for s in series if s is not None]
    if have:
        times = {}
        for s in have:
            for c, t in zip(s["cycle"], s["time"]):
                times.setdefault(int(c), t)
        cycles = np.array(sorted(times), dtype=np.int32)
        index = {c: i for i, c in enumerate(cycles)}
        ref = max(have, key=lambda s: len(s["cycle"]))
        coords["time"] = ("time", np.array([times[c] for c in cycles], dtype=np.float32), dict(ATTRS["time"]))
        coords["series_cycle"] = ("time", cycles, dict(ATTRS["cycle"]))
        coords["recorded_junction"] = ("recorded_junction", ref["junction"], dict(ATTRS["junction"]))
        coords["recorded_channel"] = ("recorded_channel", ref["channel"], dict(ATTRS["channel"]))
        for q, (on_channels, attrs) in QUANTITIES.items():
            if q not in ref:
                continue
            width = len(ref["channel"] if on_channels else ref["junction"])
            a = np.full((n, len(cycles), width), np.nan, dtype=np.float32)
            for m, s in enumerate(series):
                if s is not None and q in s:
                    rows = [index[int(c)] for c in s["cycle"]]
                    a[m, rows, :] = s[q]
            variables[q] = (("member", "time", "recorded_channel" if on_channels else "recorded_junction"),
                            a, dict(attrs))

    names = sorted({k for m in members for k in m.params})
    for name in names:
        coords[name] = ("member", np.array([m.params.get(name, np.nan) for m in members], dtype=np.float64),
                        {"long_name": f"parameter {name}"})
    decks = [os.path.basename(m.deck or deck or "") for m in members]
    coords["deck"] = ("member", np.array(decks, dtype=object), {"long_name": "deck of the member"})
    attrs = {"Conventions": "CF-1.8", "source": "RIVNET ensemble", "members": n,
             "completed": int(np.sum(status == 0)), "parameters": " ".join(names)}
    if not have_xarray():
        out = {k: v[1] for k, v in variables.items()}
        out.update({k: v[1] for k, v in coords.items()})
        out["attrs"] = {k: v[2] for k, v in list(variables.items()) + list(coords.items())}
        out["attrs"]["global"] = attrs
        return out
    import xarray as xr
    return xr.Dataset(variables, coords=coords, attrs=attrs)


def _make_client(client, scheduler, workers):
    """The client to use, and whether this call owns (and closes) it."""
    if client is not None:
        return client, None
    from distributed import Client, LocalCluster
    if scheduler:
        return Client(scheduler), None
    cluster = LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1,
                           processes=True, host="127.0.0.1", dashboard_address=None)
    return Client(cluster), cluster


class _Bar:
    """A one-line progress bar on standard error."""

    def __init__(self, total, stream=sys.stderr):
        self.total, self.stream, self.start, self.width = total, stream, time.monotonic(), 0

    def show(self, done, stopped):
        elapsed = time.monotonic() - self.start
        rate = done / elapsed if elapsed > 0 else 0.0
        eta = int((self.total - done) / rate + 0.5) if rate > 0 else 0
        filled = int(30 * done / max(1, self.total))
        line = (f" members {done}/{self.total} [{'#' * filled}{'.' * (30 - filled)}] "
                f"{rate:.2f}/s  eta {eta // 60}:{eta % 60:02d}" + (f"  {stopped} stopped" if stopped else ""))
        self.stream.write("\r" + line + " " * max(0, self.width - len(line)))
        self.stream.flush()
        self.width = max(self.width, len(line))

    def close(self):
        if self.width:
            self.stream.write("\n")
            self.stream.flush()


def run(members, deck=None, *, record=None, client=None, scheduler=None, workers=None,
        progress=None, on_result=None):
    """Runs the members (Member objects or parameter dicts) and returns the
    gathered dataset. `deck` is the deck of members without their own;
    `record` the arguments of Simulation.record (every, junctions, channels,
    quantities) or None for the final state only. `on_result(index, result)`
    is called as each member's result arrives."""
    members = [m if isinstance(m, Member) else Member(dict(m)) for m in members]
    texts = {}
    for m in members:
        check_names(m.params)
        path = m.deck or deck
        if path is None:
            raise SpecError("a member has no deck: give deck=")
        if path not in texts:
            with open(path, "rb") as f:
                texts[path] = f.read()
    if progress is None:
        progress = sys.stderr.isatty()
    from distributed import as_completed
    client, cluster = _make_client(client, scheduler, workers)
    bar = _Bar(len(members)) if progress else None
    try:
        futures = {}
        for i, m in enumerate(members):
            path = m.deck or deck
            f = client.submit(run_member, texts[path], os.path.basename(path), m.params, record,
                              key=f"rivnet-member-{i}-{os.getpid()}-{time.monotonic_ns()}", pure=False)
            futures[f] = i
        results = [None] * len(members)
        stopped = 0
        if bar:
            bar.show(0, 0)
        for done, f in enumerate(as_completed(list(futures)), 1):
            i = futures[f]
            results[i] = f.result()
            stopped += results[i]["status"] != 0
            if on_result:
                on_result(i, results[i])
            if bar:
                bar.show(done, stopped)
    finally:
        if bar:
            bar.close()
        if cluster is not None:
            client.close()
            cluster.close()
    return gather(results, members, deck)


def run_spec(spec, **kw):
    """Runs the members of an ensemble file (a path or an EnsembleSpec)."""
    if not isinstance(spec, EnsembleSpec):
        spec = load_spec(spec)
    return run(spec.members, spec.deck, record=spec.record, **kw)


def _have_netcdf():
    try:
        import netCDF4  # noqa: F401
        return True
    except ImportError:
        return False


def save(ds, path):
    """Writes the dataset to `path`: netCDF (.nc) or numpy (.npz), by way of
    a temporary file beside it, so that a failed write leaves no half file."""
    path = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".rivnet-", suffix=os.path.splitext(path)[1], dir=folder)
    os.close(fd)
    try:
        if path.endswith(".nc"):
            ds.to_netcdf(tmp, engine="netcdf4")
        else:
            if have_xarray() and not isinstance(ds, dict):
                arrays = {k: ds[k].values for k in ds.variables}
                attrs = {k: {a: str(v) for a, v in ds[k].attrs.items()} for k in ds.variables}
                attrs["global"] = {a: str(v) for a, v in ds.attrs.items()}
            else:
                arrays = {k: v for k, v in ds.items() if k != "attrs"}
                attrs = {k: {a: str(v) for a, v in d.items()} for k, d in ds["attrs"].items()}
            arrays = {k: (v.astype(str) if v.dtype == object else v) for k, v in arrays.items()}
            with open(tmp, "wb") as f:
                np.savez(f, __attrs__=np.array(json.dumps(attrs)), **arrays)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def main(argv=None, prog="python3 -m rivnet.ensemble"):
    p = argparse.ArgumentParser(prog=prog,
                                description="Runs the members of an ensemble file on a dask.distributed "
                                            "cluster and writes their results to one file.")
    p.add_argument("spec", metavar="SPEC.toml", help="the ensemble file (deck, record, parameters, "
                                                     "sweep, member)")
    p.add_argument("-o", "--output", required=True, metavar="RESULT",
                   help="result file: .nc (netCDF, needs netCDF4) or .npz")
    p.add_argument("--scheduler", metavar="ADDR", help="address of a running scheduler (tcp://HOST:8786); "
                                                       "default a local cluster")
    p.add_argument("--workers", type=int, metavar="N", help="worker processes of the local cluster "
                                                            "(default one per core)")
    p.add_argument("--progress", dest="progress", action="store_true", default=None,
                   help="show the progress bar even when standard error is not a terminal")
    p.add_argument("--no-progress", dest="progress", action="store_false", help="no progress bar")
    args = p.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        p.error("--workers must be 1 or more")
    output = args.output
    if not output.endswith((".nc", ".npz")):
        p.error("the result file must end in .nc or .npz")
    if output.endswith(".nc") and not (have_xarray() and _have_netcdf()):
        output = output[:-3] + ".npz"
        print(f"rivnet.ensemble: netCDF4 (or xarray) is not installed; writing {output}", file=sys.stderr)
    try:
        spec = load_spec(args.spec)
    except SpecError as e:
        print(f"rivnet.ensemble: {e}", file=sys.stderr)
        return 2
    ds = run_spec(spec, scheduler=args.scheduler, workers=args.workers, progress=args.progress)
    save(ds, output)
    status = np.asarray(ds["status"])
    counts = {}
    for s in status:
        counts[int(s)] = counts.get(int(s), 0) + 1
    stopped = ", ".join(f"{c} with status {s}" for s, c in sorted(counts.items()) if s != 0)
    print(f"{len(status)} members: {counts.get(0, 0)} completed" + (f", {stopped}" if stopped else "")
          + f"; results in {output}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
