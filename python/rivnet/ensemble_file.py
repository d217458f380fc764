"""The result of an ensemble: the members' results gathered into one dataset
(in memory, or into a netCDF file member by member from the spool the
ensemble writes as results arrive), and the members a result file holds
(to resume an ensemble that was interrupted).

The spool ("RESULT.nc.members" beside the result file while the ensemble
runs) holds one record per member as it arrives: a little-endian 8-byte
length, a JSON header (index, status, message, cycle, time, seconds and the
name, type and shape of each array), then the arrays' bytes. A record cut
short (the command killed while writing it) is ignored.
"""

import json
import os
import struct
import tempfile

import numpy as np

from .series import ATTRS, QUANTITIES, have_xarray

__all__ = ["FINAL", "NOT_RUN_STATUS", "gather", "save", "check_output", "Spool", "write_result",
           "held_members", "ResumeError"]

FINAL = ("head", "volume", "velocity", "flow", "area", "depth")

# Status of a member that did not run to its end because the ensemble ended
# first (Ctrl-C, the scheduler lost, no workers): --resume runs it again.
NOT_RUN_STATUS = 130

STATUS_NOTE = ("exit status of the member's run (0 completed, 2 input refused, 3 velocity limit or dry "
               "channel, 4 file error, 70 the run failed on its worker, 124 time limit reached, 137 its "
               "worker was lost each time it ran it, 130 not completed: the ensemble ended before it)")


class ResumeError(ValueError):
    """A result file that cannot be resumed with these members."""


# -- the layout of the gathered result ---------------------------------------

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
    (NaN where a member has none). The cycle of each time is a coordinate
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


def _dataset(lay, metas, members, deck, big, partial=None):
    """The gathered dataset: `big(name, shape)` gives each (member, ...)
    array of values (filled in memory, or placeholders to be filled in the
    file)."""
    n = lay.n
    variables = {
        "status": (("member",), np.array([m["status"] for m in metas], np.int32), {"long_name": STATUS_NOTE}),
        "message": (("member",), np.array([m["message"] for m in metas], dtype=object), {"long_name": "stop message"}),
        "cycle": (("member",), np.array([m["cycle"] for m in metas], np.int32), {"long_name": "last cycle computed"}),
        "time_reached": (("member",), np.array([m["time"] for m in metas], np.float32),
                         {"units": "s", "long_name": "model time at the last cycle"}),
        "run_seconds": (("member",), np.array([m["seconds"] for m in metas], np.float32),
                        {"units": "s", "long_name": "wall time of the member's run on its worker"}),
    }
    for q in FINAL:
        on_channels, attrs = QUANTITIES[q]
        variables["final_" + q] = (("member", "channel" if on_channels else "junction"),
                                   big("final_" + q, (n, lay.nc if on_channels else lay.nj)), dict(attrs))
    coords = {"member": ("member", np.arange(n, dtype=np.int32), {"long_name": "member number"}),
              "junction": ("junction", np.arange(1, lay.nj + 1, dtype=np.int32), dict(ATTRS["junction"])),
              "channel": ("channel", np.arange(1, lay.nc + 1, dtype=np.int32), dict(ATTRS["channel"]))}
    if lay.series:
        coords["time"] = ("time", lay.times, dict(ATTRS["time"]))
        if lay.agree:
            coords["series_cycle"] = ("time", np.array([lay.cycle_at[float(t)] for t in lay.times], np.int32),
                                      dict(ATTRS["cycle"]))
        else:
            variables["series_cycle"] = (("member", "time"), lay.series_cycle_rows(),
                                         dict(ATTRS["cycle"], comment="the members' time steps differ: the cycle "
                                              "of each member at each time, -1 where it has no sample"))
        coords["recorded_junction"] = ("recorded_junction", lay.junctions, dict(ATTRS["junction"]))
        coords["recorded_channel"] = ("recorded_channel", lay.channels, dict(ATTRS["channel"]))
        for q in lay.quantities:
            on_channels, attrs = QUANTITIES[q]
            variables[q] = (("member", "time", "recorded_channel" if on_channels else "recorded_junction"),
                            big(q, (n, len(lay.times), lay.width(q))), dict(attrs))
    names = sorted({k for m in members for k in m.params})
    for name in names:
        coords[name] = ("member", np.array([m.params.get(name, np.nan) for m in members], dtype=np.float64),
                        {"long_name": f"parameter {name}"})
    decks = [os.path.basename(m.deck or deck or "") for m in members]
    coords["deck"] = ("member", np.array(decks, dtype=object), {"long_name": "deck of the member"})
    status = variables["status"][1]
    attrs = {"Conventions": "CF-1.8", "source": "RIVNET ensemble", "members": n,
             "completed": int(np.sum(status == 0)), "parameters": " ".join(names)}
    if partial:
        attrs["partial"] = partial
    return variables, coords, attrs


