"""Maps: the network as GeoJSON that GDAL reads, and the NetCDF file's CRS
as a CF grid mapping that GDAL places."""

import csv
import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

xr = pytest.importorskip("xarray")

from rivnet import geo
from conftest import ESTUARY, program

DELTA = os.environ.get("RIVNET_DELTA_DATA", "/work/shared/data/delta")
needs_gdal = pytest.mark.skipif(shutil.which("ogrinfo") is None, reason="ogrinfo (gdal-bin) is not installed")


def ogr_count(path):
    out = subprocess.run(["ogrinfo", "-ro", "-so", "-al", str(path)], capture_output=True, text=True, check=True)
    return out.stdout


def delta_network():
    if not os.path.isfile(os.path.join(DELTA, "nodes.csv")):
        pytest.skip(f"no Delta tables in {DELTA}")
    with open(os.path.join(DELTA, "nodes.csv")) as f:
        nodes = sorted(csv.DictReader(f), key=lambda r: int(r["junction"]))
    with open(os.path.join(DELTA, "channels.csv")) as f:
        chans = sorted(csv.DictReader(f), key=lambda r: int(r["chan"]))
    x = np.array([float(r["x_utm10n_m"]) for r in nodes])
    y = np.array([float(r["y_utm10n_m"]) for r in nodes])
    ends = np.array([[int(r["j_up"]), int(r["j_down"])] for r in chans])
    return geo.Network(x, y, ends, 32610, junction_ids=[r["dsm2_node"] for r in nodes],
                       channel_ids=[r["dsm2_chan"] for r in chans]), nodes


@needs_gdal
def test_delta_geojson_read_by_gdal_in_utm_and_in_wgs84(tmp_path):
    net, nodes = delta_network()
    utm = tmp_path / "delta.geojson"
    n = geo.write_geojson(net, utm)
    assert n == len(net.x) + len(net.ends) == 440 + 535
    info = ogr_count(utm)
    print("\n" + "\n".join(info.splitlines()[:8]))
    assert f"Feature Count: {n}" in info and "UTM zone 10N" in info
    doc = json.loads(utm.read_text())
    assert doc["features"][0]["properties"] == {"kind": "junction", "junction": 1, "id": "361"}
    pytest.importorskip("pyproj")
    wgs = tmp_path / "delta_wgs84.geojson"
    geo.write_geojson(net, wgs, wgs84=True)
    info = ogr_count(wgs)
    assert f"Feature Count: {n}" in info and "WGS 84" in info
    doc = json.loads(wgs.read_text())
    assert "crs" not in doc
    # The conversion lands on the tables' own latitude and longitude.
    for r, f in zip(nodes[:50], doc["features"][:50]):
        lon, lat = f["geometry"]["coordinates"]
        assert lon == pytest.approx(float(r["lng"]), abs=2e-5) and lat == pytest.approx(float(r["lat"]), abs=2e-5)


def test_without_pyproj_the_own_crs_still_works(tmp_path, monkeypatch):
    net = geo.Network(np.array([0.0, 100.0]), np.array([0.0, 50.0]), np.array([[1, 2]]), 32610)
    monkeypatch.setitem(sys.modules, "pyproj", None)
    assert geo.write_geojson(net, tmp_path / "a.geojson") == 3
    assert json.loads((tmp_path / "a.geojson").read_text())["crs"]["properties"]["name"] == \
        "urn:ogc:def:crs:EPSG::32610"
    with pytest.raises(ValueError, match="needs pyproj"):
        geo.write_geojson(net, tmp_path / "b.geojson", wgs84=True)
    assert not (tmp_path / "b.geojson").exists()


@pytest.fixture(scope="module")
def estuary_utm(tmp_path_factory):
    """The estuary run with coordinates in UTM 10N (its schematic layout moved there)."""
    d = tmp_path_factory.mktemp("utm")
    shutil.copy(ESTUARY, d / "ESTUARY.DAT")   # the listing goes beside the deck: never into the source tree
    exe = program("RIVNET_EXE")
    subprocess.run([exe, "-q", "--netcdf", "s.nc", "ESTUARY.DAT"], cwd=d, check=True)
    ds = xr.open_dataset(d / "s.nc")
    with open(d / "coords.csv", "w") as f:
        f.write("junction,x,y\n")
        for j, (x, y) in enumerate(zip(ds.node_x.values, ds.node_y.values), 1):
            f.write(f"{j},{560000 + x:.1f},{4200000 + y:.1f}\n")
    ds.close()
    subprocess.run([exe, "-q", "--netcdf", "utm.nc", "--record-every", "8", "--coordinates", "coords.csv",
                    "--crs", "EPSG:32610", "ESTUARY.DAT"], cwd=d, check=True)
    return d


