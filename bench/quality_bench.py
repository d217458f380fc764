#!/usr/bin/env python3
"""The cost of the quality run against the hydraulic run, on the estuary and
on the Delta.

    /usr/bin/python3 bench/quality_bench.py [RIVNET] [RUNS]

Runs, alternating, N times each: the estuary alone; the estuary with
--quality (three constituents, the limited scheme); and the quality run from
its SUMRY2.OUT alone. The same on the Delta (examples/delta, 30 days with a
binary summary of 15-minute steps, salinity and age, the limited scheme, as
examples/delta/salinity_study.py runs it). Prints the medians of CPU seconds (user + system of
the child) and the ratios quality / hydraulics taken from runs of the same
round. Nothing asserts.
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
EXE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SRC, "build", "rivnet"))
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
with open(os.path.join(SRC, "examples", "estuary", "salt.toml")) as _f:
    SCENARIO = _f.read()   # salt, a decaying dye and the age


def cpu(args, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def report(title, hyd, same, after):
    print(title)
    print("  hydraulic run              %.4f s" % statistics.median(hyd))
    print("  with --quality             %.4f s   (+%.1f %%)" % (
        statistics.median(same), 100 * statistics.median([s / h - 1 for s, h in zip(same, hyd)])))
    print("  quality from SUMRY2.OUT    %.4f s   (%.3f of the hydraulic run)" % (
        statistics.median(after), statistics.median([a / h for a, h in zip(after, hyd)])))


def delta(tmp):
    """The Delta with and without its salinity scenario, and from its summary."""
    sys.path.insert(0, os.path.join(SRC, "examples", "delta"))
    import salinity_study as study
    d = os.path.join(tmp, "delta")
    os.makedirs(d)
    for name in ("junctions.csv", "channels.csv", "heads.csv"):
        shutil.copy(os.path.join(SRC, "examples", "delta", name), d)
    with open(os.path.join(d, "d.toml"), "w") as f:
        f.write(study.model_text(500, 30))
    with open(os.path.join(d, "salt.toml"), "w") as f:
        f.write(study.SCENARIO.format(dispersion=100.0).replace('netcdf = "salt.nc"\n', ""))
    hyd, same, after = [], [], []
    for _ in range(RUNS):
        hyd.append(cpu([EXE, "-q", "d.toml"], d))
        same.append(cpu([EXE, "-q", "--quality", "salt.toml", "d.toml"], d))
        after.append(cpu([EXE, "quality", "--model", "d.toml", "SUMRY2.OUT", "salt.toml"], d))
    report("Delta (440 junctions, 535 channels, 43200 cycles, 2880 quality steps, 2 constituents), %d rounds" % RUNS,
           hyd, same, after)


def main():
    tmp = tempfile.mkdtemp(prefix="rivnet-quality-bench-")
    try:
        shutil.copy(os.path.join(SRC, "examples", "estuary", "ESTUARY.DAT"), tmp)
        with open(os.path.join(tmp, "salt.toml"), "w") as f:
            f.write(SCENARIO)
        hyd, same, after = [], [], []
        for _ in range(RUNS):
            hyd.append(cpu([EXE, "-q", "ESTUARY.DAT"], tmp))
            same.append(cpu([EXE, "-q", "--quality", "salt.toml", "ESTUARY.DAT"], tmp))
            after.append(cpu([EXE, "quality", "SUMRY2.OUT", "salt.toml"], tmp))
        report("estuary (40 junctions, 4800 cycles, 120 quality steps, 3 constituents), %d rounds" % RUNS,
               hyd, same, after)
        delta(tmp)
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