def gather(results, members, deck=None, partial=None):
    """The members' results (from run_member, in member order) as one
    xarray.Dataset (a dict of numpy arrays and attributes without xarray).
    `partial`, when given, says why some members did not run (an attribute
    of the dataset)."""
    metas = [_meta(r) for r in results]
    lay = _Layout(metas)

    def big(name, shape):
        if name.startswith("final_"):
            return np.stack([lay.final_row(name[6:], r) for r in results]) if results else np.zeros(shape, np.float32)
        return np.stack([lay.series_block(name, r, m) for m, r in enumerate(results)])
    variables, coords, attrs = _dataset(lay, metas, members, deck, big, partial)
    if not have_xarray():
        out = {k: v[1] for k, v in variables.items()}
        out.update({k: v[1] for k, v in coords.items()})
        out["attrs"] = {k: v[2] for k, v in list(variables.items()) + list(coords.items())}
        out["attrs"]["global"] = attrs
        return out
    import xarray as xr
    return xr.Dataset(variables, coords=coords, attrs=attrs)


# -- the spool ------------------------------------------------------------------

class Spool:
    """Appends each member's result to a file as it arrives, and reads them
    back in the order written."""

    def __init__(self, path):
        self.path = path
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0), 0o600)
        self.file = os.fdopen(fd, "wb")
        self.count = 0

    def add(self, index, r):
        arrays, header = [], {k: r[k] for k in ("status", "message", "cycle", "time") if k in r}
        header["time"] = float(header.get("time", float("nan")))
        header["index"] = int(index)
        header["seconds"] = float(r.get("seconds", 0.0))
        for group in ("final", "series"):
            for k, v in (r.get(group) or {}).items():
                a = np.ascontiguousarray(v)
                arrays.append((f"{group}.{k}", a))
        header["arrays"] = [[k, a.dtype.str, list(a.shape)] for k, a in arrays]
        text = json.dumps(header).encode()
        self.file.write(struct.pack("<Q", len(text)) + text + b"".join(a.tobytes() for _, a in arrays))
        self.count += 1

    def flush(self):
        self.file.flush()

    def close(self):
        self.file.close()

    @staticmethod
    def read(path):
        """(index, result) pairs; stops at a record cut short."""
        try:
            f = open(path, "rb")
        except FileNotFoundError:
            return
        with f:
            while True:
                head = f.read(8)
                if len(head) < 8:
                    return
                size = struct.unpack("<Q", head)[0]
                if size > 1 << 26:
                    return
                text = f.read(size)
                if len(text) < size:
                    return
                try:
                    header = json.loads(text)
                    r = {k: header[k] for k in ("status", "message", "cycle", "time", "seconds")}
                    for name, dtype, shape in header["arrays"]:
                        dt = np.dtype(dtype)
                        if dt.kind not in "iuf":
                            return
                        count = int(np.prod(shape)) if shape else 1
                        raw = f.read(count * dt.itemsize)
                        if len(raw) < count * dt.itemsize:
                            return
                        group, key = name.split(".", 1)
                        r.setdefault(group, {})[key] = np.frombuffer(raw, dt).reshape(shape)
                    index = int(header["index"])
                except (ValueError, KeyError, TypeError):
                    return
                yield index, r


