"""The dask.distributed cluster of an ensemble: a running scheduler's
address checked before use, or a local cluster of single-threaded worker
processes that the ensemble owns and closes (removing what its workers left
in the temporary folder); and the check that every worker runs the
client's version."""

import os
import shutil
import tempfile
import time

from .worker import VersionMismatch, remove_stale_folders, version

__all__ = ["SchedulerUnreachable", "VersionMismatch", "make_client", "close_client", "check_versions",
           "worker_count"]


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


def make_client(client, scheduler, workers):
    """The client to use, and the local cluster this call owns (and closes)."""
    if client is not None:
        return client, None
    import dask
    from distributed import Client, LocalCluster
    if scheduler:
        _probe_scheduler(scheduler)
        try:
            return Client(scheduler, timeout=30), None
        except (OSError, TimeoutError) as e:
            raise SchedulerUnreachable(f"the scheduler at {scheduler} does not answer ({e})") from None
    space = tempfile.mkdtemp(prefix="rivnet-ensemble-")
    try:
        # A member whose worker is lost twice is given up (its status says so).
        with dask.config.set({"distributed.scheduler.allowed-failures": 1}):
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


def close_client(client, cluster):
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




def check_versions(client):
    """Raises VersionMismatch naming the first worker whose version is not
    the client's."""
    mine = version()
    for address, theirs in sorted(client.run(version).items()):
        if theirs != mine:
            raise VersionMismatch(f"the worker at {address} runs {theirs}, the ensemble {mine}")


def worker_count(client):
    try:
        return len(client.scheduler_info().get("workers", {}))
    except Exception:   # noqa: BLE001 - a client that lost its scheduler has none
        return 0
