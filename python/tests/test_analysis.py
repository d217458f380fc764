"""Tidal analysis and skill against observations, as a modeller uses them:
series made from known constituents plus noise, and the estuary's own
NetCDF result opened by xarray."""

import math
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

xr = pytest.importorskip("xarray")

from rivnet import analysis, skill
from rivnet.tides import SPEEDS
from conftest import ESTUARY, program

TRUE = {"M2": (1.20, 40.0), "S2": (0.35, 110.0), "N2": (0.22, 15.0), "K1": (0.25, 200.0),
        "O1": (0.18, 300.0), "M4": (0.08, 15.0), "M6": (0.03, 250.0)}


def synthetic(days, step=600.0, noise=0.05, mean=0.3, seed=1, constituents=TRUE):
    t = np.arange(0.0, days * 86400.0, step)
    y = mean + sum(a * np.cos(math.radians(SPEEDS[n]) / 3600.0 * t - math.radians(g))
                   for n, (a, g) in constituents.items())
    return t, y + np.random.default_rng(seed).normal(0.0, noise, t.size)


def test_known_constituents_come_back_within_their_intervals():
    t, y = synthetic(32)
    y[2000:2300] = np.nan                     # a gap
    fit = analysis.harmonic(y, list(TRUE), times=t)
    print("\n" + fit.table())
    print(f"{'name':<5} {'true amp':>9} {'found':>9} {'true phase':>11} {'found':>9}")
    inside = 0
    for name, (a, g) in TRUE.items():
        c = fit[name]
        print(f"{name:<5} {a:9.4f} {c.amplitude:9.4f} +- {c.amplitude_ci:.4f} {g:11.2f} {c.phase:9.2f} "
              f"+- {c.phase_ci:.2f}")
        # Every value within 3 standard errors (1.53 times the 95 % half-width) ...
        assert abs(c.amplitude - a) <= 1.53 * c.amplitude_ci
        assert abs((c.phase - g + 180) % 360 - 180) <= 1.53 * c.phase_ci
        inside += (abs(c.amplitude - a) <= c.amplitude_ci) + (abs((c.phase - g + 180) % 360 - 180) <= c.phase_ci)
    assert inside >= 0.8 * 2 * len(TRUE)       # ... and most within the 95 % interval
    assert abs(fit.mean - 0.3) <= 1.53 * fit.mean_ci
    assert fit.samples == len(t) - 300
    assert fit.residual_std == pytest.approx(0.05, rel=0.05)
    # Calendar times: the same fit when the phases are taken from the same origin.
    dates = np.datetime64("2001-03-01T00:00", "ns") + (t * 1e9).astype("timedelta64[ns]")
    f2 = analysis.harmonic(xr.DataArray(y, coords={"time": dates}, dims="time"), list(TRUE),
                           origin="2001-03-01T00:00")
    assert f2["M2"].phase == pytest.approx(fit["M2"].phase, abs=1e-6)


def test_the_95_percent_intervals_cover_the_truth_95_times_in_100():
    hits = np.zeros(3)
    runs = 300
    for seed in range(runs):
        t, y = synthetic(3, step=1800.0, noise=0.2, seed=seed, constituents={"M2": (1.0, 70.0)})
        c = analysis.harmonic(y, ["M2"], times=t)
        hits += [abs(c["M2"].amplitude - 1.0) <= c["M2"].amplitude_ci,
                 abs((c["M2"].phase - 70.0 + 180) % 360 - 180) <= c["M2"].phase_ci,
                 abs(c.mean - 0.3) <= c.mean_ci]
    assert np.all(hits / runs > 0.91) and np.all(hits / runs < 0.99), hits / runs


@pytest.mark.parametrize("days, pair, separable", [
    (5, ("M2", "S2"), False), (16, ("M2", "S2"), True),
    (10, ("K1", "P1"), False), (28, ("M2", "N2"), True), (27, ("M2", "N2"), False)])
def test_rayleigh_criterion(days, pair, separable):
    t, y = synthetic(days)
    if separable:
        analysis.harmonic(y, pair, times=t)
        return
    with pytest.raises(analysis.RayleighError) as e:
        analysis.harmonic(y, pair, times=t)
    print("\n" + str(e.value))
    assert f"{pair[0]} and {pair[1]} cannot be separated" in str(e.value)
    need = 360.0 / abs(SPEEDS[pair[0]] - SPEEDS[pair[1]]) / 24
    assert f"at least {need:.2f} days" in str(e.value)


