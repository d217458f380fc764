"""How an ensemble's members are run on a dask.distributed cluster: each
deck sent once (a task whose result every batch needs, passed from worker
to worker), members in batches sized from the time the first ones took
(one member a worker until then), three batches a worker in flight, in
the members' order as far as the workers allow, results gathered in bulk
as batches end,
a batch that fails split into its members, a member whose worker is lost
run again (status 137 the second time), and the end of the cluster (a lost
scheduler, no worker for a time) raised as Ended. The result's assembly is
not here (ensemble_file)."""

import math
import os
import time

from .cluster import VersionMismatch, check_versions, worker_count
from .worker import FAILED_STATUS, WORKER_LOST_STATUS, deck_text, run_batch, version

__all__ = ["BATCH_SECONDS", "Ended", "dispatch", "code_not_taken"]

# Seconds of work a batch of members is sized to.
BATCH_SECONDS = 0.25


class Ended(Exception):
    """The cluster went away: kind "scheduler" (lost) or "workers" (none came)."""

    def __init__(self, kind, reason):
        super().__init__(reason)
        self.kind, self.reason = kind, reason


def _gone(exc):
    name = type(exc).__name__
    return name in ("CommClosedError", "CancelledError", "FutureCancelledError", "StreamClosedError") or \
        isinstance(exc, (OSError, ConnectionError))


