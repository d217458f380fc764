"""The result of an ensemble: the members' results gathered into one dataset
in the one layout of results with a `member` dimension (in memory, or into
a netCDF file member by member from the spool the ensemble writes as
results arrive, rivnet.spool), and the members a result file holds (to
resume an ensemble that was interrupted).
"""

import json
import os
import tempfile

import numpy as np

from ._atomic_file import replaced_atomically
from .parameters import coordinate_attrs, coordinate_name
from .spool import Spool
from .series import (ATTRS, EDGE, NODE, QUANTITIES, cf_reference, datetimes, have_xarray, id_coords, indexed,
                     model_seconds, time_encoding)

__all__ = ["FINAL", "NOT_RUN_STATUS", "gather", "save", "check_output", "Spool", "write_result",
           "held_members", "ResumeError", "network_of", "LAYOUT"]

FINAL = ("head", "volume", "velocity", "flow", "area", "depth")

# Status of a member that did not run to its end because the ensemble ended
# first (Ctrl-C, the scheduler lost, no workers): --resume runs it again.
NOT_RUN_STATUS = 130

# The layout's name, in the file's "layout" attribute: a result file without
# it (node and edge dimensions, dates) is of an earlier layout.
LAYOUT = "rivnet ensemble 2"

STATUS_NOTE = ("exit status of the member's run (0 completed, 2 input refused, 3 velocity limit or dry "
               "channel, 4 file error, 70 the run failed on its worker, 124 time limit reached, 137 its "
               "worker was lost each time it ran it, 130 not completed: the ensemble ended before it)")


class ResumeError(ValueError):
    """A result file that cannot be resumed with these members."""


# -- the layout of the gathered result ---------------------------------------
#
# The one layout of results (docs/outputs.md) with a `member` dimension:
# the recorded series on (member, time, node) and (member, time, edge), node
# and edge being the junctions and channels recorded, with the deck's
# numbers (junction, channel) and a model's IDs and names (node_id ...) as
# coordinates; time as dates from the reference date with the cycle beside
# it; the final state of the whole network on (member, final_node) and
# (member, final_edge), with final_junction, final_channel (and
# final_node_id ...); the parameters as coordinates along member.

def _meta(r):
    """What the layout needs of one result (without its big arrays)."""
    m = {"status": int(r["status"]), "message": str(r["message"]), "cycle": int(r["cycle"]),
         "time": float(r["time"]), "seconds": float(r.get("seconds", float("nan"))), "nj": 0, "nc": 0,
         "series": None}
    if "final" in r:
        m["nj"], m["nc"] = len(r["final"]["head"]), len(r["final"]["velocity"])
    s = r.get("series")
    if s is not None:
        m["series"] = (np.asarray(s["cycle"], np.int32), np.asarray(s["time"], np.float32),
                       np.asarray(s["junction"]), np.asarray(s["channel"]),
                       tuple(q for q in QUANTITIES if q in s))
    return m


def _union(lists):
    """One list of point numbers for every member: the members' own when they
    all agree, else the sorted union."""
    first = [int(x) for x in lists[0]]
    if all([int(x) for x in other] == first for other in lists[1:]):
        return np.asarray(lists[0])
    return np.array(sorted({int(x) for lst in lists for x in lst}), dtype=np.asarray(lists[0]).dtype)


