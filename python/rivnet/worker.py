"""What an ensemble runs on a worker: one member in a scratch folder of its
own, within its time limit, and the clean-up of the folders that workers
which died left behind.

A member writes none of the run's own files (listing, dump, scratch and
summary file, NAME.BAL, restart deck): its results come through the
recorder and the final state, bit for bit those of a run that writes them.
Given `files` (a folder as the worker sees it), member i runs in
FILES/member-IIIII (0-based, five digits) instead, writes every file of
the run there, restart deck included, and the folder is kept.

A member's folder is "rivnet-member-HOST-PID-XXXXXXXX" in the temporary
folder, PID being the worker process. A worker process, when it runs its
first member and then at most every 30 seconds (and the ensemble, once its
local cluster has closed), removes the folders of processes of this host
that no longer exist, so that a killed worker's files (a long member's
scratch file may hold gigabytes) do not stay.
"""

import os
import re
import shutil
import socket
import tempfile
import threading
import time

from .parameters import apply_parameters
from .simulation import RunStatus, Simulation

__all__ = ["TIME_LIMIT_STATUS", "WORKER_LOST_STATUS", "FAILED_STATUS", "run_member", "run_batch", "member_folder",
           "version", "remove_stale_folders", "interrupt_members"]

# Exit status of a member stopped at its time limit (that of timeout(1)).
TIME_LIMIT_STATUS = 124
# A member whose worker was lost each time it ran it (killed, out of memory).
WORKER_LOST_STATUS = 137
# A member whose run raised an error of the worker itself (not of the deck).
FAILED_STATUS = 70


def version():
    """What must be the same on the client and on every worker: the
    package's version and the engine module's size (a build of other
    sources differs in it)."""
    if not _version:
        from . import _rivnet
        from . import __version__
        try:
            size = os.path.getsize(_rivnet.__file__)   # as loaded: taken once per process
        except (OSError, AttributeError):
            size = 0
        _version.append(f"rivnet {__version__} (engine module of {size} bytes)")
    return _version[0]


_version = []


class VersionMismatch(RuntimeError):
    """The worker runs another version than the client."""

_PREFIX = "rivnet-member-"

# The simulations running in this process (one per worker thread).
_running = set()
_lock = threading.Lock()


def interrupt_members():
    """Asks every member running in this process to stop at the end of its
    cycle, as after SIGINT (so that its worker can close at once)."""
    with _lock:
        sims = list(_running)
    for sim in sims:
        sim.interrupt(2)
    return len(sims)


def _host():
    return re.sub(r"[^A-Za-z0-9.]", "_", socket.gethostname()) or "host"


