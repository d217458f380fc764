#!/usr/bin/env python3
"""The run report and the data outputs of a large network (not part of the tests).

    python3 bench/report_bench.py --build BUILD_DIR [--junctions 99999] [--cycles 1000] [--quality]

BUILD_DIR holds a Release build with rivnet and bench/peak_rss (cmake
--build BUILD_DIR --target rivnet peak_rss). Generates the delta of
bench/gen_delta.py (no printout) and runs it once each way, through
peak_rss (peak resident set, processor time) and timed by the wall clock:

- plain (the baseline of the same run);
- with --report: the page's size, the run's peak memory and time; then the
  page opened in headless Chromium (tests/browser/open_page.mjs, its node
  packages installed by tests/browser/run.sh or npm ci there): whether the
  plots were drawn, how long the page took to open, its JavaScript heap;
- with --netcdf on the default schedule, and with --record-every 1 (every
  cycle: the schedule a deck that prints nothing had before it was bounded
  in values): records, file size, time;
- with --quality: also --quality --report, salinity carried in the same run
  from the delta's mouths: the page's size, the run's peak memory and time,
  and the page opened in headless Chromium (its water-quality map drawn).

Each row is run once: at 99,999 junctions a run takes seconds and the
unbounded NetCDF file gigabytes. Nothing here asserts.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def measured(peak_rss, argv, cwd):
    """Wall seconds, peak resident MB, processor seconds and exit status."""
    result = os.path.join(cwd, "peak.txt")
    t0 = time.monotonic()
    subprocess.run([peak_rss, result] + argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    wall = time.monotonic() - t0
    kb, status, cpu = open(result).read().split()[:3]
    return {"wall": wall, "peak_mb": int(kb) / 1024, "cpu": float(cpu), "status": int(status)}


def records(nc_file):
    out = subprocess.run(["ncdump", "-h", nc_file], capture_output=True, text=True, check=False).stdout
    for line in out.splitlines():
        if "time = UNLIMITED" in line:
            return int(line.split("(")[1].split()[0])
    return None


def quality_scenario(path):
    """Salinity from the sea at each of the delta's mouths (junctions 1..MOUTHS)."""
    sys.path.insert(0, HERE)
    from gen_delta import MOUTHS
    t = ['scheme = "limited"', "[dispersion]", "default = 100.0",
         "[[constituents]]", 'name = "salinity"', "initial = 0.1", "inflow = 0.1"]
    for j in range(1, MOUTHS + 1):
        t += ["[[sea]]", f"junction = {j}", "salinity = 30.0"]
    with open(path, "w") as f:
        f.write("\n".join(t) + "\n")


def opened_in_chromium(page, shot):
    if not (shutil.which("node") and os.path.isdir(os.path.join(ROOT, "tests/browser/node_modules"))):
        return None
    out = subprocess.run(["node", os.path.join(ROOT, "tests/browser/open_page.mjs"), page, shot],
                         capture_output=True, text=True, check=False)
    try:
        return json.loads(out.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return {"failed": out.stderr.strip()[-400:]}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--junctions", type=int, default=99999)
    ap.add_argument("--cycles", type=int, default=1000)
    ap.add_argument("--keep", action="store_true", help="keep the run folder (printed)")
    ap.add_argument("--quality", action="store_true", help="also --quality --report (salinity from the mouths)")
    a = ap.parse_args()
    exe = os.path.abspath(os.path.join(a.build, "rivnet"))
    peak_rss = os.path.abspath(os.path.join(a.build, "bench", "peak_rss"))
    for p in (exe, peak_rss):
        if not os.path.exists(p):
            sys.exit(f"report_bench: {p} is missing (cmake --build {a.build} --target rivnet peak_rss)")
    work = tempfile.mkdtemp(prefix="rivnet-report-bench-")
    try:
        deck = os.path.join(work, "DELTA.DAT")
        subprocess.run([sys.executable, os.path.join(HERE, "gen_delta.py"), deck, "--junctions", str(a.junctions),
                        "--cycles", str(a.cycles)], check=True)
        cap = ["-q", "--max-junctions", str(max(a.junctions, 200)), "--max-channels", str(max(a.junctions, 200))]
        rows = []

        def row(name, extra, note=""):
            r = measured(peak_rss, [exe] + cap + extra + ["DELTA.DAT"], work)
            rows.append((name, r, note))
            return r

        plain = row("plain run", [])
        row("--report", ["--report", "report.html"])
        page = os.path.join(work, "report.html")
        size = os.path.getsize(page) if os.path.exists(page) else 0
        opened = opened_in_chromium(page, os.path.join(work, "report.png")) if size else None
        quality_size, quality_opened = 0, None
        if a.quality:
            quality_scenario(os.path.join(work, "salt.toml"))
            row("--quality --report", ["--quality", "salt.toml", "--report", "quality.html"])
            qpage = os.path.join(work, "quality.html")
            quality_size = os.path.getsize(qpage) if os.path.exists(qpage) else 0
            quality_opened = opened_in_chromium(qpage, os.path.join(work, "quality.png")) if quality_size else None
        row("--netcdf, default schedule", ["--netcdf", "default.nc"])
        default_records = records(os.path.join(work, "default.nc"))
        default_size = os.path.getsize(os.path.join(work, "default.nc"))
        if os.path.exists(os.path.join(work, "default.nc")):
            os.remove(os.path.join(work, "default.nc"))
        row("--netcdf --record-every 1", ["--netcdf", "every.nc", "--record-every", "1"])
        every_records = records(os.path.join(work, "every.nc"))
        every_size = os.path.getsize(os.path.join(work, "every.nc"))

        print(f"{a.junctions} junctions and channels, {a.cycles} cycles, one run each")
        print(f"| run | wall s | x plain | CPU s | peak MB | exit | notes |")
        print(f"|---|---|---|---|---|---|---|")
        notes = {
            "--report": f"page {size / 1048576:.1f} MB",
            "--quality --report": f"page {quality_size / 1048576:.1f} MB",
            "--netcdf, default schedule": f"{default_records} records, {default_size / 1048576:.1f} MB",
            "--netcdf --record-every 1": f"{every_records} records, {every_size / 1048576:.1f} MB",
        }
        for name, r, _ in rows:
            print(f"| {name} | {r['wall']:.2f} | {r['wall'] / plain['wall']:.2f} | {r['cpu']:.2f} | "
                  f"{r['peak_mb']:.0f} | {r['status']} | {notes.get(name, '')} |")
        if opened is not None:
            print()
            print("page in headless Chromium:", json.dumps(opened))
        if quality_opened is not None:
            print("quality page in headless Chromium:", json.dumps(quality_opened))
    finally:
        if a.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