def test_crs_is_a_cf_grid_mapping_that_gdal_reads(estuary_utm):
    ds = xr.open_dataset(estuary_utm / "utm.nc", decode_coords=False)
    crs = ds["crs"].attrs
    # CF's transverse_mercator: its grid mapping parameters, the ellipsoid, crs_wkt.
    assert crs["grid_mapping_name"] == "transverse_mercator"
    assert crs["longitude_of_central_meridian"] == pytest.approx(-123.0)
    assert crs["scale_factor_at_central_meridian"] == pytest.approx(0.9996)
    assert (crs["false_easting"], crs["false_northing"], crs["latitude_of_projection_origin"]) == (500000.0, 0.0, 0.0)
    assert crs["semi_major_axis"] == 6378137.0 and crs["inverse_flattening"] == pytest.approx(298.257223563)
    assert crs["epsg_code"] == "EPSG:32610" and crs["crs_wkt"].startswith('PROJCRS["WGS 84 / UTM zone 10N"')
    for v in ("network", "node_x", "node_y", "head", "velocity", "flow", "surface_area", "length"):
        assert ds[v].attrs["grid_mapping"] == "crs", v
    pyproj = pytest.importorskip("pyproj")
    assert pyproj.CRS.from_cf(crs).to_epsg() == 32610
    if shutil.which("gdalsrsinfo"):
        out = subprocess.run(["gdalsrsinfo", "-o", "epsg", f"NETCDF:{estuary_utm / 'utm.nc'}:head"],
                             capture_output=True, text=True)
        assert "EPSG:32610" in out.stdout, out.stdout + out.stderr


def test_a_state_plane_in_feet_and_an_unknown_code(estuary_utm):
    exe = program("RIVNET_EXE")
    d = estuary_utm
    subprocess.run([exe, "-q", "--netcdf", "ft.nc", "--coordinates", "coords.csv", "--crs", "EPSG:2227",
                    "ESTUARY.DAT"], cwd=d, check=True)
    ds = xr.open_dataset(d / "ft.nc", decode_coords=False)
    assert ds["crs"].attrs["grid_mapping_name"] == "lambert_conformal_conic"
    assert list(np.round(ds["crs"].attrs["standard_parallel"], 4)) == [38.4333, 37.0667]
    assert ds["node_x"].attrs["units"] == "US_survey_foot"
    earlier = {f: (d / f).read_bytes() for f in ("ESTUARY.OUT", "ESTUARY.BAL")}
    r = subprocess.run([exe, "-q", "--netcdf", "bad.nc", "--coordinates", "coords.csv", "--crs", "EPSG:99999",
                        "ESTUARY.DAT"], cwd=d, capture_output=True, text=True)
    assert r.returncode == 2 and "EPSG:99999" in r.stderr and "PROJ database" in r.stderr
    assert not (d / "bad.nc").exists()
    assert {f: (d / f).read_bytes() for f in earlier} == earlier   # refused before any file was touched


@needs_gdal
def test_export_command_with_results(estuary_utm, tmp_path):
    out = tmp_path / "estuary.geojson"
    r = subprocess.run([sys.executable, "-m", "rivnet.export", "geojson", str(estuary_utm / "utm.nc"), "-o", str(out),
                        "--property", "max_speed", "--property", "tidal_range", "--property", "mean_flow"],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert "84 features" in r.stderr
    assert "Feature Count: 84" in ogr_count(out)
    doc = json.loads(out.read_text())
    ds = xr.open_dataset(estuary_utm / "utm.nc")
    j1 = doc["features"][0]["properties"]
    assert j1["tidal_range"] == pytest.approx(2 * 1.2, rel=0.1)
    c1 = next(f for f in doc["features"] if f["properties"].get("channel") == 1)["properties"]
    assert c1["max_speed"] == pytest.approx(float(np.abs(ds["velocity"].isel(edge=0)).max()), rel=1e-5)
    # A deck with a coordinates file, and a schematic file that has no CRS to convert from.
    r = subprocess.run([sys.executable, "-m", "rivnet.export", "geojson", ESTUARY, "--coordinates",
                        str(estuary_utm / "coords.csv"), "--crs", "EPSG:32610", "-o", str(tmp_path / "d.geojson")],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert json.loads((tmp_path / "d.geojson").read_text())["features"][5] == doc["features"][5] | {
        "properties": {"kind": "junction", "junction": 6}}
    r = subprocess.run([sys.executable, "-m", "rivnet.export", "geojson", str(estuary_utm / "s.nc"), "--wgs84",
                        "-o", str(tmp_path / "e.geojson")], capture_output=True, text=True)
    assert r.returncode == 2 and "no CRS" in r.stderr
