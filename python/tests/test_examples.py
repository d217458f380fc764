"""The Python examples, run as a user runs them, on a small size."""

import os
import re
import subprocess
import sys

from conftest import EXAMPLES


def run_example(name, *args, cwd):
    return subprocess.run([sys.executable, os.path.join(EXAMPLES, "python", name), *args], cwd=cwd,
                          capture_output=True, text=True, timeout=240)


def test_calibration_recovers_the_roughness_groups_and_phase_of_the_observations(tmp_path):
    r = run_example("calibrate.py", "--cycles", "1200", "--workers", "2", "--plot", "objective.png", cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr     # every true value within its interval
    # The last table: parameter, true value, found value, interval.
    found = {m[1]: float(m[2]) for m in re.finditer(r"(?m)^(\S+) +\S+ +(\S+) +\[", r.stdout)}
    assert abs(found["n_stem"] - 0.027) < 0.0005 and abs(found["phase.1.1"] - 24.0) < 0.5
    assert (tmp_path / "objective.png").read_bytes()[:4] == b"\x89PNG"


def test_sensitivity_ensemble_writes_its_plot_and_results(tmp_path):
    r = run_example("sensitivity.py", "--side", "3", "--cycles", "480", "--workers", "2",
                    "-o", "spread.png", "--save", "spread.nc", cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "9 members, 9 completed" in r.stdout
    png = (tmp_path / "spread.png").read_bytes()
    assert png[:8] == b"\x89PNG\r\n\x1a\n" and len(png) > 20000
    import xarray as xr
    with xr.open_dataset(tmp_path / "spread.nc") as ds:
        assert ds.sizes["member"] == 9 and ds["head"].shape == (9, 49, 4)
