#!/usr/bin/env python3
"""The cost of the quality run against the hydraulic run, on the estuary.

    /usr/bin/python3 bench/quality_bench.py [RIVNET] [RUNS]

Runs, alternating, N times each: the estuary alone; the estuary with
--quality (three constituents, the limited scheme); and the quality run from
its SUMRY2.OUT alone. Prints the medians of CPU seconds (user + system of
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
SCENARIO = """scheme = "limited"
[dispersion]
default = 30.0
[[constituents]]
name = "salinity"
initial = 0.1
inflow = 0.1
[[constituents]]
name = "dye"
kind = "decaying"
decay = 0.5
[[constituents]]
name = "age"
[[sea]]
junction = 1
salinity = 30.0
[[inflows]]
junction = 31
dye = 100.0
"""


def cpu(args, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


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
        print("estuary (40 junctions, 4800 cycles, 120 quality steps, 3 constituents), %d rounds" % RUNS)
        print("  hydraulic run              %.4f s" % statistics.median(hyd))
        print("  with --quality             %.4f s   (+%.1f %%)" % (
            statistics.median(same), 100 * statistics.median([s / h - 1 for s, h in zip(same, hyd)])))
        print("  quality from SUMRY2.OUT    %.4f s   (%.3f of the hydraulic run)" % (
            statistics.median(after), statistics.median([a / h for a, h in zip(after, hyd)])))
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
