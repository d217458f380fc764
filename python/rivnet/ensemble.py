"""Ensembles of simulations on a dask.distributed cluster.

    from rivnet import ensemble
    members = ensemble.product(roughness_scale=[0.8, 0.9, 1.0, 1.1, 1.2])
    ds = ensemble.run(members, deck="ESTUARY.DAT", record={"every": 40, "junctions": [1, 25]})
    ds.status, ds["final_head"].sel(final_junction=25), ds["head"].sel(junction=25)

Each member runs in a temporary folder of its own (so the fixed file names
never collide) on a worker: a LocalCluster of one single-threaded worker
process per core unless a client or a scheduler address is given. A member
writes none of the run's own files (listing, dump, scratch and summary
files, NAME.BAL, restart deck; at 4800 cycles of the estuary they cost more
than the run) unless `member_files` names a folder to keep them in. Each
deck is sent once to every worker; members are sent in batches sized from
the time the first members took (about a quarter of a second of work each,
and never so few batches that a worker waits at the end), three batches a
worker in flight, and their results are fetched in bulk as batches
complete. A member that stops (velocity limit,
refused deck or value) is reported with its status and message and does
not stop the others; a member whose worker is lost is run again on another
worker, and given status 137 when its worker is lost the second time.

The result is one xarray.Dataset in the one layout of results
(docs/outputs.md) with a `member` dimension: the parameters as coordinates
along it (constant_flow.1 is constant_flow_1, with its units), status (the
command line's exit status), message, cycle_reached and time_reached, the
recorded series (head on member x time x node, velocity ... on member x
time x edge, node and edge being the recorded junctions and channels, with
junction, channel and a model's node_id ... as coordinates; time as dates,
cycle beside it) and the final state of the whole network (final_head on
final_node, final_velocity ... on final_edge), NaN where a member has no
value.

A parameter that names a channel, flow or boundary a member's deck does
not have is refused before any member runs; a member still running after
`time_limit` seconds is stopped (status 124); Ctrl-C raises
EnsembleInterrupted carrying the members that completed; a lost scheduler,
or no worker for `no_workers_timeout` seconds, raises ClusterLost carrying
them. Every worker must run the client's version (VersionMismatch).

Command line:

    python3 -m rivnet.ensemble SPEC.toml [--scheduler ADDR] [--workers N] [--time-limit S]
        [--max-junctions N] [--max-channels N] [--member-files DIR] [--no-workers-timeout S]
        [--reference-date D] [--resume]
        -o RESULT.nc

writes each result as it arrives to RESULT.nc.members beside the result
file, and the result file from it at the end (also after Ctrl-C or a lost
cluster: members not run have status 130 and the file's "partial"
attribute says why); --resume runs only the members RESULT.nc does not hold.
Exit status 0 when every member completed, 1 when one did not (named on
standard error), 2 for a refused ensemble file, parameter or result file to
resume, 4 when the result file cannot be written, 69 when the scheduler
cannot be reached or is lost or no worker comes, 76 when a worker runs
another version, 130 after Ctrl-C (the completed members are written).
"""

import argparse
import os
import re
import sys
import tempfile
import time

import numpy as np

from .cluster import SchedulerUnreachable, VersionMismatch, close_client, make_client
from .dispatch import Ended, code_not_taken, dispatch
from .ensemble_file import (FINAL, NOT_RUN_STATUS, ResumeError, Spool, check_output, gather, held_members,
                            network_of, save, write_result)
from .members import EnsembleSpec, Member, SpecError, load_spec, product
from .parameters import check_against, check_names
from .series import have_xarray, reference_datetime
from .simulation import RunStatus, Simulation
from .worker import FAILED_STATUS, TIME_LIMIT_STATUS, WORKER_LOST_STATUS, interrupt_members, run_member

__all__ = ["Member", "EnsembleSpec", "SpecError", "SchedulerUnreachable", "EnsembleInterrupted", "ClusterLost",
           "VersionMismatch", "TIME_LIMIT_STATUS", "WORKER_LOST_STATUS", "FAILED_STATUS", "NOT_RUN_STATUS",
           "product", "load_spec", "run_member", "run", "run_spec", "gather", "save", "check_output", "main"]

