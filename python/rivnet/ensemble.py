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

A parameter that names a channel, flow or boundary a member's deck does
not have is refused before any member runs; a member still running after
`time_limit` seconds is stopped (status 124); Ctrl-C raises
EnsembleInterrupted carrying the members that completed.

Command line:

    python3 -m rivnet.ensemble SPEC.toml [--scheduler ADDR] [--workers N] [--time-limit S] -o RESULT.nc

Exit status 0 when every member completed, 1 when one did not (named on
standard error), 2 for a refused ensemble file or parameter, 4 when the
result file cannot be written, 69 when the scheduler cannot be reached,
130 after Ctrl-C (the completed members are written).
"""

import argparse
import json
import os
import re
import shutil
import sys
import tempfile
import time

import numpy as np

from .members import EnsembleSpec, Member, SpecError, load_spec, product
from .parameters import check_against, check_names
from .series import ATTRS, QUANTITIES, have_xarray
from .simulation import RunStatus, Simulation
from .worker import TIME_LIMIT_STATUS, interrupt_members, remove_stale_folders, run_member

__all__ = ["Member", "EnsembleSpec", "SpecError", "SchedulerUnreachable", "EnsembleInterrupted",
           "TIME_LIMIT_STATUS", "product", "load_spec", "run_member", "run", "run_spec", "gather", "save",
           "check_output", "main"]

FINAL = ("head", "volume", "velocity", "flow", "area", "depth")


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
                                        "2 input refused, 3 velocity limit or dry channel, 4 file error, "
                                        "124 time limit reached, 130 not completed: the ensemble was "
                                        "interrupted)"}),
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
        _gather_series(series, have, n, variables, coords)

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


def _union(lists):
    """One list of point numbers for every member: the members' own when they
    all agree, else the sorted union."""
    first = [int(x) for x in lists[0]]
    if all([int(x) for x in other] == first for other in lists[1:]):
        return np.asarray(lists[0])
    return np.array(sorted({int(x) for lst in lists for x in lst}), dtype=np.asarray(lists[0]).dtype)


def _gather_series(series, have, n, variables, coords):
    """The recorded series of every member on one time axis: the members'
    own times (members of different decks may have different steps), and
    the junctions and channels any member recorded (NaN where a member has
    none). The cycle of each time is a coordinate along time where the
    members agree on it (one cycle at each time, one time for each cycle),
    else a (member, time) variable, -1 where the member has no sample."""
    keyed = []
    for s in have:
        keyed.append({float(np.float32(t)): int(c) for c, t in zip(s["cycle"], s["time"])})
    times = np.array(sorted({t for k in keyed for t in k}), dtype=np.float32)
    index = {float(t): i for i, t in enumerate(times)}
    cycle_at, time_of = {}, {}
    agree = True
    for k in keyed:
        for t, c in k.items():
            if cycle_at.setdefault(t, c) != c or time_of.setdefault(c, t) != t:
                agree = False
    junctions = _union([s["junction"] for s in have])
    channels = _union([s["channel"] for s in have])
    coords["time"] = ("time", times, dict(ATTRS["time"]))
    if agree:
        coords["series_cycle"] = ("time", np.array([cycle_at[float(t)] for t in times], dtype=np.int32),
                                  dict(ATTRS["cycle"]))
    else:
        cyc = np.full((n, len(times)), -1, dtype=np.int32)
        for m, s in enumerate(series):
            if s is not None:
                cyc[m, [index[float(np.float32(t))] for t in s["time"]]] = s["cycle"]
        variables["series_cycle"] = (("member", "time"), cyc,
                                     dict(ATTRS["cycle"], comment="the members' time steps differ: the cycle of each "
                                                  "member at each time, -1 where it has no sample"))
    coords["recorded_junction"] = ("recorded_junction", junctions, dict(ATTRS["junction"]))
    coords["recorded_channel"] = ("recorded_channel", channels, dict(ATTRS["channel"]))
    column = {False: {int(j): i for i, j in enumerate(junctions)}, True: {int(c): i for i, c in enumerate(channels)}}
    for q, (on_channels, attrs) in QUANTITIES.items():
        if not any(q in s for s in have):
            continue
        width = len(channels if on_channels else junctions)
        a = np.full((n, len(times), width), np.nan, dtype=np.float32)
        for m, s in enumerate(series):
            if s is None or q not in s:
                continue
            rows = [index[float(np.float32(t))] for t in s["time"]]
            cols = [column[on_channels][int(p)] for p in (s["channel"] if on_channels else s["junction"])]
            a[np.ix_([m], rows, cols)] = np.asarray(s[q])[np.newaxis]
        variables[q] = (("member", "time", "recorded_channel" if on_channels else "recorded_junction"),
                        a, dict(attrs))


class SchedulerUnreachable(OSError):
    """The scheduler address cannot be resolved or reached."""


def _probe_scheduler(address, timeout=10.0):
    """Raises SchedulerUnreachable at once when a tcp:// address names a host
    that does not resolve, or a port where nothing listens."""
    import socket
    from urllib.parse import urlsplit
    text = address if "://" in address else "tcp://" + address
    u = urlsplit(text)
    if u.scheme != "tcp" or not u.hostname:
        return
    try:
        port = u.port or 8786
    except ValueError:
        raise SchedulerUnreachable(f"the scheduler address {address} has no valid port") from None
    try:
        infos = socket.getaddrinfo(u.hostname, port, type=socket.SOCK_STREAM)
    except socket.gaierror as e:
        raise SchedulerUnreachable(f"the scheduler host {u.hostname} cannot be resolved ({e.strerror})") from None
    errors = []
    for family, kind, proto, _, where in infos:
        try:
            with socket.socket(family, kind, proto) as sock:
                sock.settimeout(timeout)
                sock.connect(where)
                return
        except OSError as e:
            errors.append(e.strerror or str(e))
    raise SchedulerUnreachable(f"no scheduler answers at {address} ({errors[0] if errors else 'no address'})")


def _make_client(client, scheduler, workers):
    """The client to use, and the local cluster this call owns (and closes)."""
    if client is not None:
        return client, None
    from distributed import Client, LocalCluster
    if scheduler:
        _probe_scheduler(scheduler)
        try:
            return Client(scheduler, timeout=30), None
        except (OSError, TimeoutError) as e:
            raise SchedulerUnreachable(f"the scheduler at {scheduler} does not answer ({e})") from None
    space = tempfile.mkdtemp(prefix="rivnet-ensemble-")
    try:
        cluster = LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1,
                               processes=True, host="127.0.0.1", dashboard_address=None,
                               local_directory=space)
    except BaseException:
        shutil.rmtree(space, ignore_errors=True)
        raise
    cluster._rivnet_space = space
    client = Client(cluster)
    try:
        client.run(_ignore_sigint)
    except Exception:   # noqa: BLE001 - a worker without it still works
        pass
    return client, cluster


def _close_client(client, cluster):
    """Closes a client from _make_client and the local cluster it owns, and
    removes what the cluster's workers left in the temporary folder."""
    pids = _local_pids(client) if cluster is not None else set()
    client.close()
    if cluster is not None:
        cluster.close()
        _wait_ended(pids)
        remove_stale_folders()
        shutil.rmtree(getattr(cluster, "_rivnet_space", ""), ignore_errors=True)