class _Layout:
    """Dimensions and coordinates of the gathered result, from the members'
    metadata: the members' own times (members of different decks may have
    different steps) and the junctions and channels any member recorded
    (NaN where a member has none). The cycle of each time is a variable
    along time where the members agree on it (one cycle at each time, one
    time for each cycle), else a (member, time) variable, -1 where the
    member has no sample."""

    def __init__(self, metas):
        self.n = len(metas)
        self.nj = max([m["nj"] for m in metas] or [0])
        self.nc = max([m["nc"] for m in metas] or [0])
        sigs, self.sig_of = {}, []
        for m in metas:
            s = m["series"]
            if s is None:
                self.sig_of.append(None)
                continue
            key = (s[0].tobytes(), s[1].tobytes(), s[2].tobytes(), s[3].tobytes(), s[4])
            self.sig_of.append(sigs.setdefault(key, len(sigs)))
        self.sigs = [None] * len(sigs)
        for key, k in sigs.items():
            self.sigs[k] = key
        self.series = bool(self.sigs)
        if not self.series:
            return
        cycles = [np.frombuffer(k[0], np.int32) for k in self.sigs]
        times = [np.frombuffer(k[1], np.float32) for k in self.sigs]
        dtype_j = [m["series"][2].dtype for m in metas if m["series"] is not None][0]
        dtype_c = [m["series"][3].dtype for m in metas if m["series"] is not None][0]
        self.times = np.array(sorted({float(t) for ts in times for t in ts}), dtype=np.float32)
        self.index = {float(t): i for i, t in enumerate(self.times)}
        cycle_at, time_of = {}, {}
        self.agree = True
        for cs, ts in zip(cycles, times):
            for c, t in zip(cs, ts):
                t = float(t)
                if cycle_at.setdefault(t, int(c)) != int(c) or time_of.setdefault(int(c), t) != t:
                    self.agree = False
        self.cycle_at = cycle_at
        self.junctions = _union([np.frombuffer(k[2], dtype_j) for k in self.sigs])
        self.channels = _union([np.frombuffer(k[3], dtype_c) for k in self.sigs])
        self.quantities = [q for q in QUANTITIES if any(q in k[4] for k in self.sigs)]
        column = {False: {int(j): i for i, j in enumerate(self.junctions)},
                  True: {int(c): i for i, c in enumerate(self.channels)}}
        self.rows, self.cols = [], []
        for k in self.sigs:
            self.rows.append(np.array([self.index[float(t)] for t in np.frombuffer(k[1], np.float32)], np.intp))
            self.cols.append({False: np.array([column[False][int(p)] for p in np.frombuffer(k[2], dtype_j)], np.intp),
                              True: np.array([column[True][int(p)] for p in np.frombuffer(k[3], dtype_c)], np.intp)})
        self.sig_cycles = cycles

    def width(self, q):
        return len(self.channels if QUANTITIES[q][0] else self.junctions)

    def final_row(self, q, r):
        on_channels = QUANTITIES[q][0]
        row = np.full(self.nc if on_channels else self.nj, np.nan, np.float32)
        if "final" in r:
            v = r["final"][q]
            row[:len(v)] = v
        return row

    def series_block(self, q, r, m):
        """The member's (time, point) block of quantity q, NaN where it has none."""
        block = np.full((len(self.times), self.width(q)), np.nan, np.float32)
        k = self.sig_of[m]
        s = r.get("series")
        if k is not None and s is not None and q in s:
            block[np.ix_(self.rows[k], self.cols[k][QUANTITIES[q][0]])] = np.asarray(s[q])
        return block

    def series_cycle_rows(self):
        cyc = np.full((self.n, len(self.times)), -1, dtype=np.int32)
        for m, k in enumerate(self.sig_of):
            if k is not None:
                cyc[m, self.rows[k]] = self.sig_cycles[k]
        return cyc


FINAL_DIMS = {False: "final_" + NODE, True: "final_" + EDGE}
REACHED_ATTRS = {"long_name": "model time at the last cycle computed (the member's)"}


def _network(networks):
    """The IDs and names of the first member's model that gives them (a
    card deck gives none), and the reference date of the first that has one."""
    names, reference = None, None
    for net in networks or []:
        if not net:
            continue
        if names is None and (net.get("names") or {}).get("junction_id"):
            names = net["names"]
        if reference is None and net.get("reference_date"):
            reference = net["reference_date"]
    return names, reference