# The calibration shares the ensemble's cluster.
_make_client, _close_client = make_client, close_client

class EnsembleInterrupted(KeyboardInterrupt):
    """Ctrl-C (SIGINT) during an ensemble: `dataset` holds the members that
    completed, the others with status 130."""

    def __init__(self, dataset, reason="the ensemble was interrupted"):
        super().__init__(reason)
        self.dataset, self.reason = dataset, reason


class ClusterLost(RuntimeError):
    """The scheduler was lost, or no worker came for the time allowed:
    `dataset` holds the members that completed, the others with status 130."""

    def __init__(self, reason, dataset=None):
        super().__init__(reason)
        self.dataset, self.reason = dataset, reason


def _check_members(members, texts, deck, record=None, limits=None):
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
                                           check=False, write_files=False, max_junctions=(limits or (None,))[0],
                                           max_channels=(limits or (None, None))[1])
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
        progress=None, on_result=None, time_limit=None, max_junctions=None, max_channels=None,
        no_workers_timeout=120.0, output=None, resume=False, reference_date=None, member_files=None):
    """Runs the members (Member objects or parameter dicts) and returns the
    gathered dataset. `deck` is the deck of members without their own;
    `record` the arguments of Simulation.record (every, junctions, channels,
    quantities) or None for the final state only; `time_limit` the seconds
    a member may run (None: no limit) before it is stopped with status 124;
    max_junctions and max_channels the capacity of a member's model (None:
    200 each). `on_result(index, result)` is called as each member's result
    arrives. The result's times are dates from `reference_date`
    ("YYYY-MM-DD[THH:MM]" of day 1, 00:00), else the model's [run]
    reference_date, else 2000-01-01 00:00.
    The members write none of the run's own files unless
    `member_files` names a folder (as the workers see it: on several
    machines, one they share) where member i keeps them, in
    member-IIIII.

    With `output` (a .nc or .npz path) the results go to the spool beside it
    as they arrive and then to the file, member by member, and run()
    returns the members' metadata instead of a dataset (nothing of the size
    of the result is held); with resume=True the members `output` holds
    are not run again.

    A parameter that names something a member's deck does not have raises
    SpecError before any member runs. Ctrl-C raises EnsembleInterrupted,
    whose dataset holds the members that completed; a lost scheduler or no
    worker for `no_workers_timeout` seconds raises ClusterLost."""
    members = [m if isinstance(m, Member) else Member(dict(m)) for m in members]
    if member_files is not None:
        member_files = os.path.abspath(os.fspath(member_files))
    if time_limit is not None and not (isinstance(time_limit, (int, float)) and time_limit > 0):
        raise ValueError(f"time_limit is {time_limit!r}; give seconds above 0 (None: no limit)")
    if not (isinstance(no_workers_timeout, (int, float)) and no_workers_timeout > 0):
        raise ValueError(f"no_workers_timeout is {no_workers_timeout!r}; give seconds above 0")
    limits = (max_junctions, max_channels)
    for name, n in zip(("max_junctions", "max_channels"), limits):
        if n is not None and (isinstance(n, bool) or int(n) != n or not 1 <= int(n) <= 99999):
            raise ValueError(f"{name} is {n!r}; it must be 1 to 99999 (None = 200)")
    texts = {}
    for m in members:
        check_names(m.params)
        path = m.deck or deck
        if path is None:
            raise SpecError("a member has no deck: give deck=")
        if path not in texts:
            with open(path, "rb") as f:
                texts[path] = f.read()
    _check_members(members, texts, deck, record, limits)
    if reference_date is not None:
        reference_datetime(reference_date)   # a refused date raises ValueError before any member runs
    # What each deck's model gives the result: IDs, names, reference date.
    known = {path: network_of(texts[path], os.path.basename(path), limits) for path in texts}
    networks = [known[m.deck or deck] for m in members]
    held = []
    if output is not None and resume:
        held = list(held_members(output, members, deck))
    if progress is None:
        progress = sys.stderr.isatty()
    spool = None
    if output is not None:
        spool_path = output + ".members"
        if os.path.lexists(spool_path):
            os.unlink(spool_path)   # a spool of an earlier run: its members are in the result file or run again
        spool = Spool(spool_path)
        for i, r in held:
            spool.add(i, r)
        spool.flush()
        results = None
    else:
        results = [None] * len(members)
    have = {i for i, _ in held}
    todo = [i for i in range(len(members)) if i not in have]
    bar = _Bar(len(members)) if progress else None
    ended = None

    def sink(i, r):
        if spool is not None:
            spool.add(i, r)
        else:
            results[i] = r
        if on_result:
            on_result(i, r)

    owned = None
    if output is not None and output.endswith(".nc"):
        _import_soon(("xarray", "netCDF4", "dask.array"))   # for the result file, while the members run
    try:
        if todo:
            client, owned = make_client(client, scheduler, workers)
            address = scheduler or getattr(client.scheduler, "address", "") or "the local cluster"
            if bar:
                bar.show(len(members) - len(todo), 0)
            try:
                with code_not_taken(_as_program):
                    dispatch(client, members, texts, deck, todo, _flushing(sink, spool), record=record,
                              time_limit=time_limit, limits=limits, bar=bar, no_workers_timeout=no_workers_timeout,
                              address=address, files=member_files)
            except KeyboardInterrupt:
                ended = ("interrupted", "the ensemble was interrupted")
                try:
                    client.cancel(list(client.futures))
                    if owned is not None:
                        client.run(interrupt_members)
                except Exception:   # noqa: BLE001 - the cluster is closed below in any case
                    pass
            except Ended as e:
                ended = (e.kind, e.reason)
            except VersionMismatch:
                if spool is not None and spool.count == len(held):
                    spool.close()
                    os.unlink(spool.path)   # nothing ran: no result file
                    spool = None
                    raise
                ended = ("version", str(sys.exc_info()[1]))
    finally:
        if bar:
            bar.close()
        if spool is not None:
            spool.close()
        if owned is not None:
            close_client(client, owned)
        elif scheduler and client is not None:
            try:
                client.close(timeout=5)
            except Exception:   # noqa: BLE001
                pass
    reason = ended[1] if ended else None
    if spool is not None:
        try:
            metas = write_result(output, members, deck, spool.path, reason, networks, reference_date)
        except BaseException:
            raise
        os.unlink(spool.path)
        out = metas
    else:
        absent = {"status": NOT_RUN_STATUS, "message": f"not completed: {reason}", "cycle": -1,
                  "time": float("nan")}
        out = gather([r if r is not None else absent for r in results], members, deck,
                     f"{sum(r is None for r in results)} of {len(members)} members not run ({reason})"
                     if ended else None, networks, reference_date)
    if ended and ended[0] == "interrupted":
        raise EnsembleInterrupted(out, reason)
    if ended and ended[0] == "version":
        raise VersionMismatch(reason)
    if ended:
        raise ClusterLost(reason, out)
    return out


