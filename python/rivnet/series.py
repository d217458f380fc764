"""Recorded series and final states as xarray datasets (or dicts of numpy
arrays where xarray is not installed), with units and CF attributes."""

import importlib.util
import re

import numpy as np

__all__ = ["QUANTITIES", "ATTRS", "NODE", "EDGE", "have_xarray", "series_arrays", "computed_arrays", "to_dataset", "datetimes",
           "reference_datetime", "cf_reference", "time_encoding", "indexed", "id_coords", "ID_COORDS",
           "model_seconds"]

# The one layout of results (docs/outputs.md, "The one layout of results"):
# the command line's NetCDF file is the schema, and every dataset made here
# takes its dimensions, coordinate names and attributes. Quantity name ->
# (on channels, attributes). Units are UDUNITS strings.
_SENSE = "positive from the channel's lower-numbered to its higher-numbered junction (edge_nodes)"
QUANTITIES = {
    "head": (False, {"standard_name": "water_surface_height_above_reference_datum",
                     "long_name": "water-surface head at the junction", "units": "m"}),
    "volume": (False, {"long_name": "volume of water held at the junction", "units": "m3"}),
    "velocity": (True, {"long_name": "mean velocity in the channel", "units": "m s-1", "positive": _SENSE}),
    "flow": (True, {"standard_name": "water_volume_transport_in_river_channel",
                    "long_name": "flow in the channel", "units": "m3 s-1", "positive": _SENSE}),
    "area": (True, {"long_name": "cross-sectional area of the channel", "units": "m2"}),
    "depth": (True, {"long_name": "hydraulic radius of the channel (area / width)", "units": "m"}),
}

NODE, EDGE = "node", "edge"   # the dimensions of junctions and channels
DEFAULT_REFERENCE = "2000-01-01T00:00"

# Coordinates. "time" is datetime64 from the reference date once decoded;
# TIME_ENCODING is how a file stores it.
ATTRS = {
    "time": {"standard_name": "time", "long_name": "model time (the deck's day 1, 00:00 is the reference date)",
             "axis": "T"},
    "cycle": {"long_name": "cycle number"},
    "junction": {"long_name": "junction number"},
    "channel": {"long_name": "channel number"},
    "node_id": {"long_name": "junction ID (the model's)"},
    "node_name": {"long_name": "junction name"},
    "edge_id": {"long_name": "channel ID (the model's)"},
    "edge_name": {"long_name": "channel name"},
}


def reference_datetime(reference_date=None):
    """The reference date ("YYYY-MM-DD[THH:MM]", None = 2000-01-01 00:00)
    as numpy datetime64[ns]."""
    text = (reference_date or DEFAULT_REFERENCE).strip().replace(" ", "T")
    if not re.fullmatch(r"\d{4}-\d{2}-\d{2}(T\d{2}:\d{2}(:\d{2})?)?", text):
        raise ValueError(f"reference_date \"{reference_date}\" is not a date YYYY-MM-DD or YYYY-MM-DDTHH:MM")
    return np.datetime64(text, "ns")


def cf_reference(reference_date=None):
    """The reference date as the file's attributes write it: "YYYY-MM-DD HH:MM:00"."""
    return str(np.datetime_as_string(reference_datetime(reference_date), unit="m")).replace("T", " ") + ":00"


def time_encoding(reference_date=None):
    return {"units": "seconds since " + cf_reference(reference_date), "calendar": "proleptic_gregorian",
            "dtype": "float64"}


def datetimes(seconds, reference_date=None):
    """Model times (seconds from day 1, 00:00; the model's 32-bit reals) as
    datetime64[ns] from the reference date, to the nanosecond."""
    ns = np.round(np.asarray(seconds, dtype=np.float64) * 1e9).astype(np.int64)
    return reference_datetime(reference_date) + ns.astype("timedelta64[ns]")


def model_seconds(ds, name="time"):
    """A dataset's datetime coordinate (or variable) `name` as model time:
    float64 seconds from day 1, 00:00 (its reference_date attribute; NaN
    where a time is missing)."""
    values = np.asarray(ds[name].values)
    if values.dtype.kind != "M":
        return values.astype(np.float64)
    ref = reference_datetime(str(ds.attrs.get("reference_date", DEFAULT_REFERENCE))[:16])
    ns = (values.astype("datetime64[ns]") - ref).astype("timedelta64[ns]")
    out = ns.astype(np.int64).astype(np.float64) / 1e9
    out[np.isnat(values)] = np.nan
    return out