def test_range_lag_and_godin_filter():
    t = np.arange(0.0, 10 * 86400.0, 900.0)
    w = math.radians(SPEEDS["M2"]) / 3600.0
    mouth = 1.0 * np.cos(w * t)
    up = 0.6 * np.cos(w * (t - 2.5 * 3600.0))      # 2.5 hours later, 60 %
    mean_range, ranges = analysis.tidal_range(mouth, times=t)
    assert mean_range == pytest.approx(2.0, abs=5e-3)
    hours, ratio = analysis.lag(mouth, up, "M2", times=t)
    assert hours == pytest.approx(2.5, abs=1e-6)
    assert ratio == pytest.approx(0.6, abs=1e-9)
    # A net flow of -150 m3/s under a tidal flow of 2000 m3/s amplitude with
    # diurnal and overtides: Godin's filter leaves the net flow.
    flow = (-150 + 2000 * np.cos(w * t) + 300 * np.cos(math.radians(SPEEDS["K1"]) / 3600 * t)
            + 200 * np.cos(math.radians(SPEEDS["M4"]) / 3600 * t))
    net = analysis.godin(flow, times=t)
    inner = np.isfinite(net)
    assert inner.sum() > 0.5 * len(t)
    assert not inner[:4 * 35].any() and not inner[-4 * 35:].any()
    assert np.max(np.abs(net[inner] + 150)) < 0.02 * 2000


@pytest.fixture(scope="module")
def estuary_nc(tmp_path_factory):
    d = tmp_path_factory.mktemp("estuary")
    shutil.copy(ESTUARY, d / "ESTUARY.DAT")   # the listing goes beside the deck: never into the source tree
    subprocess.run([program("RIVNET_EXE"), "-q", "--netcdf", "run.nc", "--record-every", "4", "ESTUARY.DAT"],
                   cwd=d, check=True)
    return d / "run.nc"


def test_estuary_tide_and_skill(estuary_nc, tmp_path):
    ds = xr.open_dataset(estuary_nc)
    mouth = ds["head"].isel(node=0)                           # junction 1, the boundary
    # The boundary's tide is 1.2 sin wt + 0.2 cos wt + overtides of period
    # 12.42 h: amplitude hypot(1.2, 0.2).
    fit = analysis.harmonic(mouth, [("T", 12.42), ("T2", 6.21), ("T3", 4.14)], origin="2000-01-01")
    assert fit["T"].amplitude == pytest.approx(math.hypot(1.2, 0.2), abs=2e-3)
    assert fit["T"].phase == pytest.approx((90 - math.degrees(math.atan2(0.2, 1.2))) % 360, abs=0.2)
    up = skill.select_station(ds, "head", 18)
    hours, ratio = analysis.lag(mouth, up, ("T", 12.42), origin="2000-01-01")
    assert 0 < hours < 6 and 0.3 < ratio < 2.0
    # Observations: the model at junction 18 shifted 20 minutes late, 10 %
    # larger, on times of their own with a gap, in a CSV file.
    t = (up.time.values - up.time.values[0]).astype("timedelta64[s]").astype(float)
    obs_t = np.arange(3600.0, t[-1] - 3600.0, 1800.0)
    base = float(up.mean())
    obs = base + 1.1 * (np.interp(obs_t - 1200.0, t, up.values) - base)
    csv = tmp_path / "obs.csv"
    with open(csv, "w") as f:
        f.write("time,level\n")
        for i, (tt, v) in enumerate(zip(obs_t, obs)):
            stamp = np.datetime_as_string(up.time.values[0] + np.timedelta64(int(tt), "s"), unit="s")
            f.write(f"{stamp},{'' if 40 <= i < 50 else f'{v:.4f}'}\n")
    o = skill.read_observations(csv)
    assert int(np.isnan(o).sum()) == 10
    s = skill.compare(up, o, [("T", 12.42)])
    print("\n" + s.table())
    assert s.n == len(obs_t) - 10
    assert s.tides["T"].amplitude_ratio == pytest.approx(1 / 1.1, abs=0.01)
    assert s.tides["T"].phase_error == pytest.approx(-1200 / 3600 * 360 / 12.42, abs=0.3)
    assert 0.9 < s.willmott < 1.0 and s.correlation > 0.95 and s.rmse > 0
    # The model against itself is perfect.
    same = skill.compare(up, up)
    assert (same.rmse, same.bias, same.willmott) == (0.0, 0.0, 1.0)
    png = tmp_path / "skill.png"
    skill.plot(s, png)
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # The commands, as a user types them.
    env = dict(os.environ)
    r = subprocess.run([sys.executable, "-m", "rivnet.skill", str(estuary_nc), str(csv), "--junction", "18",
                        "--constituents", "M2", "--plot", str(tmp_path / "c.png")],
                       capture_output=True, text=True, env=env)
    assert r.returncode == 0, r.stderr
    assert "Willmott skill" in r.stdout and (tmp_path / "c.png").exists()
    r = subprocess.run([sys.executable, "-m", "rivnet.analysis", str(estuary_nc), "--junction", "1",
                        "--constituents", "M2,S2"], capture_output=True, text=True, env=env)
    assert r.returncode == 2 and "M2 and S2 cannot be separated" in r.stderr


def test_bad_observation_files_are_named(tmp_path):
    cases = [("time,level\n2000-01-01T00:00,1.0\n2000-01-01T01:00,abc\n", "line 3, column level"),
             ("when,level\n0,1\n", "no \"time\" column"), ("", "empty")]
    for text, words in cases:
        p = tmp_path / "o.csv"
        p.write_text(text)
        with pytest.raises(ValueError, match=words):
            skill.read_observations(p)
