"""The batch console's list of files written, as a user reads it after a
run: every file the run made or changed is named with its size, wherever
the options put it (the CSV folder also takes a quality scenario's
constituent files), and a file the run left alone is not."""

import os
import shutil
import subprocess

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.environ.get("RIVNET_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
EXE = os.environ.get("RIVNET_EXE", os.path.join(ROOT, "build", "rivnet"))
ESTUARY = os.path.join(ROOT, "examples", "estuary")


def listed(stdout):
    """{path: size} of the console's "files written:" block."""
    lines = stdout.splitlines()
    assert "files written:" in lines, stdout
    out = {}
    for line in lines[lines.index("files written:") + 1:]:
        path, size, unit = line.split()
        assert unit == "bytes"
        out[os.path.normpath(path)] = int(size)
    return out


def every_file(d):
    out = {}
    for folder, _, names in os.walk(d):
        for n in names:
            p = os.path.join(folder, n)
            out[os.path.normpath(os.path.relpath(p, d))] = os.path.getsize(p)
    return out


@pytest.mark.parametrize("csv_dir", ["csv", "out/csv", "./csv/"])
@pytest.mark.parametrize("quality", [False, True], ids=["hydraulics", "with-quality"])
def test_every_file_made_is_listed_with_its_size(tmp_path, csv_dir, quality):
    d = str(tmp_path)
    for f in ("ESTUARY.DAT", "salt.toml"):
        shutil.copy(os.path.join(ESTUARY, f), d)
    os.makedirs(os.path.join(d, os.path.normpath(csv_dir)))
    # A file already in the CSV folder that the run does not touch.
    with open(os.path.join(d, os.path.normpath(csv_dir), "notes.txt"), "w") as f:
        f.write("the user's own\n")
    before = every_file(d)
    args = [EXE, "--csv", csv_dir] + (["--quality", "salt.toml"] if quality else []) + ["ESTUARY.DAT"]
    p = subprocess.run(args, cwd=d, capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    after = every_file(d)
    made = {k: v for k, v in after.items() if k not in before and not k.endswith(".rivnet.lock")}
    got = listed(p.stdout)
    assert got == made
    csv = os.path.normpath(csv_dir)
    names = {os.path.join(csv, n) for n in ("heads.csv", "velocities.csv", "flows.csv")}
    if quality:
        names |= {os.path.join(csv, n + ".csv") for n in ("salinity", "dye", "age")}
        names |= {"salt.QOUT", "salt.QBAL", "salt.QSTATE"}
    assert names <= set(got)
    assert os.path.join(csv, "notes.txt") not in got