def indexed(ds, dims=((NODE, "junction"), (EDGE, "channel"))):
    """The dataset with the deck's numbers as indexes along node and edge
    (so that .sel(junction=25) works), where xarray can index a coordinate
    that is not its dimension's name."""
    for dim, name in dims:
        if name in ds.coords and ds[name].dims == (dim,) and hasattr(ds, "set_xindex"):
            ds = ds.set_xindex(name)
    return ds


def have_xarray():
    """Whether xarray is installed (it is imported only when a dataset is
    made: importing it and pandas costs more than a short run)."""
    return importlib.util.find_spec("xarray") is not None


# A quality run's constituents take their own names in a dataset unless the
# layout has that name already (or its prefix): then "quality_" + name, as
# the command line's NetCDF file names them.
_TAKEN = {"time", "cycle", "network", "crs", "quality_cycle", "junction", "channel", "surface_area",
          "base_elevation", "length", "width", "roughness"} | set(QUANTITIES)
_QUALITY_ATTRS = {"cell_methods": "time: point (quality step ending at quality_cycle)",
                  "ancillary_variables": "quality_cycle"}
QUALITY_CYCLE_ATTRS = {"long_name": "cycle of the quality state the record's concentrations come from"}


def constituent_names(names):
    """The dataset's names of a quality run's constituents, in order."""
    taken, out = set(_TAKEN), []
    for name in names:
        if name in taken or name.startswith(("node_", "edge_", "station_")):
            name = "quality_" + name
        taken.add(name)
        out.append(name)
    return out


def computed_arrays(recorder):
    """A quality run's constituents in a recorder's records: a dict of
    (time, node) float32 arrays by the dataset's names with the
    quality_cycle of each record (NaN where the quality run has no value),
    and their attributes; two empty dicts without a quality run."""
    got = recorder.computed() if hasattr(recorder, "computed") else None
    if got is None:
        return {}, {}
    series, from_cycle = got
    names = constituent_names([s[0] for s in series])
    arrays = {name: values for name, (_, _, values) in zip(names, series)}
    attrs = {name: dict(a, **_QUALITY_ATTRS) for name, (_, a, _) in zip(names, series)}
    arrays["quality_cycle"] = np.asarray(from_cycle, dtype=np.float32)
    attrs["quality_cycle"] = dict(QUALITY_CYCLE_ATTRS)
    return arrays, attrs


def series_arrays(recorder):
    """The recorder's samples as plain numpy arrays, keyed by name (one copy,
    taken at once: safe while the simulation steps in another thread)."""
    if hasattr(recorder, "arrays"):
        return dict(recorder.arrays())
    d = {"cycle": np.asarray(recorder.cycles, dtype=np.int32),
         "time": np.asarray(recorder.times, dtype=np.float32),
         "junction": np.asarray(recorder.junctions, dtype=np.int32),
         "channel": np.asarray(recorder.channels, dtype=np.int32)}
    for name, _ in recorder.quantities():
        d[name] = recorder.values(name)
    return d


# The model's IDs and names: coordinate -> (its dimension, the key of
# network_names that holds it, the numbers it goes with).
ID_COORDS = {"node_id": (NODE, "junction_id", "junction"), "node_name": (NODE, "junction_name", "junction"),
             "edge_id": (EDGE, "channel_id", "channel"), "edge_name": (EDGE, "channel_name", "channel")}


def id_coords(names, junctions, channels, prefix=""):
    """The model's IDs and names of the given junctions and channels (deck
    numbers) as coordinates along node and edge, as the command line's file
    gives them: {name: (dim, values, attrs)}; none when the model gives no
    IDs (a card deck). `names` is a simulation's network_names() (lists,
    junction J at J - 1). `prefix` is put before the coordinates' and the
    dimensions' names."""
    out = {}
    if not names or not (names.get("junction_id") or names.get("channel_id")):
        return out
    numbers = {"junction": np.asarray(junctions, np.int64), "channel": np.asarray(channels, np.int64)}
    for coord, (dim, key, what) in ID_COORDS.items():
        table = list(names.get(key) or [])
        values = np.array([table[n - 1] if 1 <= n <= len(table) else "" for n in numbers[what]], dtype=object)
        out[prefix + coord] = (prefix + dim, values, dict(ATTRS[coord]))
    return out