def _ignore_sigint():
    """Run on each local worker: Ctrl-C at the terminal reaches every process
    of the group; the ensemble (not each worker) answers it, by closing the
    cluster."""
    import signal
    import threading
    if threading.current_thread() is threading.main_thread():
        signal.signal(signal.SIGINT, signal.SIG_IGN)


class EnsembleInterrupted(KeyboardInterrupt):
    """Ctrl-C (SIGINT) during an ensemble: `dataset` holds the members that
    completed, the others with status 130."""

    def __init__(self, dataset):
        super().__init__("the ensemble was interrupted")
        self.dataset = dataset


def _check_members(members, texts, deck, record=None):
    """Refuses, before any member runs, a parameter that names a channel,
    flow or boundary the member's deck does not have, and a recording of
    junctions or channels (or quantities) it cannot give."""
    probes = {}
    numbered = re.compile(r"^(roughness|constant_flow|amplitude|phase|mean)\.")
    points = bool(record) and any(record.get(k) is not None for k in ("junctions", "channels", "quantities"))
    if not points and not any(numbered.match(k) for m in members for k in m.params):
        return   # nothing that names a part of a deck
    with tempfile.TemporaryDirectory(prefix="rivnet-ensemble-check-") as tmp:
        checked = set()
        for i, m in enumerate(members):
            if not points and not any(numbered.match(k) for k in m.params):
                continue
            path = m.deck or deck
            if path not in probes:
                work = os.path.join(tmp, str(len(probes)))
                os.mkdir(work)
                sim = Simulation.from_text(texts[path], os.path.basename(path), workdir=work, out_dir=work,
                                           check=False, write_restart=False)
                probes[path] = sim if sim.status == RunStatus.Running else None
            if probes[path] is None:
                continue   # the deck itself is refused: each member reports it
            try:
                check_against(probes[path], m.params)
            except ValueError as e:
                raise SpecError(f"member {i} ({os.path.basename(path)}): {e}") from None
            if points and path not in checked:
                checked.add(path)
                try:
                    probes[path].record(**record).stop()
                except (ValueError, TypeError) as e:
                    raise SpecError(f"member {i} ({os.path.basename(path)}): record: {e}") from None


