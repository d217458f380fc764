#!/usr/bin/python3
"""Ensemble throughput: members per second of rivnet.ensemble on a local
dask cluster of 1, 2, 4 and 8 worker processes, against a shell loop of
command-line runs of the same members; and two simulations in two Python
threads against the same two one after the other.

    PYTHONPATH=build/python /usr/bin/python3 bench/ensemble.py --rivnet build/rivnet
    ... --members 64 --workers 1,2,4,8 --runs 3

Members are the estuary deck with every channel's Manning's n scaled by a
factor from 0.8 to 1.4, written as decks, so that the command line and the
ensemble run exactly the same inputs. Cluster start-up is timed apart from
the runs. Prints one table; medians of --runs.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DECK = os.path.join(ROOT, "examples", "estuary", "ESTUARY.DAT")


def scaled_deck(text, factor):
    """The deck with the Manning's n of every channel card (columns 46-55)
    times `factor`."""
    lines = text.split("\n")
    start = next(i for i, l in enumerate(lines) if l.startswith("CHANNELS")) + 1
    nc = int(lines[3][5:10])
    for i in range(start, start + nc):
        n = float(lines[i][45:55])
        lines[i] = lines[i][:45] + f"{n * factor:10.4f}" + lines[i][55:]
    return "\n".join(lines)


def write_decks(folder, count):
    with open(DECK, newline="") as f:
        text = f.read()
    paths = []
    for m in range(count):
        p = os.path.join(folder, f"M{m:03d}.DAT")
        with open(p, "w", newline="") as f:
            f.write(scaled_deck(text, 0.8 + 0.6 * m / max(1, count - 1)))
        paths.append(p)
    return paths


def shell_loop(rivnet_exe, decks, folder):
    script = ('set -e\nfor d in "$@"; do n=$(basename "$d" .DAT); mkdir -p "$n"; '
              '(cd "$n" && "$RIVNET" -q "$d" >/dev/null); done\n')
    os.makedirs(folder, exist_ok=True)
    t = time.perf_counter()
    subprocess.run(["bash", "-c", script, "loop", *decks], cwd=folder, check=True,
                   env=dict(os.environ, RIVNET=os.path.abspath(rivnet_exe)))
    return time.perf_counter() - t


def ensemble_runs(decks, workers, runs):
    from distributed import Client, LocalCluster
    from rivnet import ensemble
    t = time.perf_counter()
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address=None)
    client = Client(cluster)
    client.wait_for_workers(workers)
    startup = time.perf_counter() - t
    members = [ensemble.Member({}, deck=d) for d in decks]
    ensemble.run(members[:workers], client=client, progress=False)   # warm the workers
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        ds = ensemble.run(members, client=client, progress=False)
        times.append(time.perf_counter() - t)
        assert (ds.status.values == 0).all()
    client.close()
    cluster.close()
    return startup, statistics.median(times)


def threads_ratio(runs, folder):
    import rivnet
    with open(DECK, "rb") as f:
        lines = f.read().split(b"\n")
    card = lines[3].decode()
    lines[3] = (card[:10] + f"{19200:5d}" + card[15:]).encode()
    text = b"\n".join(lines)

    def one(i):
        sim = rivnet.Simulation.from_text(text, "LONG.DAT", workdir=os.path.join(folder, f"t{i}"),
                                          write_restart=False)
        sim.run()
        return sim

    ratios = []
    for _ in range(runs):
        t = time.perf_counter()
        a, b = one(0), one(1)
        serial = time.perf_counter() - t
        out = [None, None]
        threads = [threading.Thread(target=lambda i=i: out.__setitem__(i, one(10 + i))) for i in range(2)]
        t = time.perf_counter()
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        parallel = time.perf_counter() - t
        assert out[0].heads.tobytes() == a.heads.tobytes() == out[1].heads.tobytes()
        ratios.append((parallel / serial, serial, parallel))
    return sorted(ratios)[len(ratios) // 2]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--rivnet", default=os.path.join(ROOT, "build", "rivnet"), help="the program")
    p.add_argument("--members", type=int, default=64)
    p.add_argument("--workers", default="1,2,4,8")
    p.add_argument("--runs", type=int, default=3)
    args = p.parse_args()
    workers = [int(w) for w in args.workers.split(",")]
    folder = tempfile.mkdtemp(prefix="rivnet-bench-ensemble-")
    try:
        decks = write_decks(folder, args.members)
        loops = [shell_loop(args.rivnet, decks, os.path.join(folder, f"loop{r}")) for r in range(args.runs)]
        loop = statistics.median(loops)
        print(f"{args.members} members of the estuary (4800 cycles each), {os.cpu_count()} cores, "
              f"medians of {args.runs}\n")
        print("| Runner | Members/s | Speed-up on the shell loop | Parallel efficiency | Cluster start |")
        print("|---|---|---|---|---|")
        print(f"| shell loop of `rivnet -q` | {args.members / loop:.1f} | 1.00 | | |")
        base = None
        for w in workers:
            startup, t = ensemble_runs(decks, w, args.runs)
            rate = args.members / t
            base = base or rate / w if w == 1 else base
            eff = f"{rate / (w * base):.2f}" if base else ""
            print(f"| ensemble, {w} worker{'s' if w > 1 else ''} | {rate:.1f} | {loop / t:.2f} | {eff} | "
                  f"{startup:.1f} s |", flush=True)
        ratio, serial, parallel = threads_ratio(args.runs, folder)
        print(f"\ntwo 19200-cycle estuary runs in two Python threads: {parallel:.2f} s against "
              f"{serial:.2f} s one after the other (ratio {ratio:.2f}; results identical)")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
