"""Water quality from Python: a quality run's concentrations as xarray or
numpy, and a scenario run on a hydraulic run's summary file afterwards.

    ds = rivnet.quality.open_dataset("salt.nc")       # xarray.Dataset
    ds["salinity"]                                   # (time, node), CF attributes
    t, c = rivnet.quality.concentrations("salt.nc", "salinity")   # numpy

    sim = rivnet.Simulation("ESTUARY.DAT", workdir="run1")
    sim.run()
    q = rivnet.quality.run("run1/SUMRY2.OUT", "salt.toml", out_dir="q1")
    q.dataset["salinity"], q.balance, q.listing

`run` is `rivnet quality` (docs/quality.md) in this process: it writes the
same files (NAME.QOUT, NAME.QBAL and the concentrations as NetCDF, always,
in out_dir) and gives the same numbers; a bad scenario or summary raises
rivnet.InputRefused with the message the command line writes.
"""

import csv
import os
import tempfile

import numpy as np

from .errors import error_for

__all__ = ["open_dataset", "constituents", "concentrations", "run", "QualityRun", "junction_numbers",
           "path_between", "isohaline"]


def open_dataset(path, **kw):
    """The quality NetCDF file as an xarray.Dataset, read into memory (the
    file is closed). One variable per constituent on (time, node); the
    coordinates of the node dimension: junction (numbers), node_id and
    node_name (a model description's), node_x and node_y."""
    import xarray
    kw.setdefault("decode_timedelta", False)   # a water age in days stays a number
    with xarray.open_dataset(os.fspath(path), **kw) as ds:
        return ds.load()


def constituents(ds):
    """The names of the constituent variables of a quality dataset."""
    return [v for v, da in ds.data_vars.items() if da.dims == ("time", "node")]


def concentrations(path, name):
    """(times in seconds on the run clock, concentrations): numpy arrays,
    the second (record, junction) as the file holds it (32-bit), junction J
    in column J - 1."""
    import netCDF4
    with netCDF4.Dataset(os.fspath(path)) as f:
        if name not in f.variables or f.variables[name].dimensions != ("time", "node"):
            have = [v for v, x in f.variables.items() if x.dimensions == ("time", "node")]
            raise KeyError(f"{os.fspath(path)}: no constituent {name!r} (it holds {', '.join(have)})")
        f.set_auto_mask(False)
        return np.asarray(f.variables["time"][:], dtype=np.float64), np.asarray(f.variables[name][:])


def junction_numbers(ds, ids):
    """The 0-based node positions of junctions given by model IDs (strings)
    or numbers (ints)."""
    out = []
    ids_in = [str(x) for x in ds["node_id"].values] if "node_id" in ds else None
    for j in ids:
        if isinstance(j, str):
            if ids_in is None or j not in ids_in:
                raise KeyError(f"junction ID {j!r} is not in the dataset")
            out.append(ids_in.index(j))
        else:
            if not 1 <= int(j) <= ds.sizes["node"]:
                raise KeyError(f"junction {j} is not in the dataset (1 to {ds.sizes['node']})")
            out.append(int(j) - 1)
    return out


class QualityRun:
    """What a quality run wrote: dataset (xarray, in memory), the listing's
    text, balance (rows of NAME.QBAL as dicts, mass a float), the files'
    paths and the messages it printed."""

    def __init__(self, out_dir, stem, netcdf, messages):
        self.out_dir = out_dir
        self.listing_path = os.path.join(out_dir, stem + ".QOUT")
        self.balance_path = os.path.join(out_dir, stem + ".QBAL")
        self.netcdf_path = netcdf
        self.messages = messages
        with open(self.listing_path, encoding="latin-1") as f:
            self.listing = f.read()
        with open(self.balance_path, newline="") as f:
            self.balance = [dict(r, mass=float(r["mass"])) for r in csv.DictReader(f)]
        self.dataset = open_dataset(netcdf)

    def balance_error(self, constituent):
        """The mass-balance error of a constituent, and relative to its largest term."""
        rows = {r["term"]: r["mass"] for r in self.balance if r["constituent"] == constituent}
        if "error" not in rows:
            raise KeyError(f"no constituent {constituent!r} in {self.balance_path}")
        return rows["error"], rows["relative_error"]

    def __repr__(self):
        return f"QualityRun({self.out_dir!r}, {constituents(self.dataset)})"


