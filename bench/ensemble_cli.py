#!/usr/bin/python3
"""The ensemble command as a user runs it, against `xargs -P N` of the plain
program on the same members, in the same run.

    PYTHONPATH=build/python /usr/bin/python3 bench/ensemble_cli.py --rivnet build/rivnet
    ... --workers 1,2,4,8,12 --members 128 --delta-members 36 --runs 3 [--sweep 10000]

For each number of workers N a real cluster is started the way a user
starts one: a `dask scheduler` process on the loopback address and N
`dask worker --nthreads 1` processes (each with its nanny). Then, in
alternation (--runs times each), the whole command

    python3 -m rivnet.ensemble SPEC.toml --scheduler tcp://127.0.0.1:PORT -o RESULT.nc

is timed from its start to its end (interpreter start, imports, the check
of the members, the runs, the result file), against

    xargs -P N -I{} sh -c 'cd {} && exec rivnet -q ../{}.DAT'

over the same members written as decks (each member in a folder of its own,
as the ensemble runs it). Two sets of members: the estuary (4800 cycles: a
short member of some 20 ms without its files, 50 ms with them) and a
generated 2,000-junction delta (bench/gen_delta.py, --delta-cycles cycles,
15000 by default: a long member of about a second), every channel's
Manning's n scaled by a factor from 0.8 to 1.4 (the ensemble's
roughness_scale, the decks' n written scaled). The ensemble's members write
none of their own files, xargs' those of a plain run.

Efficiency: members per second at N over N times the same runner's rate at
one worker; "ensemble / xargs": the two rates at the same N. The machine may
be shared with other work: the ratios of runs that alternate are what to
read. With --sweep M, an M-member sweep of the estuary at the largest N:
the command's wall time, the workers' busy time (the sum of the members'
run_seconds over N) and the command's peak resident memory, with that of a
sweep of M/10 members beside it.
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True

from ensemble import DECK, scaled_deck  # noqa: E402

PY = sys.executable
# The commands run in folders of their own: a relative PYTHONPATH (build/python) is made absolute.
os.environ["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in
                                           os.environ.get("PYTHONPATH", "").split(os.pathsep) if p)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Cluster:
    """A scheduler process and N worker processes on the loopback address."""

    def __init__(self, n, folder):
        self.port = free_port()
        self.address = f"tcp://127.0.0.1:{self.port}"
        self.log = open(os.path.join(folder, f"cluster-{n}.log"), "w")
        kw = dict(stdout=self.log, stderr=subprocess.STDOUT, cwd=folder)
        t = time.perf_counter()
        self.procs = [subprocess.Popen([PY, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                        "--port", str(self.port), "--no-dashboard"], **kw)]
        for _ in range(n):
            self.procs.append(subprocess.Popen([PY, "-m", "distributed.cli.dask_worker", self.address,
                                                "--nthreads", "1", "--no-dashboard",
                                                "--local-directory", folder], **kw))
        from distributed import Client
        with Client(self.address, timeout=60) as c:
            c.wait_for_workers(n, timeout=120)
        self.startup = time.perf_counter() - t

    def close(self):
        for p in reversed(self.procs):
            p.terminate()
        for p in self.procs:
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.log.close()


def timed(cmd, **kw):
    """Wall seconds and peak resident set (MB) of one command."""
    t = time.perf_counter()
    p = subprocess.Popen(cmd, **kw)
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    wall = time.perf_counter() - t
    if p.returncode not in (0,):
        raise RuntimeError(f"{cmd[:4]} ended with status {p.returncode}")
    return wall, usage.ru_maxrss / 1024.0


class MemberSet:
    def __init__(self, name, folder, deck_text, count, capacity):
        self.name, self.count, self.folder = name, count, folder
        os.makedirs(folder)
        factors = [0.8 + 0.6 * m / max(1, count - 1) for m in range(count)]
        with open(os.path.join(folder, "BASE.DAT"), "w", newline="") as f:
            f.write(deck_text)
        self.names = []
        for m, factor in enumerate(factors):
            n = f"M{m:05d}"
            with open(os.path.join(folder, n + ".DAT"), "w", newline="") as f:
                f.write(scaled_deck(deck_text, factor))
            self.names.append(n)
        with open(os.path.join(folder, "SPEC.toml"), "w") as f:
            f.write('deck = "BASE.DAT"\n')
            if capacity:
                f.write("max_junctions = 99999\nmax_channels = 99999\n")
            f.write("[sweep]\nroughness_scale = [" + ", ".join(f"{x!r}" for x in factors) + "]\n")
        self.capacity = capacity

    def xargs(self, rivnet, n):
        run = os.path.join(self.folder, "xargs")
        shutil.rmtree(run, ignore_errors=True)
        os.makedirs(run)
        for name in self.names:
            os.mkdir(os.path.join(run, name))
        limits = "--max-junctions 99999 --max-channels 99999 " if self.capacity else ""
        script = f'cd {{}} && exec "$RIVNET" -q {limits}../../{{}}.DAT >/dev/null'
        wall, _ = timed(["xargs", "-P", str(n), "-I{}", "sh", "-c", script], cwd=run,
                        stdin=_names_file(self), env=dict(os.environ, RIVNET=os.path.abspath(rivnet)))
        return wall

    def ensemble(self, address, spec="SPEC.toml"):
        out = os.path.join(self.folder, "RESULT.nc")
        return timed([PY, "-m", "rivnet.ensemble", spec, "--scheduler", address, "--no-progress", "-o", out],
                     cwd=self.folder, stderr=subprocess.DEVNULL)


def _names_file(ms):
    path = os.path.join(ms.folder, "names.txt")
    if not os.path.exists(path):
        with open(path, "w") as f:
            f.write("\n".join(ms.names) + "\n")
    return open(path, "rb")


def sweep(address, workers, count, folder):
    os.makedirs(folder)
    with open(DECK, newline="") as f:
        text = f.read()
    with open(os.path.join(folder, "BASE.DAT"), "w", newline="") as f:
        f.write(text)
    spec = os.path.join(folder, f"SWEEP{count}.toml")
    with open(spec, "w") as f:
        f.write('deck = "BASE.DAT"\n[sweep]\nroughness_scale = ['
                + ", ".join(f"{0.8 + 0.6 * m / (count - 1)!r}" for m in range(count)) + "]\n")
    out = os.path.join(folder, f"SWEEP{count}.nc")
    wall, rss = timed([PY, "-m", "rivnet.ensemble", spec, "--scheduler", address, "--no-progress", "-o", out],
                      cwd=folder, stderr=subprocess.DEVNULL)
    import xarray as xr
    with xr.open_dataset(out) as ds:
        busy = float(ds.run_seconds.sum()) / workers
        completed = int((ds.status == 0).sum())
    return wall, busy, rss, completed


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--rivnet", default=os.path.join(ROOT, "build", "rivnet"), help="the program")
    p.add_argument("--workers", default="1,2,4,8,12")
    p.add_argument("--members", type=int, default=128, help="estuary members")
    p.add_argument("--delta-members", type=int, default=36, help="delta members")
    p.add_argument("--delta-cycles", type=int, default=15000)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--sweep", type=int, default=0, help="members of the large sweep (0: none)")
    args = p.parse_args()
    workers = [int(w) for w in args.workers.split(",")]
    folder = tempfile.mkdtemp(prefix="rivnet-bench-ensemble-cli-")
    try:
        with open(DECK, newline="") as f:
            estuary = f.read()
        delta_path = os.path.join(folder, "D2000.DAT")
        subprocess.run([PY, os.path.join(HERE, "gen_delta.py"), delta_path, "--junctions", "2000",
                        "--cycles", str(args.delta_cycles)], check=True)
        with open(delta_path, newline="") as f:
            delta = f.read()
        sets = [MemberSet("estuary", os.path.join(folder, "estuary"), estuary, args.members, False),
                MemberSet("delta", os.path.join(folder, "delta"), delta, args.delta_members, True)]
        rows = {}
        starts = {}
        for n in workers:
            cluster = Cluster(n, folder)
            starts[n] = cluster.startup
            try:
                for ms in sets:
                    xs, es = [], []
                    for _ in range(args.runs):
                        xs.append(ms.xargs(args.rivnet, n))
                        es.append(ms.ensemble(cluster.address)[0])
                    rows[ms.name, n] = (statistics.median(xs), statistics.median(es),
                                        statistics.median([e / x for e, x in zip(es, xs)]))
                    x, e, _ = rows[ms.name, n]
                    print(f"  {ms.name} N={n}: xargs {x:.2f} s, ensemble {e:.2f} s", file=sys.stderr, flush=True)
                if args.sweep and n == workers[-1]:
                    small = sweep(cluster.address, n, max(2, args.sweep // 10), os.path.join(folder, "sweep-small"))
                    large = sweep(cluster.address, n, args.sweep, os.path.join(folder, "sweep"))
            finally:
                cluster.close()
        print(f"{os.cpu_count()} cores (shared with other work); medians of {args.runs} alternating runs; "
              f"the estuary: {args.members} members of 4800 cycles; the delta: {args.delta_members} members "
              f"of 2,000 junctions and {args.delta_cycles} cycles\n")
        print("| Members | Workers | xargs members/s | xargs efficiency | ensemble members/s | "
              "ensemble efficiency | ensemble / xargs | cluster start |")
        print("|---|---|---|---|---|---|---|---|")
        for ms in sets:
            x1, e1, _ = rows[ms.name, workers[0]]
            for n in workers:
                x, e, ratio = rows[ms.name, n]
                rx, re_ = ms.count / x, ms.count / e
                print(f"| {ms.name} | {n} | {rx:.1f} | {rx / (n / workers[0] * ms.count / x1):.2f} | {re_:.1f} | "
                      f"{re_ / (n / workers[0] * ms.count / e1):.2f} | {1 / ratio:.2f} | {starts[n]:.1f} s |")
        if args.sweep:
            print(f"\nSweeps of the estuary on {workers[-1]} workers (roughness_scale, final state only):\n")
            print("| Members | Wall time | Workers' busy time | Wall / busy | Client peak memory | Completed |")
            print("|---|---|---|---|---|---|")
            for count, (wall, busy, rss, completed) in ((max(2, args.sweep // 10), small), (args.sweep, large)):
                print(f"| {count} | {wall:.1f} s | {busy:.1f} s | {wall / busy:.2f} | {rss:.0f} MB | {completed} |")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