# True while main() runs: the ensemble is the program, no user's code calls it.
_as_program = False


def _import_soon(names):
    """Imports modules in a thread of their own (the client mostly waits on
    the cluster meanwhile)."""
    import importlib
    import threading

    def load():
        for name in names:
            try:
                importlib.import_module(name)
            except ImportError:
                pass
    threading.Thread(target=load, daemon=True, name="rivnet-imports").start()


def _flushing(sink, spool):
    """The sink, with the spool flushed after each result (a killed client
    loses no result it had)."""
    if spool is None:
        return sink

    def add(i, r):
        sink(i, r)
        spool.flush()
    return add


def run_spec(spec, **kw):
    """Runs the members of an ensemble file (a path or an EnsembleSpec)."""
    if not isinstance(spec, EnsembleSpec):
        spec = load_spec(spec)
    kw.setdefault("max_junctions", spec.max_junctions)
    kw.setdefault("max_channels", spec.max_channels)
    kw.setdefault("member_files", spec.member_files)
    return run(spec.members, spec.deck, record=spec.record, **kw)


def _have_netcdf():
    try:
        import netCDF4  # noqa: F401
        return True
    except ImportError:
        return False


def _not_completed(status, decks, limit=10):
    """The members that did not complete, as text: "3 (STEEP.DAT, status 3), ..."."""
    bad = [int(m) for m in np.flatnonzero(status != 0)]
    words = [f"{m} ({decks[m]}, status {int(status[m])})" for m in bad[:limit]]
    if len(bad) > limit:
        words.append(f"and {len(bad) - limit} more")
    return ", ".join(words)