def run(summary, scenario, *, model=None, out_dir=None, netcdf=None, csv_dir=None):
    """Carries the scenario QUALITY.toml through the hydraulics of a summary
    file (text or binary) written by an earlier run. model: the model
    description the run came from (the scenario may then name junctions by
    ID, and the NetCDF file carries its IDs and coordinates). out_dir: where
    the files go (default: a new temporary folder). netcdf: the NetCDF
    file's name (default: out_dir/NAME.nc, NAME the scenario's stem)."""
    from . import _quality
    scenario = os.fspath(scenario)
    stem = os.path.splitext(os.path.basename(scenario))[0]
    out_dir = os.path.abspath(os.fspath(out_dir)) if out_dir is not None else tempfile.mkdtemp(prefix="rivnet-quality-")
    os.makedirs(out_dir, exist_ok=True)
    nc = os.path.abspath(os.fspath(netcdf)) if netcdf is not None else os.path.join(out_dir, stem + ".nc")
    args = ["--out-dir", out_dir, "--netcdf", nc]
    if model is not None:
        args += ["--model", os.fspath(model)]
    if csv_dir is not None:
        args += ["--csv", os.path.abspath(os.fspath(csv_dir))]
    status, out, err = _quality.run(args + [os.fspath(summary), scenario])
    if status != 0:
        raise error_for(err.strip(), status)
    return QualityRun(out_dir, stem, nc, out)


def path_between(ds, start, end):
    """The shortest way along the channels (by length) from junction
    `start` to junction `end` (IDs or numbers): (0-based node positions in
    order, the distance of each from `start` in metres)."""
    import heapq
    a, b = junction_numbers(ds, [start, end])
    ends = np.asarray(ds["edge_nodes"].values, dtype=np.int64) - 1
    length = np.asarray(ds["length"].values, dtype=np.float64)
    n = ds.sizes["node"]
    near = [[] for _ in range(n)]
    for (i, k), L in zip(ends, length):
        near[i].append((k, L))
        near[k].append((i, L))
    dist = np.full(n, np.inf)
    came = np.full(n, -1)
    dist[a] = 0.0
    heap = [(0.0, a)]
    while heap:
        d, i = heapq.heappop(heap)
        if d > dist[i]:
            continue
        if i == b:
            break
        for k, L in near[i]:
            if d + L < dist[k]:
                dist[k] = d + L
                came[k] = i
                heapq.heappush(heap, (d + L, k))
    if not np.isfinite(dist[b]):
        raise ValueError(f"junction {end} cannot be reached from {start} along the channels")
    nodes = [b]
    while nodes[-1] != a:
        nodes.append(int(came[nodes[-1]]))
    nodes.reverse()
    return nodes, dist[nodes]


def isohaline(ds, value, start, end, *, name="salinity", hours=24.84):
    """Where the concentration `value` lies along the shortest channel path
    from `start` (the sea end) to `end`: the distance from `start` (metres)
    at which the concentration, averaged over the last `hours` of the
    records (a tidal day by default), first falls to `value`, interpolated
    linearly between junctions; 0 when it is below at `start`, the path's
    length when it never falls that low."""
    nodes, dist = path_between(ds, start, end)
    t = ds["time"].values
    seconds = (t - t[-1]) / np.timedelta64(1, "s") if np.issubdtype(t.dtype, np.datetime64) else t - t[-1]
    last = seconds >= -hours * 3600.0
    c = np.asarray(ds[name].values[last][:, nodes], dtype=np.float64).mean(axis=0)
    if c[0] <= value:
        return 0.0
    for i in range(1, len(nodes)):
        if c[i] <= value:
            return float(dist[i - 1] + (c[i - 1] - value) / (c[i - 1] - c[i]) * (dist[i] - dist[i - 1]))
    return float(dist[-1])
