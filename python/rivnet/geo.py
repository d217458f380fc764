"""The network on a map: GeoJSON of junctions (points) and channels (lines).

    from rivnet import geo
    net = geo.from_netcdf("run.nc")                       # a result file with coordinates
    net = geo.from_deck("ESTUARY.DAT", "coords.csv", crs="EPSG:32610")
    geo.write_geojson(net, "estuary.geojson", properties=["max_speed", "tidal_range"])
    geo.write_geojson(net, "web.geojson", wgs84=True)      # longitude, latitude (needs pyproj)

Every junction is a Point feature (properties: kind "junction", junction
number, id and name where the model gives them, and any results asked
for); every channel a LineString from its lower- to its higher-numbered
junction (kind "channel", channel, from_junction, to_junction, id, name).
In the given CRS the file carries the older GeoJSON "crs" member
(urn:ogc:def:crs:EPSG::N), which GDAL and QGIS read; with wgs84=True the
coordinates are converted with pyproj to longitude and latitude and the
file is plain RFC 7946 GeoJSON (no "crs" member). Without pyproj only the
conversion is unavailable.

Results as properties, from a result file's series (NaN-free maxima and
means over the records):

    max_speed      channels: the largest |velocity|, m/s
    max_flow       channels: the largest |flow|, m3/s
    mean_flow      channels: the mean flow (the net flow), m3/s
    tidal_range    junctions: the mean range of head over whole M2 periods, m
    max_head, min_head, mean_head      junctions, m
    mean_salinity  junctions or channels, where the file has a salinity series

Command line:

    python3 -m rivnet.export geojson RESULT.nc -o OUT.geojson [--wgs84] [--property max_speed ...]
    python3 -m rivnet.export geojson DECK --coordinates COORDS.csv --crs EPSG:N -o OUT.geojson
"""

import csv
import json
import math
import os
import tempfile
from dataclasses import dataclass, field

import numpy as np

from ._atomic_file import write_atomically

__all__ = ["Network", "RESULT_PROPERTIES", "from_netcdf", "from_deck", "read_coordinates", "to_geojson",
           "write_geojson", "to_wgs84"]


@dataclass
class Network:
    x: np.ndarray                      # junction J at element J - 1
    y: np.ndarray
    ends: np.ndarray                   # (channels, 2) 1-based junction numbers
    epsg: int = 0                      # 0: no CRS (a schematic layout)
    junction_ids: list = None          # optional, per junction
    junction_names: list = None
    channel_ids: list = None
    channel_names: list = None
    results: dict = field(default_factory=dict)   # "junction"/"channel" -> {property: array}
    schematic: bool = False


def _epsg_of(text):
    if text is None or text == "":
        return 0
    t = str(text).strip()
    if t.upper().startswith("EPSG:"):
        t = t[5:]
    if not t.isdigit() or int(t) <= 0:
        raise ValueError(f"\"{text}\" is not an EPSG code (EPSG:n)")
    return int(t)


def read_coordinates(path, junctions):
    """x, y of every junction from a CSV file "junction,x,y" (the command
    line's --coordinates file)."""
    x = np.full(junctions, np.nan)
    y = np.full(junctions, np.nan)
    with open(path, newline="") as f:
        lines = [(n, row) for n, row in enumerate(csv.reader(f), 1)
                 if row and not row[0].lstrip().startswith("#")]
    if not lines or [c.strip().lower() for c in lines[0][1][:3]] != ["junction", "x", "y"]:
        raise ValueError(f"{path}, line 1: the header must be junction,x,y")
    for n, row in lines[1:]:
        try:
            j, xx, yy = int(row[0]), float(row[1]), float(row[2])
        except (ValueError, IndexError):
            raise ValueError(f"{path}, line {n}: expected junction,x,y, not {','.join(row)}") from None
        if not 1 <= j <= junctions:
            raise ValueError(f"{path}, line {n}: junction {j} is not 1 to {junctions}")
        x[j - 1], y[j - 1] = xx, yy
    missing = np.nonzero(~np.isfinite(x))[0]
    if len(missing):
        raise ValueError(f"{path}: no coordinates for junction {missing[0] + 1}")
    return x, y