def _report(status, decks, output):
    counts = {}
    for s in status:
        counts[int(s)] = counts.get(int(s), 0) + 1
    stopped = ", ".join(f"{c} with status {s}" for s, c in sorted(counts.items()) if s != 0)
    print(f"{len(status)} members: {counts.get(0, 0)} completed" + (f", {stopped}" if stopped else "")
          + f"; results in {output}", file=sys.stderr)
    if stopped:
        print(f"rivnet.ensemble: not completed: member {_not_completed(status, decks)}", file=sys.stderr)
    return 0 if not stopped else 1


EPILOG = ("Exit status: 0 every member completed, 1 some member did not complete (they are named), "
          "2 the ensemble file, a parameter or the result file to resume refused, 4 the result file cannot "
          "be written, 69 the scheduler cannot be reached or was lost, or no worker came (the members that "
          "completed are written, the file says it is partial), 76 a worker runs another version, "
          "130 interrupted (the members that completed are written).")


def _quiet_cluster_logs():
    """The command says in one line what went wrong with the cluster: the
    client's own log lines (tracebacks of a lost connection) are not shown."""
    import logging
    import distributed  # noqa: F401 - it sets its loggers' levels when imported
    for name in list(logging.root.manager.loggerDict) + ["asyncio", "tornado"]:
        if name.split(".")[0] in ("distributed", "asyncio", "tornado"):
            logging.getLogger(name).setLevel(logging.CRITICAL + 1)


def _positive(text):
    try:
        v = float(text)
    except ValueError:
        v = float("nan")
    if not v > 0:
        raise argparse.ArgumentTypeError(f"{text!r} is not seconds above 0")
    return v


def _capacity(text):
    try:
        v = int(text)
    except ValueError:
        v = 0
    if not 1 <= v <= 99999:
        raise argparse.ArgumentTypeError(f"{text!r} is not 1 to 99999")
    return v


