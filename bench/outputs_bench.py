#!/usr/bin/env python3
"""The cost of the data outputs on the long run (standard library only).

    python3 bench/outputs_bench.py --build BUILD_DIR [--runs 5]

BUILD_DIR holds the Release build with rivnet and bench/balance_bench
(bench/run.sh builds them). Measures, as medians of --runs runs, each
output run alternating with its plain run so that both see the same machine:

- the long run printing every hour (1000 printouts of junction 1), plain and
  with --netcdf on the default schedule (a record at every printout);
- the long run (no printout), plain and with --netcdf --record-every 10 (all
  200 junctions and channels, 10000 records), with the file's size and the
  size of its data uncompressed;
- the continuity account alone beside the cycle loop (balance_bench).
Nothing here asserts.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_bench  # noqa: E402


def timed(argv, cwd):
    """Exit status and CPU seconds (user + system) of a run: on a shared
    machine the CPU time of a run drifts far less than its wall time."""
    p = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         stdin=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, ru.ru_utime + ru.ru_stime


def printing_deck(src, dst):
    """LONG.DAT printing junction 1 every hour from the start."""
    with open(src, newline="") as f:
        lines = f.read().split("\r\n")
    # Title, title, header, control, header, output control, print list.
    lines[5] = f"{0.0:10.4f}{1.0:10.4f}{1:5d}"
    lines[6] = f"{1:5d}"
    with open(dst, "w", newline="") as f:
        f.write("\r\n".join(lines))


def pair(rivnet, base, deck, extra, runs, keep=None):
    """Median CPU seconds of the plain run and of the run with `extra`."""
    plain, withs, kept = [], [], None
    for i in range(runs):
        for variant, args, into in (("plain", [], plain), ("with", extra, withs)):
            d = os.path.join(base, f"{variant}{i}")
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
            shutil.copy(os.path.join(base, deck), d)
            rc, wall = timed([rivnet, "-q", *args, deck], d)
            if rc != 0:
                raise SystemExit(f"{deck} {variant} run failed (exit status {rc})")
            into.append(wall)
            if variant == "with" and keep and kept is None:
                kept = keep(d)
            shutil.rmtree(d, ignore_errors=True)
    return statistics.median(plain), statistics.median(withs), kept


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    rivnet = os.path.join(build, "rivnet")
    base = tempfile.mkdtemp(prefix="rivnet-outputs-bench-")
    gen_bench.main(base)
    printing_deck(os.path.join(base, "LONG.DAT"), os.path.join(base, "PRINT.DAT"))

    rows = []
    p0, p1, _ = pair(rivnet, base, "PRINT.DAT", ["--netcdf", "run.nc"], args.runs)
    rows.append(("long run printing every hour: plain / with --netcdf (1001 records)",
                 f"{p0:.2f} s / {p1:.2f} s", f"{100 * (p1 / p0 - 1):+.1f} %", "2 % or less"))

    def sizes(d):
        path = os.path.join(d, "run.nc")
        out = {"file": os.path.getsize(path)}
        nccopy = shutil.which("nccopy")
        if nccopy:
            flat = os.path.join(d, "flat.nc")
            if subprocess.call([nccopy, "-d", "0", "-s", path, flat]) == 0:
                out["flat"] = os.path.getsize(flat)
        return out

    l0, l1, sz = pair(rivnet, base, "LONG.DAT", ["--netcdf", "run.nc", "--record-every", "10"], args.runs, sizes)
    records = gen_bench.LONG_CYCLES // 10
    raw = 10000 * (200 + 4 * 200) * 4
    rows.append(("long run: plain / with --netcdf --record-every 10",
                 f"{l0:.2f} s / {l1:.2f} s", f"{l1 - l0:+.2f} s ({100 * (l1 / l0 - 1):+.1f} %)", ""))
    rows.append(("  its file: compressed / uncompressed copy (nccopy -d 0) / raw values",
                 f"{sz['file'] / 1e6:.1f} MB / " + (f"{sz['flat'] / 1e6:.1f} MB" if "flat" in sz else "-")
                 + f" / {raw / 1e6:.1f} MB", f"{sz['file'] / raw:.2f} of raw", ""))

    bench = os.path.join(build, "bench", "balance_bench")
    shares = []
    for _ in range(args.runs):
        out = subprocess.run([bench, os.path.join(base, "LONG.DAT"), "20000"], capture_output=True, text=True)
        if out.returncode == 0:
            shares.append(float(out.stdout.split()[3]))
    if shares:
        rows.append(("continuity account / cycle loop (20000 cycles of the long run)",
                     f"{statistics.median(shares):.4f}", f"{100 * statistics.median(shares):.2f} %", ""))

    w = max(len(r[0]) for r in rows)
    print(f"{'Measure':<{w}}  {'Measured':<28}  {'Added':<22}  Target")
    for r in rows:
        print(f"{r[0]:<{w}}  {r[1]:<28}  {r[2]:<22}  {r[3]}")
    print(f"({args.runs} runs each, medians of CPU seconds (user + system); {records} records in the second run)")
    shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