def to_dataset(arrays, attrs=None, force_dict=False, reference_date=None, names=None, computed=None):
    """One run's series (from series_arrays) as an xarray.Dataset in the
    layout of the command line's NetCDF file: dimensions time, node and
    edge; coordinates time (datetime64 from the reference date), cycle,
    junction and channel (the deck's numbers, indexes along node and edge)
    and, when `names` (a simulation's network_names()) holds a model's IDs,
    node_id, node_name, edge_id and edge_name; or, without xarray, the dict
    of arrays with an "attrs" entry holding each variable's attributes
    (times in seconds). `computed` gives the attributes of a quality run's
    constituents among the arrays (on time and node) and of quality_cycle
    (on time)."""
    computed = computed or {}
    global_attrs = {"Conventions": "CF-1.8", "source": "rivnet",
                    "reference_date": cf_reference(reference_date)}
    global_attrs.update(attrs or {})
    if force_dict or not have_xarray():
        out = dict(arrays)
        out["attrs"] = {k: dict(v) for k, v in ATTRS.items()}
        out["attrs"]["time"] = dict(ATTRS["time"], units="s")
        out["attrs"].update({k: dict(QUANTITIES[k][1]) for k in arrays if k in QUANTITIES})
        out["attrs"].update({k: dict(v) for k, v in computed.items()})
        for coord, (_, values, cattrs) in id_coords(names, arrays["junction"], arrays["channel"]).items():
            out[coord] = values
            out["attrs"][coord] = cattrs
        out["attrs"]["global"] = global_attrs
        return out
    # The cycle is a variable along time beside it, as in the file (whose
    # series do not list it among their coordinates).
    data_vars = {"cycle": ("time", np.asarray(arrays["cycle"], np.int32), dict(ATTRS["cycle"]))}
    for name, values in arrays.items():
        if name in QUANTITIES:
            on_channels, qattrs = QUANTITIES[name]
            data_vars[name] = (("time", EDGE if on_channels else NODE), values, dict(qattrs))
        elif name in computed:
            dims = ("time",) if name == "quality_cycle" else ("time", NODE)
            data_vars[name] = (dims, values, dict(computed[name]))
    coords = {
        "time": ("time", datetimes(arrays["time"], reference_date), dict(ATTRS["time"])),
        "junction": (NODE, np.asarray(arrays["junction"], np.int32), dict(ATTRS["junction"])),
        "channel": (EDGE, np.asarray(arrays["channel"], np.int32), dict(ATTRS["channel"])),
    }
    coords.update(id_coords(names, arrays["junction"], arrays["channel"]))
    import xarray as xr
    ds = xr.Dataset(data_vars, coords=coords, attrs=global_attrs)
    ds["time"].encoding.update(time_encoding(reference_date))
    return indexed(ds)


def select_station(ds, variable, station):
    """The series of `variable` at one station: a junction or channel
    number, or an ID or name that a coordinate along the station
    dimension holds."""
    da = ds[variable]
    dims = [d for d in da.dims if d not in ("time", "member")]
    if len(dims) != 1:
        raise ValueError(f"{variable} has dimensions {da.dims}; expected time and one station dimension")
    dim = dims[0]
    candidates = [c for c in ds.coords if ds[c].dims == (dim,)]
    text = str(station)
    for c in candidates:
        vals = np.asarray(ds[c].values)
        if vals.dtype.kind in "iu":
            try:
                hit = np.nonzero(vals == int(text))[0]
            except ValueError:
                continue
        elif vals.dtype.kind in "OUS":
            hit = np.nonzero(np.array([str(v).strip() for v in vals]) == text.strip())[0]
        else:
            continue
        if len(hit):
            return da.isel({dim: int(hit[0])})
    if dim in ("node", "edge") and text.isdigit() and not candidates:
        return da.isel({dim: int(text) - 1})
    raise ValueError(f"no station \"{station}\" along {dim} of {variable}")