def from_deck(deck, coordinates, crs=None):
    """The network of a deck (its channels' ends), placed by a coordinates
    file (junction,x,y) in the CRS `crs` ("EPSG:n")."""
    from .simulation import Simulation
    with tempfile.TemporaryDirectory(prefix="rivnet-geo-") as tmp:
        sim = Simulation(deck, tmp, out_dir=tmp, write_restart=False)
        ends = np.array(sim.channel_ends, dtype=np.int64).reshape(-1, 2)
        nj = int(sim.junctions)
    x, y = read_coordinates(coordinates, nj)
    return Network(x, y, ends, _epsg_of(crs))


def _strings(ds, dim, words):
    """The first coordinate along `dim` whose name contains one of `words`
    and holds text (IDs or names of a model description)."""
    for name in ds.coords:
        if ds[name].dims == (dim,) and any(w in name for w in words):
            v = np.asarray(ds[name].values)
            if v.dtype.kind in "OUS":
                return [str(s) for s in v]
    return None


def _station_dims(ds):
    mesh = [v for v in ds.variables if ds[v].attrs.get("cf_role") == "mesh_topology"]
    if mesh:
        a = ds[mesh[0]].attrs
        return a.get("node_dimension", "node"), a.get("edge_dimension", "edge")
    return ("node", "edge") if "node" in ds.dims else ("junction", "channel")


def from_netcdf(path_or_ds):
    """The network of a result file (the command line's NetCDF file): the
    junctions' coordinates, the channels' ends, the CRS and the series from
    which results are taken."""
    import xarray as xr
    ds = xr.open_dataset(path_or_ds) if isinstance(path_or_ds, (str, os.PathLike)) else path_or_ds
    for v in ("node_x", "node_y", "edge_nodes"):
        if v not in ds.variables:
            raise ValueError(f"the file has no {v}: it is not a result file with a network")
    node_dim, edge_dim = _station_dims(ds)
    epsg = 0
    gm = ds["node_x"].attrs.get("grid_mapping")
    if gm and gm in ds.variables:
        epsg = _epsg_of(ds[gm].attrs.get("epsg_code", ""))
    schematic = str(ds["node_x"].attrs.get("long_name", "")).startswith("schematic")
    start = int(ds["edge_nodes"].attrs.get("start_index", 0))
    ends = np.asarray(ds["edge_nodes"].values, dtype=np.int64) - start + 1
    return Network(np.asarray(ds["node_x"].values, np.float64), np.asarray(ds["node_y"].values, np.float64),
                   ends, epsg,
                   _strings(ds, node_dim, ("junction_id", "node_id")),
                   _strings(ds, node_dim, ("junction_name", "node_name")),
                   _strings(ds, edge_dim, ("channel_id", "edge_id")),
                   _strings(ds, edge_dim, ("channel_name", "edge_name")),
                   {"dataset": ds, "node_dim": node_dim, "edge_dim": edge_dim}, schematic)


def _series(net, name):
    ds = net.results.get("dataset")
    if ds is None:
        raise ValueError(f"result \"{name}\" needs a result file (from_netcdf)")
    return ds


def _need(ds, var, prop):
    if var not in ds:
        raise ValueError(f"result \"{prop}\" needs the series {var}, which the file does not hold")
    return np.asarray(ds[var].values, dtype=np.float64)


def _tidal_ranges(ds, node_dim):
    from .analysis import tidal_range
    _need(ds, "head", "tidal_range")
    head = ds["head"].transpose("time", node_dim)
    t = np.asarray(ds["time"].values)
    return np.array([tidal_range(head.values[:, j], times=t)[0] for j in range(head.shape[1])])


RESULT_PROPERTIES = {
    "max_speed": ("channel", lambda ds, d: np.nanmax(np.abs(_need(ds, "velocity", "max_speed")), axis=0)),
    "max_flow": ("channel", lambda ds, d: np.nanmax(np.abs(_need(ds, "flow", "max_flow")), axis=0)),
    "mean_flow": ("channel", lambda ds, d: np.nanmean(_need(ds, "flow", "mean_flow"), axis=0)),
    "max_head": ("junction", lambda ds, d: np.nanmax(_need(ds, "head", "max_head"), axis=0)),
    "min_head": ("junction", lambda ds, d: np.nanmin(_need(ds, "head", "min_head"), axis=0)),
    "mean_head": ("junction", lambda ds, d: np.nanmean(_need(ds, "head", "mean_head"), axis=0)),
    "tidal_range": ("junction", lambda ds, d: _tidal_ranges(ds, d)),
    "mean_salinity": (None, lambda ds, d: np.nanmean(_need(ds, "salinity", "mean_salinity"), axis=0)),
}