def _dataset(lay, metas, members, deck, big, partial=None, networks=None, reference_date=None, dates=True):
    """The gathered dataset: `big(name, shape)` gives each (member, ...)
    array of values (filled in memory, or placeholders to be filled in the
    file). `networks` holds for each member what its deck's model gives
    (see network_of). Times are dates when `dates` (else seconds)."""
    n = lay.n
    names, model_reference = _network(networks)
    reference = reference_date or model_reference
    reached = np.array([m["time"] for m in metas], np.float32)

    def when(seconds):
        return datetimes(np.nan_to_num(seconds), reference).astype("datetime64[ns]") if dates else seconds
    reached_values = when(reached)
    if dates:
        reached_values[~np.isfinite(reached)] = np.datetime64("NaT")
    variables = {
        "status": (("member",), np.array([m["status"] for m in metas], np.int32), {"long_name": STATUS_NOTE}),
        "message": (("member",), np.array([m["message"] for m in metas], dtype=object), {"long_name": "stop message"}),
        "cycle_reached": (("member",), np.array([m["cycle"] for m in metas], np.int32),
                          {"long_name": "last cycle computed (-1: the member did not run)"}),
        "time_reached": (("member",), reached_values,
                         dict(REACHED_ATTRS) if dates else dict(REACHED_ATTRS, units="s")),
        "run_seconds": (("member",), np.array([m["seconds"] for m in metas], np.float32),
                        {"units": "s", "long_name": "wall time of the member's run on its worker"}),
    }
    for q in FINAL:
        on_channels, attrs = QUANTITIES[q]
        variables["final_" + q] = (("member", FINAL_DIMS[on_channels]),
                                   big("final_" + q, (n, lay.nc if on_channels else lay.nj)),
                                   dict(attrs, long_name="final state: " + attrs["long_name"]))
    final_junctions = np.arange(1, lay.nj + 1, dtype=np.int32)
    final_channels = np.arange(1, lay.nc + 1, dtype=np.int32)
    coords = {"member": ("member", np.arange(n, dtype=np.int32), {"long_name": "member number"}),
              "final_junction": (FINAL_DIMS[False], final_junctions, dict(ATTRS["junction"])),
              "final_channel": (FINAL_DIMS[True], final_channels, dict(ATTRS["channel"]))}
    coords.update(id_coords(names, final_junctions, final_channels, prefix="final_"))
    if lay.series:
        coords["time"] = ("time", when(lay.times), dict(ATTRS["time"]) if dates else dict(ATTRS["time"], units="s"))
        if lay.agree:
            variables["cycle"] = ("time", np.array([lay.cycle_at[float(t)] for t in lay.times], np.int32),
                                  dict(ATTRS["cycle"]))
        else:
            variables["cycle"] = (("member", "time"), lay.series_cycle_rows(),
                                  dict(ATTRS["cycle"], comment="the members' time steps differ: the cycle "
                                       "of each member at each time, -1 where it has no sample"))
        coords["junction"] = (NODE, np.asarray(lay.junctions, np.int32), dict(ATTRS["junction"]))
        coords["channel"] = (EDGE, np.asarray(lay.channels, np.int32), dict(ATTRS["channel"]))
        coords.update(id_coords(names, lay.junctions, lay.channels))
        for q in lay.quantities:
            on_channels, attrs = QUANTITIES[q]
            variables[q] = (("member", "time", EDGE if on_channels else NODE),
                            big(q, (n, len(lay.times), lay.width(q))), dict(attrs))
    params = sorted({k for m in members for k in m.params})
    channel_ids = (names or {}).get("channel_id")
    for name in params:
        coords[coordinate_name(name)] = ("member", np.array([m.params.get(name, np.nan) for m in members],
                                                            dtype=np.float64), coordinate_attrs(name, channel_ids))
    decks = [os.path.basename(m.deck or deck or "") for m in members]
    coords["deck"] = ("member", np.array(decks, dtype=object), {"long_name": "deck of the member"})
    status = variables["status"][1]
    attrs = {"Conventions": "CF-1.8", "source": "RIVNET ensemble", "reference_date": cf_reference(reference),
             "members": n, "completed": int(np.sum(status == 0)), "parameters": " ".join(params),
             "layout": LAYOUT}
    if partial:
        attrs["partial"] = partial
    return variables, coords, attrs, reference


def network_of(text, name, limits=None):
    """What a deck's model gives the result's layout: {"names": its
    junction and channel IDs and names (empty lists for a card deck),
    "reference_date": its [run] reference_date or None}; {} when the deck is
    refused (each member then reports it)."""
    from .simulation import RunStatus, Simulation
    mj, mc = limits or (None, None)
    with tempfile.TemporaryDirectory(prefix="rivnet-ensemble-names-") as tmp:
        sim = Simulation.from_text(text, name, workdir=tmp, out_dir=tmp, check=False, write_restart=False,
                                   max_junctions=mj, max_channels=mc)
        if sim.status != RunStatus.Running:
            return {}
        out = {"names": sim.network_names(), "reference_date": sim._reference_date or None}
        del sim
    return out


