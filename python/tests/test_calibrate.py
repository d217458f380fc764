"""Calibration on a real dask cluster on loopback: the estuary's "observed"
heads and flow come from known roughness of two channel groups and a known
boundary phase; the fit recovers them within its intervals."""

import numpy as np
import pytest

pytest.importorskip("distributed")
pytest.importorskip("scipy")
xr = pytest.importorskip("xarray")

import rivnet
from conftest import edit_control, read_deck

STEM = [f"roughness.{n}" for n in range(1, 25)]
SIDE = [f"roughness.{n}" for n in range(25, 45)]
TRUE = {"n_stem": 0.027, "n_side": 0.036, "phase.1.1": 24.0}


@pytest.fixture(scope="module")
def cluster():
    from distributed import Client, LocalCluster
    c = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                     dashboard_address=":0")
    client = Client(c)
    yield client
    client.close()
    c.close()


def observations(deck, tmp_path):
    sim = rivnet.Simulation(deck, tmp_path, write_restart=False)
    sim.set_parameters({**dict.fromkeys(STEM, TRUE["n_stem"]), **dict.fromkeys(SIDE, TRUE["n_side"]),
                        "phase.1.1": TRUE["phase.1.1"]})
    rec = sim.record(every=10, junctions=[10, 18, 25, 30], channels=[5], quantities=["head", "flow"])
    sim.run()
    a = rec.arrays()
    rng = np.random.default_rng(3)
    t = a["time"].astype(np.float64)
    obs = {f"head.{j}": (t, a["head"][:, i] + rng.normal(0, 0.01, t.size)) for i, j in enumerate(a["junction"])}
    obs["flow.5"] = (t, a["flow"][:, 0] + rng.normal(0, 20.0, t.size))
    return obs


def test_recovers_two_roughness_groups_and_a_boundary_phase(tmp_path, cluster):
    deck = tmp_path / "E.DAT"
    deck.write_bytes(edit_control(read_deck(), ncyc=1200))
    obs = observations(deck, tmp_path)
    params = {"n_stem": {"start": 0.032, "bounds": (0.015, 0.06), "sets": STEM},
              "n_side": {"start": 0.030, "bounds": (0.015, 0.06), "sets": SIDE},
              "phase.1.1": {"start": 0.0, "bounds": (-60.0, 60.0)}}
    fit = rivnet.calibrate(str(deck), params, obs, weights={"head.10": 0.01, "head.18": 0.01, "head.25": 0.01,
                                                            "head.30": 0.01, "flow.5": 20.0}, client=cluster)
    print("\n" + fit.table())
    for name, value in TRUE.items():
        lo, hi = fit.interval[name]
        print(f"{name:<10} true {value:<8g} found {fit.values[name]:.6g} [{lo:.6g}, {hi:.6g}]")
        assert lo <= value <= hi
        assert hi - lo < 0.05 * (params[name]["bounds"][1] - params[name]["bounds"][0])
    assert fit.success
    # Weighted by the noise, the residuals are of unit size.
    assert 0.8 < fit.rmse < 1.2
    t = fit.trials
    assert isinstance(t, xr.Dataset) and t.sizes["trial"] == fit.nfev
    assert list(t.parameter.values) == list(params)
    assert set(t.kind.values) == {"point", "jacobian"} and np.all(t.status.values == 0)
    assert float(t.cost.min()) == pytest.approx(fit.cost, rel=1e-6)
    png = tmp_path / "objective.png"
    fit.plot(png)
    assert png.read_bytes()[:4] == b"\x89PNG"


def test_a_trial_that_stops_is_a_large_misfit_and_bad_input_is_refused(tmp_path, cluster):
    deck = tmp_path / "E.DAT"
    deck.write_bytes(edit_control(read_deck(), ncyc=200))
    sim = rivnet.Simulation(deck, tmp_path, write_restart=False)
    rec = sim.record(every=10, junctions=[18], quantities=["head"])
    sim.run()
    a = rec.arrays()
    obs = {"head.18": (a["time"].astype(float), a["head"][:, 0].astype(float))}
    # A start value that the engine refuses (negative n) is reported, not fitted.
    with pytest.raises(rivnet.CalibrationError, match="first trial stopped"):
        rivnet.calibrate(str(deck), {"roughness": {"start": -0.01, "bounds": (-0.02, 0.05)}}, obs, client=cluster)
    for params, observed, words in [
            ({"roughness": {"start": 0.1, "bounds": (0.015, 0.06)}}, obs, "not within its bounds"),
            ({"bogus.1": 0.03}, obs, "unknown parameter"),
            ({"roughness": 0.03}, {"stage.18": obs["head.18"]}, "QUANTITY.N"),
            ({"roughness": 0.03}, {"head.18": (a["time"] + 1e6, a["head"][:, 0])}, "beyond the model's run")]:
        with pytest.raises(rivnet.CalibrationError, match=words):
            rivnet.calibrate(str(deck), params, observed, client=cluster)