def _results(net, properties):
    out = {"junction": {}, "channel": {}}
    for prop in properties or ():
        if prop not in RESULT_PROPERTIES:
            raise ValueError(f"unknown result \"{prop}\" (known: {', '.join(RESULT_PROPERTIES)})")
        ds = _series(net, prop)
        where, fn = RESULT_PROPERTIES[prop]
        node_dim = net.results["node_dim"]
        if where is None:
            _need(ds, "salinity", prop)
            where = "junction" if node_dim in ds["salinity"].dims else "channel"
        values = fn(ds, node_dim)
        out[where][prop] = values
    return out


def to_wgs84(net):
    """Longitude and latitude of the junctions (pyproj)."""
    if net.epsg == 0:
        raise ValueError("the network has no CRS (a schematic layout or no --crs): "
                         "it cannot be placed in longitude and latitude")
    if net.epsg == 4326:
        return net.x.copy(), net.y.copy()
    try:
        from pyproj import Transformer
    except ImportError:
        raise ValueError("converting to WGS84 needs pyproj (Debian python3-pyproj); "
                         "write the file in its own CRS instead") from None
    tr = Transformer.from_crs(f"EPSG:{net.epsg}", "EPSG:4326", always_xy=True)
    lon, lat = tr.transform(net.x, net.y)
    return np.asarray(lon), np.asarray(lat)


def _num(v):
    v = float(v)
    return None if not math.isfinite(v) else round(v, 6)


def to_geojson(net, *, wgs84=False, properties=None, precision=None):
    """The network as a GeoJSON FeatureCollection (a dict)."""
    if wgs84:
        x, y = to_wgs84(net)
        digits = 7 if precision is None else precision
    else:
        x, y = net.x, net.y
        digits = 3 if precision is None else precision
    res = _results(net, properties)
    features = []
    for j in range(len(x)):
        p = {"kind": "junction", "junction": j + 1}
        if net.junction_ids:
            p["id"] = net.junction_ids[j]
        if net.junction_names:
            p["name"] = net.junction_names[j]
        for k, v in res["junction"].items():
            p[k] = _num(v[j])
        features.append({"type": "Feature", "id": f"junction.{j + 1}", "properties": p,
                         "geometry": {"type": "Point", "coordinates": [round(float(x[j]), digits),
                                                                       round(float(y[j]), digits)]}})
    for n, (a, b) in enumerate(np.asarray(net.ends), 1):
        p = {"kind": "channel", "channel": n, "from_junction": int(a), "to_junction": int(b)}
        if net.channel_ids:
            p["id"] = net.channel_ids[n - 1]
        if net.channel_names:
            p["name"] = net.channel_names[n - 1]
        for k, v in res["channel"].items():
            p[k] = _num(v[n - 1])
        coords = [[round(float(x[a - 1]), digits), round(float(y[a - 1]), digits)],
                  [round(float(x[b - 1]), digits), round(float(y[b - 1]), digits)]]
        features.append({"type": "Feature", "id": f"channel.{n}", "properties": p,
                         "geometry": {"type": "LineString", "coordinates": coords}})
    out = {"type": "FeatureCollection", "name": "network"}
    if not wgs84 and net.epsg:
        out["crs"] = {"type": "name", "properties": {"name": f"urn:ogc:def:crs:EPSG::{net.epsg}"}}
    out["features"] = features
    return out


def write_geojson(net, path, **kw):
    """Writes to_geojson(net, **kw) to `path`, whole (through a temporary
    file beside it). Returns the number of features."""
    doc = to_geojson(net, **kw)
    text = json.dumps(doc, ensure_ascii=False, separators=(",", ":"), allow_nan=False) + "\n"
    write_atomically(path, text.encode("utf-8"))
    return len(doc["features"])