def _local_pids(client):
    try:
        return set(client.run(os.getpid).values())
    except Exception:   # noqa: BLE001 - only used to wait for the workers' end
        return set()


def _wait_ended(pids, seconds=30.0):
    """Waits (bounded) until the worker processes have ended, so that their
    folders can be removed."""
    from .worker import _alive
    end = time.monotonic() + seconds
    for pid in pids:
        while _alive(pid) and time.monotonic() < end:
            time.sleep(0.02)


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
        progress=None, on_result=None, time_limit=None):
    """Runs the members (Member objects or parameter dicts) and returns the
    gathered dataset. `deck` is the deck of members without their own;
    `record` the arguments of Simulation.record (every, junctions, channels,
    quantities) or None for the final state only; `time_limit` the seconds
    a member may run (None: no limit) before it is stopped with status 124.
    `on_result(index, result)` is called as each member's result arrives.

    A parameter that names something a member's deck does not have raises
    SpecError before any member runs. Ctrl-C raises EnsembleInterrupted,
    whose dataset holds the members that completed."""
    members = [m if isinstance(m, Member) else Member(dict(m)) for m in members]
    if time_limit is not None and not (isinstance(time_limit, (int, float)) and time_limit > 0):
        raise ValueError(f"time_limit is {time_limit!r}; give seconds above 0 (None: no limit)")
    texts = {}
    for m in members:
        check_names(m.params)
        path = m.deck or deck
        if path is None:
            raise SpecError("a member has no deck: give deck=")
        if path not in texts:
            with open(path, "rb") as f:
                texts[path] = f.read()
    _check_members(members, texts, deck, record)
    if progress is None:
        progress = sys.stderr.isatty()
    from distributed import as_completed
    client, cluster = _make_client(client, scheduler, workers)
    pids = _local_pids(client) if cluster is not None else set()
    bar = _Bar(len(members)) if progress else None
    results = [None] * len(members)
    futures = {}
    interrupted = False
    try:
        for i, m in enumerate(members):
            path = m.deck or deck
            f = client.submit(run_member, texts[path], os.path.basename(path), m.params, record, time_limit,
                              key=f"rivnet-member-{i}-{os.getpid()}-{time.monotonic_ns()}", pure=False)
            futures[f] = i
        stopped = 0
        if bar:
            bar.show(0, 0)
        try:
            for done, f in enumerate(as_completed(list(futures)), 1):
                i = futures[f]
                results[i] = f.result()
                stopped += results[i]["status"] != 0
                if on_result:
                    on_result(i, results[i])
                if bar:
                    bar.show(done, stopped)
        except KeyboardInterrupt:
            interrupted = True
            try:
                client.cancel([f for f, i in futures.items() if results[i] is None])
                if cluster is not None:
                    client.run(interrupt_members)
            except Exception:   # noqa: BLE001 - the cluster is closed below in any case
                pass
    finally:
        if bar:
            bar.close()
        if cluster is not None:
            client.close()
            cluster.close()
            _wait_ended(pids)
            remove_stale_folders()
            shutil.rmtree(cluster._rivnet_space, ignore_errors=True)
    if interrupted:
        for i, r in enumerate(results):
            if r is None:
                results[i] = {"status": 130, "message": "not completed: the ensemble was interrupted",
                              "cycle": -1, "time": float("nan")}
        raise EnsembleInterrupted(gather(results, members, deck))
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


def _umask():
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError):
        pass
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def _temporary_beside(path):
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".rivnet-", suffix=os.path.splitext(path)[1], dir=folder)
    os.close(fd)
    return tmp


def check_output(path):
    """Raises OSError (naming the path and the cause) unless a result file
    can be written at `path`: its folder exists and takes a new file, and
    the path is not a folder or a device."""
    path = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise OSError(2, "its folder does not exist" if not os.path.exists(folder) else "its folder is not a folder",
                      path)
    if os.path.isdir(path):
        raise OSError(21, "it is a folder", path)
    if os.path.exists(path) and not os.path.isfile(path):
        raise OSError(22, "it is not a regular file", path)
    try:
        os.unlink(_temporary_beside(path))
    except OSError as e:
        raise OSError(e.errno, f"its folder does not take a new file ({e.strerror})", path) from None


