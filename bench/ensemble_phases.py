#!/usr/bin/python3
"""Where one ensemble command's time goes, on the client: the seconds from
the interpreter's start to the end of each phase (imports, the cluster's
modules, the ensemble file, connecting, the version check of the workers,
the members, the result file).

    PYTHONPATH=build/python /usr/bin/python3 bench/ensemble_phases.py \\
        SPEC.toml --scheduler tcp://HOST:8786 -o RESULT.nc [the command's other options]

The command's arguments are those of `python3 -m rivnet.ensemble`; the
phases are printed on standard error after its own lines. (The command
itself also skips the interpreter's teardown at its end: add the
difference between this script's end and the process's.)
"""

import sys
import time

START = time.perf_counter()
marks = []


def mark(what):
    marks.append((time.perf_counter() - START, what))


from rivnet import dispatch, ensemble  # noqa: E402

mark("interpreter and import rivnet.ensemble")


def timed(module, name, what):
    f = getattr(module, name)

    def wrapper(*args, **kwargs):
        try:
            return f(*args, **kwargs)
        finally:
            mark(what)
    setattr(module, name, wrapper)


for module, name, what in ((ensemble, "_quiet_cluster_logs", "import distributed"),
                           (ensemble, "load_spec", "the ensemble file"),
                           (ensemble, "make_client", "connecting to the cluster"),
                           (dispatch, "check_versions", "the version check of every worker"),
                           (ensemble, "dispatch", "the members"),
                           (ensemble, "write_result", "the result file")):
    timed(module, name, what)

status = ensemble.main(sys.argv[1:])
mark("main returned")
before = 0.0
for at, what in marks:
    print(f"{at:7.3f} s  (+{at - before:.3f})  {what}", file=sys.stderr)
    before = at
sys.exit(status)