def main(argv=None, prog="python3 -m rivnet.ensemble"):
    p = argparse.ArgumentParser(prog=prog,
                                description="Runs the members of an ensemble file on a dask.distributed "
                                            "cluster and writes their results to one file.", epilog=EPILOG)
    p.add_argument("spec", metavar="SPEC.toml", help="the ensemble file (deck, record, parameters, "
                                                     "sweep, member, max_junctions, max_channels, member_files)")
    p.add_argument("-o", "--output", required=True, metavar="RESULT",
                   help="result file: .nc (netCDF, needs netCDF4) or .npz; the results go to RESULT.members "
                        "beside it as they arrive")
    p.add_argument("--scheduler", metavar="ADDR", help="address of a running scheduler (tcp://HOST:8786); "
                                                       "default a local cluster")
    p.add_argument("--workers", type=int, metavar="N", help="worker processes of the local cluster "
                                                            "(default one per core)")
    p.add_argument("--time-limit", type=_positive, metavar="SECONDS",
                   help="stop a member still running after this many seconds (status 124); default no limit")
    p.add_argument("--max-junctions", type=_capacity, metavar="N",
                   help="junctions a member's model can hold (default the ensemble file's, else 200)")
    p.add_argument("--max-channels", type=_capacity, metavar="N",
                   help="channels a member's model can hold (default the ensemble file's, else 200)")
    p.add_argument("--member-files", metavar="DIR",
                   help="keep each member's own files (listing, dump, summary, balance, restart deck) in "
                        "DIR/member-00000, ... (a folder the workers share when they run on other machines); "
                        "default: the members write none")
    p.add_argument("--no-workers-timeout", type=_positive, default=120.0, metavar="SECONDS",
                   help="end (status 69, partial result) when the scheduler has had no worker this long "
                        "(default 120)")
    p.add_argument("--reference-date", metavar="DATE",
                   help="date of the decks' day 1, 00:00 (YYYY-MM-DD[THH:MM]) for the result's times; default "
                        "the model's [run] reference_date, else 2000-01-01")
    p.add_argument("--resume", action="store_true",
                   help="RESULT already holds some of these members (an interrupted ensemble): run only "
                        "the others and write them all to RESULT")
    p.add_argument("--progress", dest="progress", action="store_true", default=None,
                   help="show the progress bar even when standard error is not a terminal")
    p.add_argument("--no-progress", dest="progress", action="store_false", help="no progress bar")
    args = p.parse_args(argv)
    _quiet_cluster_logs()
    if args.workers is not None and args.workers < 1:
        p.error("--workers must be 1 or more")
    if args.reference_date is not None:
        try:
            reference_datetime(args.reference_date)
        except ValueError as e:
            p.error(f"--reference-date: {e}")
    output = args.output
    if not output.endswith((".nc", ".npz")):
        p.error("the result file must end in .nc or .npz")
    if output.endswith(".nc") and not (have_xarray() and _have_netcdf()):
        output = output[:-3] + ".npz"
        print(f"rivnet.ensemble: netCDF4 (or xarray) is not installed; writing {output}", file=sys.stderr)
    if args.resume and not os.path.isfile(output):
        print(f"rivnet.ensemble: --resume: the result file {output} does not exist", file=sys.stderr)
        return 2
    try:
        check_output(output)
    except OSError as e:
        print(f"rivnet.ensemble: cannot write the result file {output}: {e.strerror}", file=sys.stderr)
        return 4
    kw = {}
    if args.max_junctions is not None:
        kw["max_junctions"] = args.max_junctions
    if args.max_channels is not None:
        kw["max_channels"] = args.max_channels
    if args.member_files is not None:
        kw["member_files"] = args.member_files
    spec = None
    global _as_program
    _as_program = True
    try:
        spec = load_spec(args.spec)
        metas = run_spec(spec, scheduler=args.scheduler, workers=args.workers, progress=args.progress,
                         time_limit=args.time_limit, no_workers_timeout=args.no_workers_timeout,
                         output=output, resume=args.resume, reference_date=args.reference_date, **kw)
    except (SpecError, ResumeError) as e:
        print(f"rivnet.ensemble: {e}", file=sys.stderr)
        return 2
    except SchedulerUnreachable as e:
        print(f"rivnet.ensemble: {e}", file=sys.stderr)
        return 69
    except VersionMismatch as e:
        print(f"rivnet.ensemble: {e}; start the workers with the same version", file=sys.stderr)
        return 76
    except (EnsembleInterrupted, ClusterLost) as e:
        if e.dataset is None:
            print(f"rivnet.ensemble: {e.reason}; nothing written", file=sys.stderr)
            return 130 if isinstance(e, EnsembleInterrupted) else 69
        status, _ = _statuses(e.dataset, spec)
        held = int(np.sum(status != NOT_RUN_STATUS))
        what = "interrupted" if isinstance(e, EnsembleInterrupted) else e.reason
        print(f"rivnet.ensemble: {what}; {held} of {len(status)} members written to {output}, "
              f"{int(np.sum(status == 0))} completed (partial: --resume continues it)", file=sys.stderr)
        return 130 if isinstance(e, EnsembleInterrupted) else 69
    except KeyboardInterrupt:
        print("rivnet.ensemble: interrupted before any member ran; nothing written", file=sys.stderr)
        return 130
    except OSError as e:
        print(f"rivnet.ensemble: cannot write the result file {output}: {e.strerror or e}", file=sys.stderr)
        return 4
    status, decks = _statuses(metas, spec)
    return _report(status, decks, output)


def _statuses(metas, spec):
    status = np.array([m["status"] for m in metas], np.int32)
    decks = [os.path.basename(m.deck or spec.deck) for m in spec.members]
    return status, decks


def end_process(status):
    """Ends the command with `status` once main() has returned: every file
    it wrote is closed by then, so the interpreter's teardown of the
    cluster's modules (about 0.2 s, longer than a short member) is skipped."""
    try:
        sys.stdout.flush()
        sys.stderr.flush()
    finally:
        os._exit(status if isinstance(status, int) else 1)


if __name__ == "__main__":
    end_process(main())