def dispatch(client, members, texts, deck, todo, sink, *, record, time_limit, limits, bar, no_workers_timeout,
             address, files=None):
    """Runs the members numbered in `todo` and calls sink(index, result) as
    each result arrives. Raises Ended when the scheduler is lost or no
    worker comes within `no_workers_timeout` seconds."""
    from distributed import wait
    from distributed.scheduler import KilledWorker

    def lost(what):
        return Ended("scheduler", f"the scheduler at {address} was lost")

    def no_workers():
        return Ended("workers", f"no worker joined the scheduler at {address} for {no_workers_timeout:g} s")

    try:
        client.wait_for_workers(1, timeout=no_workers_timeout)
    except (TimeoutError, asyncio_timeout()) as e:
        if client.status != "running":
            raise lost(e) from None
        raise no_workers() from None
    except Exception as e:   # noqa: BLE001
        if _gone(e):
            raise lost(e) from None
        raise
    check_versions(client)
    mine = version()
    queues = {}
    for i in todo:
        queues.setdefault(members[i].deck or deck, []).append(i)
    for q in queues.values():
        q.reverse()   # popped from the end: member order
    decks = {}

    def deck_future(path, priority):
        # A task whose result is the deck: sent to the scheduler once, passed
        # from worker to worker, and made again should every holder be lost.
        # It has the priority of the first batch that needs it, so that a
        # later deck's members do not pass ahead of those sent before them.
        f = decks.get(path)
        if f is None or f.status in ("error", "cancelled", "lost"):
            f = decks[path] = client.submit(deck_text, texts[path], pure=False, priority=priority,
                                            key=f"rivnet-deck-{len(decks)}-{time.monotonic_ns()}")
        return f

    inflight, tries = {}, {}
    cost = []          # seconds per member of the batches so far
    remaining = len(todo)
    idle_since = None

    def submit(path, items):
        # The members' order is the order they run in (a batch of later
        # members, or of another deck, never overtakes one sent before it):
        # batches sent together would otherwise run in any order.
        f = client.submit(run_batch, deck_future(path, -items[0][0]), os.path.basename(path), items, record,
                          time_limit, limits, mine, files, pure=False, priority=-items[0][0],
                          key=f"rivnet-batch-{items[0][0]}-{time.monotonic_ns()}")
        inflight[f] = (path, items)

    def batch_size(path, workers):
        left = len(queues[path])
        if not cost:
            return 1
        per = sorted(cost)[len(cost) // 2]
        size = int(BATCH_SECONDS / per) if per > 0 else 256
        return max(1, min(size, 256, math.ceil(left / (3 * workers))))

    def fill(workers):
        # Three batches a worker, so that none waits for the client between
        # two (the client's round of gathering and submitting takes some
        # milliseconds, a short member's batch not much more); until the
        # first results tell the cost, one member a worker (more sent at
        # once before that may start in another order than the members').
        while len(inflight) < (3 * workers if cost else workers):
            path = next((p for p, q in queues.items() if q), None)
            if path is None:
                return
            q = queues[path]
            n = batch_size(path, workers)
            items = [(i, members[i].params) for i in (q.pop() for _ in range(min(n, len(q))))]
            submit(path, items)

    done_count = len(members) - remaining
    stopped = 0
    workers = worker_count(client)   # asked of the scheduler once a round, not once a batch
    while inflight or any(queues.values()):
        try:
            fill(max(1, workers))
            result = wait(list(inflight), timeout=1.0, return_when="FIRST_COMPLETED")
            finished = list(result.done)
        except Exception as e:   # noqa: BLE001
            if "Timeout" in type(e).__name__:
                finished = []
            elif _gone(e):
                raise lost(e) from None
            else:
                raise
        ok = [f for f in finished if f.status == "finished"]
        if ok:
            try:
                batches = client.gather(ok, errors="skip")
            except Exception as e:   # noqa: BLE001
                if _gone(e):
                    raise lost(e) from None
                raise
            for pairs in batches:
                per = [r.get("seconds", 0.0) for _, r in pairs]
                cost.extend(per)
                del cost[:-64]
                for i, r in pairs:
                    sink(i, r)
                    done_count += 1
                    stopped += r["status"] != 0
        for f in finished:
            path, items = inflight.pop(f)
            if f.status == "finished":
                continue
            if f.status == "cancelled":
                if client.status != "running":
                    raise lost("the members sent to it were cancelled")
                tries[items[0][0], "cancelled"] = tries.get((items[0][0], "cancelled"), 0) + 1
                if tries[items[0][0], "cancelled"] <= 5:
                    submit(path, items)   # what it needed was lost with a worker
                    continue
                exc = RuntimeError("the scheduler cancelled it five times")
            else:
                exc = f.exception()
            if isinstance(exc, VersionMismatch):
                raise exc
            if len(items) > 1:
                for item in items:   # one bad member must not take the others with it
                    submit(path, [item])
                continue
            i = items[0][0]
            tries[i] = tries.get(i, 0) + 1
            if isinstance(exc, KilledWorker):
                r = {"status": WORKER_LOST_STATUS, "message": "its worker was lost each time it ran the member "
                     "(killed, or out of memory)", "cycle": -1, "time": float("nan")}
            elif tries[i] < 2:
                submit(path, items)
                continue
            else:
                r = {"status": FAILED_STATUS, "message": f"the member's run failed on its worker: "
                     f"{type(exc).__name__}: {exc}", "cycle": -1, "time": float("nan")}
            sink(i, r)
            done_count += 1
            stopped += 1
        if finished and bar:
            bar.show(done_count, stopped)
        if client.status not in ("running", "connecting"):
            raise lost(f"client {client.status}")
        workers = worker_count(client)
        if workers == 0:
            idle_since = idle_since or time.monotonic()
            if time.monotonic() - idle_since > no_workers_timeout:
                raise no_workers()
        else:
            idle_since = None


def asyncio_timeout():
    import asyncio
    return asyncio.TimeoutError


def code_not_taken(as_program):
    """The client takes the source code of whoever submits a task (for the
    dashboard), a few milliseconds each: the ensemble's own frames are
    skipped, and so is everything when the ensemble is the program."""
    import dask
    key = "distributed.diagnostics.computations.ignore-modules"
    ignored = list(dask.config.get(key, None) or [])
    ignored += ["rivnet"] + (["__main__", "runpy"] if as_program else [])
    return dask.config.set({key: ignored})