def gather(results, members, deck=None, partial=None, networks=None, reference_date=None):
    """The members' results (from run_member, in member order) as one
    xarray.Dataset (a dict of numpy arrays and attributes without xarray,
    times in seconds). `partial`, when given, says why some members did not
    run (an attribute of the dataset); `networks` holds each member's
    network_of (IDs, names and reference date of its model); times are
    dates from `reference_date`, else the model's, else 2000-01-01."""
    metas = [_meta(r) for r in results]
    lay = _Layout(metas)

    def big(name, shape):
        if name.startswith("final_"):
            return np.stack([lay.final_row(name[6:], r) for r in results]) if results else np.zeros(shape, np.float32)
        return np.stack([lay.series_block(name, r, m) for m, r in enumerate(results)])
    dates = have_xarray()
    variables, coords, attrs, reference = _dataset(lay, metas, members, deck, big, partial, networks,
                                                   reference_date, dates)
    if not dates:
        out = {k: v[1] for k, v in variables.items()}
        out.update({k: v[1] for k, v in coords.items()})
        out["attrs"] = {k: v[2] for k, v in list(variables.items()) + list(coords.items())}
        out["attrs"]["global"] = attrs
        return out
    import xarray as xr
    ds = xr.Dataset(variables, coords=coords, attrs=attrs)
    _encode_times(ds, reference)
    return indexed(ds, ((NODE, "junction"), (EDGE, "channel"), (FINAL_DIMS[False], "final_junction"),
                        (FINAL_DIMS[True], "final_channel")))


def _encode_times(ds, reference):
    if "time" in ds.variables:
        ds["time"].encoding.update(time_encoding(reference), _FillValue=None)   # every time is given
    ds["time_reached"].encoding.update(time_encoding(reference))


def _for_file(ds):
    """The dataset as a file stores it: time_reached (NaT where the member
    did not run) given as seconds since the reference date, NaN for NaT,
    which readers decode back to the same dates."""
    if "time_reached" not in ds.variables or ds["time_reached"].dtype.kind != "M":
        return ds
    reference = str(ds.attrs.get("reference_date", ""))[:16] or None
    out = ds.copy()
    out["time_reached"] = (ds["time_reached"].dims, model_seconds(ds, "time_reached"),
                           dict(ds["time_reached"].attrs, units=time_encoding(reference)["units"],
                                calendar="proleptic_gregorian"))
    out["time_reached"].encoding = {"_FillValue": np.nan, "dtype": "float64"}
    return out