def _alive(pid):
    """Whether process `pid` exists and has not ended (a zombie has)."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            return f.read().rsplit(b")", 1)[1].split()[0] != b"Z"
    except (OSError, IndexError):
        return True


def remove_stale_folders(folder=None):
    """Removes the member folders of this host's processes that have ended
    (and that belong to this user); returns how many were removed."""
    folder = folder or tempfile.gettempdir()
    pattern = re.compile(re.escape(_PREFIX + _host()) + r"-(\d+)-")
    removed = 0
    try:
        names = os.listdir(folder)
    except OSError:
        return 0
    for name in names:
        m = pattern.match(name)
        if not m or int(m.group(1)) == os.getpid() or _alive(int(m.group(1))):
            continue
        path = os.path.join(folder, name)
        try:
            st = os.lstat(path)
        except OSError:
            continue
        if st.st_uid != os.getuid() or not os.path.isdir(path) or os.path.islink(path):
            continue
        shutil.rmtree(path, ignore_errors=True)
        removed += 1
    return removed


def deck_text(text):
    """The deck, as the result of a task that every batch of members needs."""
    return text


_last_tidy = [None]


def _tidy(every=30.0):
    """Removes dead workers' member folders when this process runs its first
    member, and again at most every `every` seconds (listing a busy
    temporary folder costs more than a short member)."""
    now = time.monotonic()
    if _last_tidy[0] is None or now - _last_tidy[0] >= every:
        _last_tidy[0] = now
        remove_stale_folders()


def member_folder(files, index):
    """The folder where member `index` keeps its files under `files`."""
    return os.path.join(files, f"member-{index:05d}")


def run_batch(deck_text, deck_name, items, record=None, time_limit=None, limits=None, client_version=None,
              files=None):
    """Runs the members `items` ((index, params) pairs) of one deck one after
    the other; returns (index, result) pairs, each result with "seconds", the
    time the member took. Refuses (VersionMismatch) when `client_version` is
    not this worker's version. `files`: the folder under which each member
    keeps its own files (None: the members write none)."""
    if client_version is not None:
        mine = version()
        if mine != client_version:
            raise VersionMismatch(f"the worker {socket.gethostname()} (process {os.getpid()}) runs {mine}, "
                                  f"the ensemble {client_version}")
    out = []
    for index, params in items:
        start = time.perf_counter()
        try:
            r = run_member(deck_text, deck_name, params, record, time_limit, limits,
                           member_folder(files, index) if files else None)
        except Exception as e:   # noqa: BLE001 - the member's status, never the batch's end
            r = {"status": FAILED_STATUS, "message": f"the member's run failed on its worker: "
                                                     f"{type(e).__name__}: {e}", "cycle": -1, "time": float("nan")}
        r["seconds"] = time.perf_counter() - start
        out.append((index, r))
    return out


def run_member(deck_text, deck_name, params, record=None, time_limit=None, limits=None, keep_in=None):
    """Runs one member in a temporary folder and returns plain data: status
    (exit status), message, cycle, time, the final state and the series.
    A member still running after `time_limit` seconds is stopped at the end
    of its cycle, with status 124 and a message that says so. `limits` is
    (max_junctions, max_channels), None for the program's own 200 each.
    The member writes none of the run's own files, unless `keep_in` names
    the folder where it runs instead, writes them all and leaves them."""
    _tidy()
    if keep_in is None:
        tmp = tempfile.mkdtemp(prefix=f"{_PREFIX}{_host()}-{os.getpid()}-")
    else:
        tmp = keep_in
        os.makedirs(tmp, exist_ok=True)
    timer = None
    timed_out = threading.Event()
    try:
        mj, mc = limits or (None, None)
        files = keep_in is not None
        sim = Simulation.from_text(deck_text, deck_name, workdir=tmp, out_dir=tmp, check=False,
                                   write_restart=files, write_files=files, max_junctions=mj, max_channels=mc)
        rec = None
        if sim.status == RunStatus.Running:
            try:
                apply_parameters(sim, params)
            except ValueError as e:
                return {"status": 2, "message": str(e), "cycle": sim.cycle, "time": float(sim.time)}
            if record:
                try:
                    rec = sim.record(**record)
                except (ValueError, TypeError) as e:
                    return {"status": 2, "message": f"record: {e}", "cycle": sim.cycle, "time": float(sim.time)}
            if time_limit:
                def stop():
                    timed_out.set()
                    sim.interrupt(15)
                timer = threading.Timer(float(time_limit), stop)
                timer.daemon = True
                timer.start()
            with _lock:
                _running.add(sim)
            try:
                sim.run()
            finally:
                with _lock:
                    _running.discard(sim)
            if timer is not None:
                timer.cancel()
        status, message = int(sim.exit_code), sim.message
        if timed_out.is_set() and sim.exit_code == 143:
            status = TIME_LIMIT_STATUS
            message = (f"time limit of {float(time_limit):g} s reached at cycle {sim.cycle} of "
                       f"{sim.last_cycle}; the member was stopped")
        out = {"status": status, "message": message, "cycle": int(sim.cycle),
               "time": float(sim.time), "final": sim.final_state()}
        if rec is not None:
            out["series"] = rec.arrays()
        return out
    finally:
        if timer is not None:
            timer.cancel()
        if keep_in is None:
            shutil.rmtree(tmp, ignore_errors=True)
