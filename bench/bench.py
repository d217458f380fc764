#!/usr/bin/env python3
"""Runs the benchmarks and prints one table (standard library only).

    python3 bench/bench.py --build BUILD_DIR [--runs 5]

BUILD_DIR holds the Release build: rivnet, bench/rivnet_baseline,
bench/floor_step and bench/records_bench (bench/run.sh builds them).
rivnet_baseline is the program without the flush after each printout and
without the interrupt check after each cycle: the cost of safe runs is the
ratio of the two, run by run. Every figure is the median
of --runs runs; each ratio compares figures taken in this same invocation.
Nothing here asserts: a missed target is shown, not failed.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

sys.dont_write_bytecode = True     # leave no caches in the source tree
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import gen_bench  # noqa: E402
import gen_chain  # noqa: E402
import gen_delta  # noqa: E402

# Generated networks for the speed at size and in every state, each about
# the long run's 2 x 10^7 channel-steps (the largest 10^8, so that its
# cycles and not its set-up and its files, 0.3 s for 10^5 junctions, make
# the figure): (deck name, label, channels, cycles, generator arguments). The still-water chain's middle 16,000
# junctions never move; the 25-junction chain measures what a cycle costs
# beside its channels (the per-step overhead).
SIZES = [
    ("CHAIN.DAT", "still-water chain of 20000 junctions, 1000 cycles", 19999, 1000,
     (gen_chain, ["--junctions", "20000", "--cycles", "1000"])),
    ("D2000.DAT", "delta of 2000 junctions, 2040 channels, 10000 cycles", 2040, 10000,
     (gen_delta, ["--junctions", "2000", "--channels", "2040", "--cycles", "10000"])),
    ("D20000.DAT", "delta of 20000 junctions, 20400 channels, 1000 cycles", 20400, 1000,
     (gen_delta, ["--junctions", "20000", "--channels", "20400", "--cycles", "1000"])),
    ("D99999.DAT", "delta of 99999 junctions, 99999 channels, 1000 cycles", 99999, 1000,
     (gen_delta, ["--junctions", "99999", "--channels", "99999", "--cycles", "1000"])),
    ("SMALL.DAT", "chain of 25 junctions, 800000 cycles (per-step overhead)", 24, 800000,
     (gen_chain, ["--junctions", "25", "--cycles", "800000"])),
]
OVERHEAD_DECK = "SMALL.DAT"
CAPACITY = ["--max-junctions", "99999", "--max-channels", "99999"]


def run_measured(argv, cwd):
    """Runs a program; returns (exit status, wall seconds, stdout)."""
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         stdin=subprocess.DEVNULL)
    out, _ = p.communicate()
    wall = time.perf_counter() - t0
    return p.returncode, wall, out.decode(errors="replace")


def run_with_rusage(launcher, argv, cwd, cpu=None):
    """Runs a program through the peak_rss launcher; returns (exit status,
    wall seconds, peak resident set in bytes). Appends the processor
    seconds it used to `cpu` when given."""
    result = os.path.join(cwd, ".peak")
    with open(os.devnull, "rb") as nul, open(os.devnull, "wb") as sink:
        t0 = time.perf_counter()
        rc = subprocess.call([launcher, result] + argv, cwd=cwd, stdin=nul, stdout=sink,
                             stderr=sink)
        wall = time.perf_counter() - t0
    try:
        with open(result) as f:
            fields = f.read().split()
        kb, rc = int(fields[0]), int(fields[1])
        if cpu is not None and len(fields) > 2:
            cpu.append(float(fields[2]))
    except (OSError, ValueError, IndexError):
        kb = 0
    return rc, wall, kb * 1024


def fresh(base, name, deck_src):
    d = os.path.join(base, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    shutil.copy(deck_src, d)
    return d


def final_heads(restart_out, junctions):
    """Heads of the given junctions from a restart deck (junction records after 3 header records)."""
    with open(restart_out, errors="replace") as f:
        lines = f.read().splitlines()
    return {j: float(lines[2 + j][5:15]) for j in junctions}


def med(values):
    return statistics.median(values) if values else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--keep", action="store_true", help="keep the scratch directory")
    ap.add_argument("--baseline", help="another rivnet executable: its long run alternates with "
                    "this one's, and the table shows this one's time over its")
    ap.add_argument("--o2", help="the same program built at -O2 (bench/run.sh builds it): its long "
                    "run and still-water chain alternate with this build's, and the table shows "
                    "its time over this one's")
    args = ap.parse_args()
    for other in ("baseline", "o2"):
        if getattr(args, other):
            setattr(args, other, os.path.abspath(getattr(args, other)))
    build = os.path.abspath(args.build)
    rivnet = os.path.join(build, "rivnet")
    floor = os.path.join(build, "bench", "floor_step")
    records = os.path.join(build, "bench", "records_bench")
    launcher = os.path.join(build, "bench", "peak_rss")
    baseline = os.path.join(build, "bench", "rivnet_baseline")
    if not os.path.exists(baseline):
        baseline = None
    base = tempfile.mkdtemp(prefix="rivnet-bench-")
    help_text = subprocess.run([rivnet, "--help"], capture_output=True, text=True).stdout
    NETCDF_ARGS = ["--netcdf", "delta.nc"] if "--netcdf" in help_text else []
    gen_bench.main(base)
    for name, _, _, _, (gen, gen_args) in SIZES:
        gen.main([os.path.join(base, name)] + gen_args)
    notes = []

    # Long run and floor, interleaved run by run so that both see the same
    # machine (a shared host's speed drifts over minutes).
    long_s, long_rss, long_ok, heads = [], [], True, None
    floor_s, floor_heads = [], None
    for i in range(args.runs):
        d = fresh(base, f"long{i}", os.path.join(base, "LONG.DAT"))
        rc, wall, rss = run_with_rusage(launcher, [rivnet, "LONG.DAT", "--quiet"], d)
        listing = open(os.path.join(d, "LONG.OUT"), errors="replace").read() \
            if os.path.exists(os.path.join(d, "LONG.OUT")) else ""
        if rc != 0 or "END OF" not in listing:
            long_ok = False
            notes.append(f"long run {i + 1} did not complete (exit status {rc})")
            break
        long_s.append(wall)
        long_rss.append(rss)
        if heads is None and os.path.exists(os.path.join(d, "RESTART.OUT")):
            heads = final_heads(os.path.join(d, "RESTART.OUT"), (10, 50, 100))
        shutil.rmtree(d, ignore_errors=True)

        rc, wall, out = run_measured([floor, os.path.join(base, "NET.TXT")], base)
        f = out.split()
        if rc != 0 or len(f) < 7:
            notes.append(f"floor run failed (exit status {rc})")
            break
        floor_s.append(float(f[2]))
        floor_heads = {10: float(f[4]), 50: float(f[5]), 100: float(f[6])}
    steps = gen_bench.LONG_CYCLES * 200

    # Wind-and-tide run and the floor over the same cycles, interleaved.
    tides_s, tides_floor_s, tides_ok = [], [], True
    for i in range(args.runs):
        d = fresh(base, f"tides{i}", os.path.join(base, "TIDES.DAT"))
        rc, wall, _ = run_measured([rivnet, "TIDES.DAT", "--quiet"], d)
        listing = open(os.path.join(d, "TIDES.OUT"), errors="replace").read() \
            if os.path.exists(os.path.join(d, "TIDES.OUT")) else ""
        if rc != 0 or "END OF" not in listing:
            tides_ok = False
            notes.append(f"wind-and-tide run {i + 1} did not complete (exit status {rc})")
            break
        tides_s.append(wall)
        shutil.rmtree(d, ignore_errors=True)
        rc, wall, out = run_measured([floor, os.path.join(base, "NET.TXT"), str(gen_bench.TIDES_CYCLES)], base)
        f = out.split()
        if rc != 0 or len(f) < 7:
            notes.append(f"floor run failed (exit status {rc})")
            break
        tides_floor_s.append(float(f[2]))

    # Many runs at once: the long run in 1, 2, 4 and 8 threads of one
    # process (the C++ API), each in its own work folder.
    threads = os.path.join(build, "bench", "threads")
    thread_rows = []
    rc, _, out = run_measured([threads, os.path.join(base, "LONG.DAT"), os.path.join(base, "threads")],
                              base)
    if rc != 0:
        notes.append(f"threads benchmark failed (exit status {rc})")
    for line in out.splitlines():
        f = line.split()
        if len(f) == 4:
            thread_rows.append((int(f[0]), float(f[2]), float(f[3])))
    # The same for a network above the default capacity: the 2000-junction
    # delta in 1 and 8 threads.
    big_thread_rows = []
    rc, _, out = run_measured([threads, "--capacity", "99999", os.path.join(base, "D2000.DAT"),
                               os.path.join(base, "threads-d2000"), "1", "8"], base)
    if rc != 0:
        notes.append(f"threads benchmark of the 2000-junction delta failed (exit status {rc})")
    for line in out.splitlines():
        f = line.split()
        if len(f) == 4:
            big_thread_rows.append((int(f[0]), float(f[2]), float(f[3])))

    # Speed at size and in every state: each generated network alternates
    # with a long run of the 200-junction network, and each ratio compares
    # the cost per channel-step of that run with that of the long run just
    # before it.
    size_rows = []
    for name, label, nc, cycles, _ in SIZES:
        per, ratios = [], []
        for i in range(args.runs):
            d = fresh(base, f"ref-{name}-{i}", os.path.join(base, "LONG.DAT"))
            rc0, wall0, _ = run_measured([rivnet, "LONG.DAT", "--quiet"], d)
            shutil.rmtree(d, ignore_errors=True)
            d = fresh(base, f"size-{name}-{i}", os.path.join(base, name))
            rc, wall, _ = run_measured([rivnet, name, "--quiet"] + CAPACITY, d)
            shutil.rmtree(d, ignore_errors=True)
            if rc0 != 0 or rc != 0:
                notes.append(f"{label}, run {i + 1}: exit status {rc0} / {rc}")
                break
            ns = wall * 1e9 / (cycles * nc)
            per.append(ns)
            ratios.append(ns / (wall0 * 1e9 / steps))
        if per:
            size_rows.append((name, label, nc, cycles, med(per), med(ratios)))

    # The same program built at -O2, alternating with this build.
    o2_ratio = {}
    if args.o2:
        for name in ("LONG.DAT", "CHAIN.DAT"):
            ratios = []
            for i in range(args.runs):
                walls = {}
                for exe in ((args.o2, rivnet) if i % 2 == 0 else (rivnet, args.o2)):
                    d = fresh(base, f"o2-{name}-{i}", os.path.join(base, name))
                    rc, wall, _ = run_measured([exe, name, "--quiet"] + CAPACITY, d)
                    shutil.rmtree(d, ignore_errors=True)
                    walls[exe] = wall if rc == 0 else float("nan")
                ratios.append(walls[args.o2] / walls[rivnet])
            o2_ratio[name] = med(ratios)

    # The Delta example (examples/delta, 440 junctions, 535 channels, 30 days
    # of 60 s steps): alone and with every data output and the report, each
    # after a long run; the ratios compare the cost per channel-step.
    delta_model = os.path.join(os.path.dirname(HERE), "examples", "delta", "delta.toml")
    delta_steps = 43200 * 535
    delta_rows = {}
    for i in range(args.runs):
        d = fresh(base, f"refdelta-{i}", os.path.join(base, "LONG.DAT"))
        rc0, wall0, _ = run_measured([rivnet, "LONG.DAT", "--quiet"], d)
        shutil.rmtree(d, ignore_errors=True)
        for label, extra in (("alone", []), ("with the outputs", ["--csv", "csv", "--report", "delta.html",
                                                                 "--record-every", "30"] + NETCDF_ARGS)):
            d = os.path.join(base, f"delta-{i}")
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
            rc, wall, _ = run_measured([rivnet, "--quiet", "--work-dir", d, "--out-dir", d] + extra + [delta_model], d)
            shutil.rmtree(d, ignore_errors=True)
            if rc0 != 0 or rc != 0:
                notes.append(f"Delta example {label}, run {i + 1}: exit status {rc0} / {rc}")
                continue
            ns = wall * 1e9 / delta_steps
            delta_rows.setdefault(label, []).append((wall, ns, ns / (wall0 * 1e9 / steps)))

    # The same long run by another build, alternating with this one.
    base_ratio = []
    if args.baseline:
        for i in range(args.runs):
            walls = []
            for exe in (args.baseline, rivnet):
                d = fresh(base, f"base{i}", os.path.join(base, "LONG.DAT"))
                rc, wall, _ = run_measured([exe, "LONG.DAT", "--quiet"], d)
                shutil.rmtree(d, ignore_errors=True)
                walls.append(wall if rc == 0 else float("nan"))
            base_ratio.append(walls[1] / walls[0])

    if heads and floor_heads:
        dev = max(abs(heads[j] - floor_heads[j]) for j in heads)
        notes.append(f"final heads of junctions 10, 50, 100: engine {heads[10]:.4f} {heads[50]:.4f} "
                     f"{heads[100]:.4f}, floor {floor_heads[10]:.4f} {floor_heads[50]:.4f} "
                     f"{floor_heads[100]:.4f} (largest difference {dev:.4f} m)")

    # Listing.
    lst_mbs, lst_bytes = [], 0
    for i in range(args.runs):
        d = fresh(base, f"listing{i}", os.path.join(base, "LISTING.DAT"))
        rc, wall, _ = run_with_rusage(launcher, [rivnet, "LISTING.DAT", "--quiet"], d)
        path = os.path.join(d, "LISTING.OUT")
        if rc != 0 or not os.path.exists(path):
            notes.append(f"listing run {i + 1} did not complete (exit status {rc})")
            break
        lst_bytes = os.path.getsize(path)
        dump_bytes = os.path.getsize(os.path.join(d, "LISTING.DMP"))
        lst_mbs.append(lst_bytes / 1e6 / wall)
        shutil.rmtree(d, ignore_errors=True)
    if lst_mbs:
        notes.append(f"listing run: {gen_bench.LISTING_CYCLES} cycles, listing {lst_bytes / 1e6:.1f} MB "
                     f"and dump {dump_bytes / 1e6:.1f} MB per run; MB/s is listing bytes over the "
                     f"whole run's wall time (solver and dump included)")

    # Cost of safe runs: the program against its baseline build (no flush
    # after a printout, no interrupt check), in pairs whose order alternates,
    # on processor time (less disturbed by the rest of a shared machine than
    # wall time). Twice as many pairs as --runs.
    safety = {}
    if baseline:
        for deck in ("LONG.DAT", "LISTING.DAT"):
            ratios = []
            for i in range(2 * args.runs):
                cpu = {}
                for prog in ((rivnet, baseline) if i % 2 == 0 else (baseline, rivnet)):
                    d = fresh(base, f"safety{i}", os.path.join(base, deck))
                    got = []
                    rc, _, _ = run_with_rusage(launcher, [prog, deck, "--quiet"], d, got)
                    shutil.rmtree(d, ignore_errors=True)
                    if rc == 0 and got:
                        cpu[prog] = got[0]
                if len(cpu) == 2 and cpu[baseline] > 0:
                    ratios.append(cpu[rivnet] / cpu[baseline])
            if ratios:
                safety[deck] = (med(ratios), min(ratios), max(ratios))
        if safety:
            notes.append("safe / baseline: processor time of the program over that of its build without the "
                         "flush after each printout and the interrupt check after each cycle, median of "
                         f"{2 * args.runs} pairs (range " +
                         ", ".join(f"{k} {v[1]:.3f} to {v[2]:.3f}" for k, v in safety.items()) + ")")

    # Records.
    rec_layout, rec_printf, rec_ratio, same = [], [], [], "?"
    for i in range(args.runs):
        rc, wall, out = run_measured([records, base], base)
        f = out.split()
        if rc != 0 or len(f) < 7:
            notes.append(f"records run failed (exit status {rc})")
            break
        rec_layout.append(float(f[3]))
        rec_printf.append(float(f[4]))
        rec_ratio.append(float(f[5]))
        same = f[6]
    if rec_ratio:
        notes.append(f"records: the interpreter's file and the snprintf file are {same.lower()}")

    def row(name, value, unit, target, good):
        mark = "" if target == "" else ("met" if good else "MISSED")
        return (name, value, unit, target, mark)

    rows = []
    if long_ok and long_s:
        s = med(long_s)
        ns = s * 1e9 / steps
        mem = med(long_rss) / 2**20
        rows.append(row(f"long run ({gen_bench.LONG_CYCLES} cycles x 200 channels)", f"{s:.3f}", "s", "", True))
        rows.append(row("engine time per channel-step", f"{ns:.1f}", "ns", "<= 200", ns <= 200))
        rows.append(row("peak memory of the long run", f"{mem:.1f}", "MiB", "<= 16", mem <= 16))
    else:
        rows.append(row("long run", "failed", "", "", True))
    if floor_s:
        fns = med(floor_s) * 1e9 / steps
        rows.append(row("floor (plain float) per channel-step", f"{fns:.1f}", "ns", "", True))
        if long_ok and long_s:
            # Each engine run against the floor run that followed it.
            ratio = med([e / f for e, f in zip(long_s, floor_s)])
            rows.append(row("engine / floor", f"{ratio:.2f}", "", "<= 1.2", ratio <= 1.2))
    if tides_ok and tides_s and tides_floor_s:
        rows.append(row(f"wind-and-tide run ({gen_bench.TIDES_CYCLES} cycles x 200 channels)",
                        f"{med(tides_s):.3f}", "s", "", True))
        ratio = med([e / f for e, f in zip(tides_s, tides_floor_s)])
        rows.append(row("wind-and-tide / floor", f"{ratio:.2f}", "", "<= 1.3", ratio <= 1.3))
    for n, rate, eff in thread_rows:
        rows.append(row(f"long run in {n} threads: channel-steps/s, efficiency", f"{rate / 1e6:.1f} M",
                        f"{eff:.2f}", ">= 0.85" if n > 1 else "", eff >= 0.85 or n == 1))
    for n, rate, eff in big_thread_rows:
        rows.append(row(f"2000-junction delta in {n} threads: channel-steps/s, efficiency",
                        f"{rate / 1e6:.1f} M", f"{eff:.2f}", ">= 0.85" if n > 1 else "", eff >= 0.85 or n == 1))
    if "LONG.DAT" in safety:
        r = safety["LONG.DAT"][0]
        rows.append(row("long run: safe / baseline (interrupt check)", f"{r:.3f}", "", "<= 1.02", r <= 1.02))
    if "LISTING.DAT" in safety:
        r = safety["LISTING.DAT"][0]
        rows.append(row("listing run: safe / baseline (a flush every cycle)", f"{r:.3f}", "", "", True))
    for name, label, nc, cycles, ns, ratio in size_rows:
        rows.append(row(f"{label}: per channel-step", f"{ns:.1f}", "ns", "", True))
        if name == OVERHEAD_DECK:
            rows.append(row(f"  per cycle", f"{ns * nc / 1000:.2f}", "us", "", True))
            rows.append(row(f"  / per channel-step of the long run", f"{ratio:.2f}", "", "", True))
        else:
            rows.append(row(f"  / per channel-step of the long run", f"{ratio:.2f}", "", "<= 1.2", ratio <= 1.2))
    for name, r in o2_ratio.items():
        rows.append(row(f"-O2 build / this build ({name})", f"{r:.3f}", "", "<= 1.1", r <= 1.1))
    for label, runs in delta_rows.items():
        rows.append(row(f"Delta example, 30 days ({label}): wall time", f"{med([w for w, _, _ in runs]):.2f}", "s", "",
                        True))
        rows.append(row(f"  per channel-step", f"{med([n for _, n, _ in runs]):.1f}", "ns", "", True))
        r = med([r for _, _, r in runs])
        if label == "alone":
            rows.append(row(f"  / per channel-step of the long run", f"{r:.2f}", "", "<= 1.2", r <= 1.2))
        else:
            rows.append(row(f"  / per channel-step of the long run", f"{r:.2f}", "", "", True))
    if base_ratio:
        r = med(base_ratio)
        rows.append(row("long run: this build / --baseline", f"{r:.3f}", "", "<= 1.0", r <= 1.0))
    if lst_mbs:
        rows.append(row("listing written (every cycle, 200 junctions)", f"{med(lst_mbs):.1f}", "MB/s",
                        "", True))
    if rec_ratio:
        rows.append(row("records: layout interpreter", f"{med(rec_layout) / 1e6:.2f}", "M rec/s", "", True))
        rows.append(row("records: snprintf", f"{med(rec_printf) / 1e6:.2f}", "M rec/s", "", True))
        r = med(rec_ratio)
        rows.append(row("records: interpreter / snprintf", f"{r:.2f}", "", ">= 1.0", r >= 1.0))

    w0 = max(len(r[0]) for r in rows)
    print(f"RIVNET benchmarks, median of {args.runs} runs, {os.cpu_count()} processors, "
          f"{time.strftime('%Y-%m-%d')}")
    print(f"{'measure':<{w0}}  {'value':>10}  {'unit':<8}  {'target':<7}  ")
    print("-" * (w0 + 36))
    for name, value, unit, target, mark in rows:
        print(f"{name:<{w0}}  {value:>10}  {unit:<8}  {target:<7}  {mark}")
    for n in notes:
        print(f"note: {n}")
    if args.keep:
        print(f"scratch directory: {base}")
    else:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
