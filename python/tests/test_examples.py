"""The Python examples, run as a user runs them, on a small size."""

import os
import subprocess
import sys

from conftest import EXAMPLES


def run_example(name, *args, cwd):
    return subprocess.run([sys.executable, os.path.join(EXAMPLES, "python", name), *args], cwd=cwd,
                          capture_output=True, text=True, timeout=240)


def test_calibration_recovers_the_roughness_of_the_observations(tmp_path):
    r = run_example("calibrate.py", "--cycles", "480", "--true-n", "0.027", cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    fitted = float(r.stdout.split("fitted n = ")[1].split()[0])
    assert abs(fitted - 0.027) < 0.0005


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