def save(ds, path):
    """Writes the dataset to `path`: netCDF (.nc) or numpy (.npz), by way of
    an exclusive temporary file beside it (mode as the umask allows), renamed
    into place when complete: a failed write leaves no half file, and a link
    at `path` is replaced, never followed."""
    path = os.fspath(path)
    tmp = _temporary_beside(path)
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
        os.chmod(tmp, 0o666 & ~_umask())
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def _not_completed(ds, limit=10):
    """The members that did not complete, as text: "3 (STEEP.DAT, status 3), ..."."""
    status = np.asarray(ds["status"])
    decks = np.asarray(ds["deck"]).astype(str)
    bad = [int(m) for m in np.flatnonzero(status != 0)]
    words = [f"{m} ({decks[m]}, status {int(status[m])})" for m in bad[:limit]]
    if len(bad) > limit:
        words.append(f"and {len(bad) - limit} more")
    return ", ".join(words)


def _report(ds, output):
    status = np.asarray(ds["status"])
    counts = {}
    for s in status:
        counts[int(s)] = counts.get(int(s), 0) + 1
    stopped = ", ".join(f"{c} with status {s}" for s, c in sorted(counts.items()) if s != 0)
    print(f"{len(status)} members: {counts.get(0, 0)} completed" + (f", {stopped}" if stopped else "")
          + f"; results in {output}", file=sys.stderr)
    if stopped:
        print(f"rivnet.ensemble: not completed: member {_not_completed(ds)}", file=sys.stderr)
    return 0 if not stopped else 1


EPILOG = ("Exit status: 0 every member completed, 1 some member did not complete (they are named), "
          "2 the ensemble file or a parameter refused, 4 the result file cannot be written, "
          "69 the scheduler cannot be reached, 130 interrupted (the members that completed are written).")


def main(argv=None, prog="python3 -m rivnet.ensemble"):
    p = argparse.ArgumentParser(prog=prog,
                                description="Runs the members of an ensemble file on a dask.distributed "
                                            "cluster and writes their results to one file.", epilog=EPILOG)
    p.add_argument("spec", metavar="SPEC.toml", help="the ensemble file (deck, record, parameters, "
                                                     "sweep, member)")
    p.add_argument("-o", "--output", required=True, metavar="RESULT",
                   help="result file: .nc (netCDF, needs netCDF4) or .npz")
    p.add_argument("--scheduler", metavar="ADDR", help="address of a running scheduler (tcp://HOST:8786); "
                                                       "default a local cluster")
    p.add_argument("--workers", type=int, metavar="N", help="worker processes of the local cluster "
                                                            "(default one per core)")
    p.add_argument("--time-limit", type=float, metavar="SECONDS",
                   help="stop a member still running after this many seconds (status 124); default no limit")
    p.add_argument("--progress", dest="progress", action="store_true", default=None,
                   help="show the progress bar even when standard error is not a terminal")
    p.add_argument("--no-progress", dest="progress", action="store_false", help="no progress bar")
    args = p.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        p.error("--workers must be 1 or more")
    if args.time_limit is not None and not args.time_limit > 0:
        p.error("--time-limit must be seconds above 0")
    output = args.output
    if not output.endswith((".nc", ".npz")):
        p.error("the result file must end in .nc or .npz")
    if output.endswith(".nc") and not (have_xarray() and _have_netcdf()):
        output = output[:-3] + ".npz"
        print(f"rivnet.ensemble: netCDF4 (or xarray) is not installed; writing {output}", file=sys.stderr)
    try:
        check_output(output)
    except OSError as e:
        print(f"rivnet.ensemble: cannot write the result file {output}: {e.strerror}", file=sys.stderr)
        return 4
    try:
        spec = load_spec(args.spec)
        ds = run_spec(spec, scheduler=args.scheduler, workers=args.workers, progress=args.progress,
                      time_limit=args.time_limit)
    except SpecError as e:
        print(f"rivnet.ensemble: {e}", file=sys.stderr)
        return 2
    except SchedulerUnreachable as e:
        print(f"rivnet.ensemble: {e}", file=sys.stderr)
        return 69
    except EnsembleInterrupted as e:
        if _save_or_say(e.dataset, output):
            _report(e.dataset, output)
        print("rivnet.ensemble: interrupted", file=sys.stderr)
        return 130
    except KeyboardInterrupt:
        print("rivnet.ensemble: interrupted before any member ran; nothing written", file=sys.stderr)
        return 130
    if not _save_or_say(ds, output):
        return 4
    return _report(ds, output)


def _save_or_say(ds, output):
    try:
        save(ds, output)
        return True
    except OSError as e:
        print(f"rivnet.ensemble: cannot write the result file {output}: {e.strerror or e}", file=sys.stderr)
        return False


if __name__ == "__main__":
    sys.exit(main())