def write_result(path, members, deck, spool_path, reason=None, networks=None, reference_date=None):
    """Writes the result file from the spool, member by member (the client
    never holds more than a block of members): netCDF by way of an exclusive
    temporary file renamed into place. Members the spool does not hold get
    status 130 with `reason` as their message, and the file says it is
    partial. A .npz file is gathered in memory. `networks` and
    `reference_date` as for gather."""
    n = len(members)
    metas = [None] * n
    for index, r in Spool.read(spool_path):
        if 0 <= index < n:
            metas[index] = _meta(r)
    missing = [i for i in range(n) if metas[i] is None]
    absent = {"status": NOT_RUN_STATUS, "message": f"not completed: {reason or 'the ensemble ended before it'}",
              "cycle": -1, "time": float("nan")}
    for i in missing:
        metas[i] = _meta(absent)
    partial = f"{len(missing)} of {n} members not run ({reason})" if missing else None
    if not path.endswith(".nc"):
        results = [None] * n
        for index, r in Spool.read(spool_path):
            if 0 <= index < n:
                results[index] = r
        save(gather([r if r is not None else absent for r in results], members, deck, partial, networks,
                    reference_date), path)
        return metas
    lay = _Layout(metas)
    import dask.array as da
    import netCDF4
    import xarray as xr

    def big(name, shape):
        return da.zeros(shape, dtype=np.float32, chunks=shape)
    variables, coords, attrs, reference = _dataset(lay, metas, members, deck, big, partial, networks,
                                                   reference_date)
    ds = xr.Dataset(variables, coords=coords, attrs=attrs)
    _encode_times(ds, reference)
    ds = _for_file(ds)
    with replaced_atomically(path, suffix=os.path.splitext(path)[1]) as tmp:
        ds.to_netcdf(tmp, engine="netcdf4", compute=False)
        del ds
        with netCDF4.Dataset(tmp, "a") as nc:
            names = ["final_" + q for q in FINAL] + list(lay.quantities if lay.series else [])
            for name in names:
                nc[name].set_auto_mask(False)
            block = []

            def flush():
                block.sort(key=lambda x: x[0])
                start = 0
                while start < len(block):
                    end = start + 1
                    while end < len(block) and block[end][0] == block[end - 1][0] + 1:
                        end += 1
                    run = block[start:end]
                    first = run[0][0]
                    for q in FINAL:
                        nc["final_" + q][first:first + len(run)] = np.stack([lay.final_row(q, r) for _, r in run])
                    if lay.series:
                        for q in lay.quantities:
                            nc[q][first:first + len(run)] = np.stack([lay.series_block(q, r, i) for i, r in run])
                    start = end
                block.clear()
            seen = set()
            for index, r in Spool.read(spool_path):
                if 0 <= index < n and index not in seen:
                    seen.add(index)
                    block.append((index, r))
                    if len(block) >= 256:
                        flush()
            flush()
            nan_final = {q: np.full(lay.nc if QUANTITIES[q][0] else lay.nj, np.nan, np.float32) for q in FINAL}
            for i in missing:
                for q in FINAL:
                    nc["final_" + q][i] = nan_final[q]
                if lay.series:
                    for q in lay.quantities:
                        nc[q][i] = np.full((len(lay.times), lay.width(q)), np.nan, np.float32)
    return metas


def _check_layout(ds, path):
    """Refuses a result file of an earlier layout (recorded_junction,
    times in seconds), which this version does not resume."""
    old = {"recorded_junction", "recorded_channel", "junction", "channel"} & set(ds.dims)
    if old or ds.attrs.get("layout") != LAYOUT:
        raise ResumeError(f"{path}: is an ensemble result of an earlier layout ("
                          + (f"dimension {sorted(old)[0]}" if old else f"no layout \"{LAYOUT}\"")
                          + "), which --resume cannot continue: run the ensemble again into a new result file")