def write_result(path, members, deck, spool_path, reason=None):
    """Writes the result file from the spool, member by member (the client
    never holds more than a block of members): netCDF by way of an exclusive
    temporary file renamed into place. Members the spool does not hold get
    status 130 with `reason` as their message, and the file says it is
    partial. A .npz file is gathered in memory."""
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
        save(gather([r if r is not None else absent for r in results], members, deck, partial), path)
        return metas
    lay = _Layout(metas)
    import dask.array as da
    import netCDF4
    import xarray as xr

    def big(name, shape):
        return da.zeros(shape, dtype=np.float32, chunks=shape)
    variables, coords, attrs = _dataset(lay, metas, members, deck, big, partial)
    ds = xr.Dataset(variables, coords=coords, attrs=attrs)
    tmp = _temporary_beside(path)
    try:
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
        os.chmod(tmp, 0o666 & ~_umask())
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise
    return metas


def held_members(path, members, deck):
    """The results a result file holds for these members ((index, result)
    pairs), those with status 130 left out (they run again). Raises
    ResumeError when the file does not hold these members."""
    import xarray as xr
    try:
        ds = xr.open_dataset(path)
    except (OSError, ValueError) as e:
        raise ResumeError(f"{path}: cannot be read as an ensemble result ({e})") from None
    with ds:
        if "status" not in ds or "member" not in ds.dims:
            raise ResumeError(f"{path}: is not an ensemble result (no member status)")
        if ds.sizes["member"] != len(members):
            raise ResumeError(f"{path}: holds {ds.sizes['member']} members, the ensemble has {len(members)}")
        names = sorted({k for m in members for k in m.params})
        held = [p for p in str(ds.attrs.get("parameters", "")).split() if p]
        if held != names:
            raise ResumeError(f"{path}: its members vary {' '.join(held) or 'no parameter'}, the ensemble's "
                              f"{' '.join(names) or 'no parameter'}")
        decks = np.asarray(ds["deck"].values).astype(str)
        for i, m in enumerate(members):
            want = os.path.basename(m.deck or deck or "")
            values = [float(ds[k].values[i]) for k in names]
            if decks[i] != want or not all(np.isclose(v, m.params.get(k, np.nan), equal_nan=True, rtol=0, atol=0)
                                           for k, v in zip(names, values)):
                raise ResumeError(f"{path}: member {i} is not the ensemble's member {i} (its deck or parameters differ)")
        status = ds["status"].values
        keep = [i for i in range(len(members)) if int(status[i]) != NOT_RUN_STATUS]
        quantities = [q for q in QUANTITIES if q in ds]
        for i in keep:
            r = {"status": int(status[i]), "message": str(ds["message"].values[i]), "cycle": int(ds["cycle"].values[i]),
                 "time": float(ds["time_reached"].values[i])}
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
                if ds["series_cycle"].dims == ("member", "time"):
                    rows = np.flatnonzero(ds["series_cycle"].values[i] >= 0)
                    cycles = ds["series_cycle"].values[i][rows]
                else:
                    rows = np.flatnonzero(np.isfinite(first).any(axis=1))
                    cycles = ds["series_cycle"].values[rows]
                if len(rows):
                    s = {"cycle": np.asarray(cycles, np.int32), "time": np.asarray(ds["time"].values[rows], np.float32)}
                    for on_channels, dim in ((False, "recorded_junction"), (True, "recorded_channel")):
                        qs = [q for q in quantities if QUANTITIES[q][0] == on_channels]
                        if qs:
                            cols = np.flatnonzero(np.isfinite(ds[qs[0]].values[i][rows]).any(axis=0))
                        else:
                            cols = np.arange(0)
                        s["channel" if on_channels else "junction"] = np.asarray(ds[dim].values[cols], np.int32)
                        for q in qs:
                            s[q] = np.array(ds[q].values[i][np.ix_(rows, cols)], np.float32)
                    r["series"] = s
            yield i, r


# -- writing files ----------------------------------------------------------------

def _umask():
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError):
        pass
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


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
    tmp = _temporary_beside(path)
    try:
        if path.endswith(".nc"):
            ds.to_netcdf(tmp, engine="netcdf4")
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
        os.chmod(tmp, 0o666 & ~_umask())
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise
