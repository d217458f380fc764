"""The Delta example run as a user runs it: 30 days from constituents, the
balance closes, spring tides beat neaps at Martinez, the tidal range falls
toward Freeport and the net flow past Rio Vista is seaward; the outputs name
junctions and channels by the grid's IDs and give the stations by name (the
CSV files, and the NetCDF file opened with xarray and selected by station)."""

import csv
import math
import os
import subprocess
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RIVNET = os.environ.get("RIVNET_EXE", os.path.join(ROOT, "build", "rivnet"))
EXAMPLE = os.path.join(ROOT, "examples", "delta")
NETCDF = os.environ.get("RIVNET_HAVE_NETCDF") == "ON"


def table(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def column(rows, name):
    return [(float(r["time_h"]), float(r[name]) if r[name] != "" else math.nan) for r in rows]


def mean(v):
    return sum(v) / len(v)


@pytest.fixture(scope="module")
def run():
    with tempfile.TemporaryDirectory() as d:
        args = [RIVNET, "-q", "--work-dir", d, "--out-dir", d, "--csv", os.path.join(d, "csv"), "--record-every", "15"]
        if NETCDF:
            args += ["--netcdf", os.path.join(d, "delta.nc")]
        out = subprocess.run(args + [os.path.join(EXAMPLE, "delta.toml")], capture_output=True, text=True)
        assert out.returncode == 0, out.stderr
        yield d


def test_delta_thirty_days(run):
    d = run
    bal = open(os.path.join(d, "delta.BAL")).read()
    pct = float(bal.split("continuity error / volume moved")[1].split()[0])
    assert abs(pct) < 1e-5
    heads = table(os.path.join(d, "csv", "heads.csv"))
    stations = table(os.path.join(d, "csv", "stations.csv"))

    def daily_ranges(rows, name):
        days = {}
        for t, h in column(rows, name):
            if t >= 48:
                days.setdefault(int(t // 24), []).append(h)
        return [max(v) - min(v) for v in days.values()]

    # The columns of heads.csv are the grid's junction IDs; Martinez is node 361.
    mtz = daily_ranges(heads, "361")
    assert daily_ranges(stations, "Martinez head") == mtz
    assert max(mtz) > 1.3 * min(mtz), "spring tides are larger than neaps at Martinez"
    # Mean daily range: Martinez > Rio Vista > Freeport.
    assert mean(mtz) > mean(daily_ranges(stations, "Rio Vista head")) > mean(daily_ranges(stations, "Freeport head"))
    # Net flow past Rio Vista (channel 430, from node 350 to node 351, downstream) is seaward.
    net = mean([q for t, q in column(stations, "Rio Vista flow") if t >= 48])
    assert net > 0, f"net flow {net} m3/s"


def test_delta_stations_are_the_state(run):
    """A station's series is the state: at a junction its head; along a
    channel the channel's flow (in the sense from -> to of the grid) and the
    head between its ends' heads."""
    rows = table(os.path.join(run, "csv", "stations.csv"))
    heads = table(os.path.join(run, "csv", "heads.csv"))
    flows = table(os.path.join(run, "csv", "flows.csv"))
    assert [r["Martinez head"] for r in rows] == [r["361"] for r in heads]
    assert all(r["Martinez flow"] == "" for r in rows)   # a station on a junction has no flow
    # Rio Vista: channel 430 from 350 to 351, 0.695 of the way.
    rv = [float(r["Rio Vista flow"]) for r in rows]
    q = [float(r["430"]) for r in flows]
    assert rv == q or rv == [-x + 0.0 for x in q]
    for r, h in zip(rows, heads):
        want = 0.305 * float(h["350"]) + 0.695 * float(h["351"])
        assert abs(float(r["Rio Vista head"]) - want) < 1e-5


@pytest.mark.skipif(not NETCDF, reason="a build with the NetCDF output")
def test_delta_netcdf_by_station_name(run):
    xr = pytest.importorskip("xarray")
    np = pytest.importorskip("numpy")
    with xr.open_dataset(os.path.join(run, "delta.nc")) as ds:
        assert ds.sizes["station"] == 17 and ds.sizes["node"] == 440 and ds.sizes["edge"] == 535
        # Junctions and channels by the grid's IDs and names.
        by_id = ds["head"].swap_dims(node="node_id")
        mtz = ds.station_head.sel(station="Martinez")
        np.testing.assert_array_equal(mtz.values, by_id.sel(node_id="361").values)
        assert str(ds.node_name.values[list(ds.node_id.values).index("361")]) == "Martinez"
        assert ds.station_junction.sel(station="Martinez").item() == "361"
        assert ds.station_channel.sel(station="Rio Vista").item() == "430"
        assert ds.station_fraction.sel(station="Rio Vista").item() == pytest.approx(0.695)
        # Rio Vista's flow is channel 430's flow, exactly, up to the sense.
        q430 = ds["flow"].swap_dims(edge="edge_id").sel(edge_id="430").values
        rv = ds.station_flow.sel(station="Rio Vista").values
        assert np.array_equal(rv, q430) or np.array_equal(rv, -q430 + np.float32(0))
        assert float(rv[ds.time.values >= ds.time.values[0] + np.timedelta64(2, "D")].mean()) > 0   # seaward
        assert np.isnan(ds.station_flow.sel(station="Martinez").values).all()
        # The station lies on its channel, between its ends' coordinates.
        x350 = ds.node_x.swap_dims(node="node_id").sel(node_id="350").item()
        x351 = ds.node_x.swap_dims(node="node_id").sel(node_id="351").item()
        assert ds.station_x.sel(station="Rio Vista").item() == pytest.approx(0.305 * x350 + 0.695 * x351)
        assert ds.crs.attrs["epsg_code"] == "EPSG:32610"
        # The tide's range falls toward Freeport, station by station.
        rng = lambda s: float(ds.station_head.sel(station=s).max() - ds.station_head.sel(station=s).min())
        assert rng("Martinez") > rng("Rio Vista") > rng("Freeport")