def held_members(path, members, deck):
    """The results a result file holds for these members ((index, result)
    pairs), those with status 130 left out (they run again). Raises
    ResumeError when the file does not hold these members, or is of an
    earlier layout."""
    import xarray as xr
    try:
        ds = xr.open_dataset(path)
    except (OSError, ValueError) as e:
        raise ResumeError(f"{path}: cannot be read as an ensemble result ({e})") from None
    with ds:
        if "status" not in ds or "member" not in ds.dims:
            raise ResumeError(f"{path}: is not an ensemble result (no member status)")
        _check_layout(ds, path)
        if ds.sizes["member"] != len(members):
            raise ResumeError(f"{path}: holds {ds.sizes['member']} members, the ensemble has {len(members)}")
        names = sorted({k for m in members for k in m.params})
        held = [p for p in str(ds.attrs.get("parameters", "")).split() if p]
        if held != names:
            raise ResumeError(f"{path}: its members vary {' '.join(held) or 'no parameter'}, the ensemble's "
                              f"{' '.join(names) or 'no parameter'}")
        decks = np.asarray(ds["deck"].values).astype(str)
        columns = {k: np.asarray(ds[coordinate_name(k)].values, np.float64) for k in names}
        for i, m in enumerate(members):
            want = os.path.basename(m.deck or deck or "")
            values = [float(columns[k][i]) for k in names]
            if decks[i] != want or not all(np.isclose(v, m.params.get(k, np.nan), equal_nan=True, rtol=0, atol=0)
                                           for k, v in zip(names, values)):
                raise ResumeError(f"{path}: member {i} is not the ensemble's member {i} (its deck or parameters differ)")
        status = ds["status"].values
        keep = [i for i in range(len(members)) if int(status[i]) != NOT_RUN_STATUS]
        quantities = [q for q in QUANTITIES if q in ds]
        reached = model_seconds(ds, "time_reached")
        times = model_seconds(ds) if "time" in ds.variables else None
        cycle = ds["cycle"].values if "cycle" in ds.variables else None
        for i in keep:
            r = {"status": int(status[i]), "message": str(ds["message"].values[i]),
                 "cycle": int(ds["cycle_reached"].values[i]), "time": float(np.float32(reached[i]))}
            if "run_seconds" in ds:
                r["seconds"] = float(ds["run_seconds"].values[i])
            head = ds["final_head"].values[i]
            if np.isfinite(head).any():
                nj = int(np.isfinite(head).sum())
                nc = int(np.isfinite(ds["final_velocity"].values[i]).sum())
                r["final"] = {q: np.array(ds["final_" + q].values[i][:nc if QUANTITIES[q][0] else nj], np.float32)
                              for q in FINAL}
            if quantities:
                first = ds[quantities[0]].values[i]
                if cycle.ndim == 2:
                    rows = np.flatnonzero(cycle[i] >= 0)
                    cycles = cycle[i][rows]
                else:
                    rows = np.flatnonzero(np.isfinite(first).any(axis=1))
                    cycles = cycle[rows]
                if len(rows):
                    s = {"cycle": np.asarray(cycles, np.int32), "time": np.asarray(times[rows], np.float32)}
                    for on_channels, dim, numbers in ((False, NODE, "junction"), (True, EDGE, "channel")):
                        qs = [q for q in quantities if QUANTITIES[q][0] == on_channels]
                        if qs:
                            cols = np.flatnonzero(np.isfinite(ds[qs[0]].values[i][rows]).any(axis=0))
                        else:
                            cols = np.arange(0)
                        s[numbers] = np.asarray(ds[numbers].values[cols], np.int32)
                        for q in qs:
                            s[q] = np.array(ds[q].values[i][np.ix_(rows, cols)], np.float32)
                    r["series"] = s
            yield i, r


# -- writing files ----------------------------------------------------------------

def _temporary_beside(path):
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".rivnet-", suffix=os.path.splitext(path)[1], dir=folder)
    os.close(fd)
    return tmp


def check_output(path):
    """Raises OSError (naming the path and the cause) unless a result file
    can be written at `path`: its folder exists and takes a new file, and
    the path is not a folder or a device."""
    path = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise OSError(2, "its folder does not exist" if not os.path.exists(folder) else "its folder is not a folder",
                      path)
    if os.path.isdir(path):
        raise OSError(21, "it is a folder", path)
    if os.path.exists(path) and not os.path.isfile(path):
        raise OSError(22, "it is not a regular file", path)
    try:
        os.unlink(_temporary_beside(path))
    except OSError as e:
        raise OSError(e.errno, f"its folder does not take a new file ({e.strerror})", path) from None


def save(ds, path):
    """Writes the dataset to `path`: netCDF (.nc) or numpy (.npz), by way of
    an exclusive temporary file beside it (mode as the umask allows), renamed
    into place when complete: a failed write leaves no half file, and a link
    at `path` is replaced, never followed."""
    path = os.fspath(path)
    with replaced_atomically(path, suffix=os.path.splitext(path)[1]) as tmp:
        if path.endswith(".nc"):
            _for_file(ds).to_netcdf(tmp, engine="netcdf4")
        else:
            if have_xarray() and not isinstance(ds, dict):
                arrays = {k: ds[k].values for k in ds.variables}
                attrs = {k: {a: str(v) for a, v in ds[k].attrs.items()} for k in ds.variables}
                attrs["global"] = {a: str(v) for a, v in ds.attrs.items()}
            else:
                arrays = {k: v for k, v in ds.items() if k != "attrs"}
                attrs = {k: {a: str(v) for a, v in d.items()} for k, d in ds["attrs"].items()}
            arrays = {k: (v.astype(str) if v.dtype == object else v) for k, v in arrays.items()}
            with open(tmp, "wb") as f:
                np.savez(f, __attrs__=np.array(json.dumps(attrs)), **arrays)
