"""Recorded series and final states as xarray datasets (or dicts of numpy
arrays where xarray is not installed), with units and CF attributes."""

import importlib.util

import numpy as np

__all__ = ["QUANTITIES", "ATTRS", "have_xarray", "series_arrays", "to_dataset"]

# Quantity name -> (on channels, attributes). Units are UDUNITS strings.
QUANTITIES = {
    "head": (False, {"units": "m", "long_name": "water-surface head at the junction",
                     "standard_name": "water_surface_height_above_reference_datum"}),
    "volume": (False, {"units": "m3", "long_name": "volume of water held at the junction"}),
    "velocity": (True, {"units": "m s-1", "long_name": "mean velocity in the channel, "
                        "positive from its lower- to its higher-numbered end"}),
    "flow": (True, {"units": "m3 s-1", "long_name": "discharge in the channel, "
                    "positive from its lower- to its higher-numbered end",
                    "standard_name": "water_volume_transport_in_river_channel"}),
    "area": (True, {"units": "m2", "long_name": "cross-sectional area of the channel"}),
    "depth": (True, {"units": "m", "long_name": "hydraulic radius of the channel"}),
}

ATTRS = {
    "time": {"units": "s", "long_name": "model time from day 1 00:00", "axis": "T"},
    "cycle": {"long_name": "hydraulic cycle (time step) number"},
    "junction": {"long_name": "junction number of the deck", "cf_role": "timeseries_id"},
    "channel": {"long_name": "channel number of the deck", "cf_role": "timeseries_id"},
}


def have_xarray():
    """Whether xarray is installed (it is imported only when a dataset is
    made: importing it and pandas costs more than a short run)."""
    return importlib.util.find_spec("xarray") is not None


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


def to_dataset(arrays, attrs=None, force_dict=False):
    """One run's series (from series_arrays) as an xarray.Dataset with
    dimensions time, junction and channel; or, without xarray, the dict of
    arrays with an "attrs" entry holding each variable's attributes."""
    global_attrs = {"Conventions": "CF-1.8", "source": "RIVNET"}
    global_attrs.update(attrs or {})
    if force_dict or not have_xarray():
        out = dict(arrays)
        out["attrs"] = {k: dict(v) for k, v in ATTRS.items()}
        out["attrs"].update({k: dict(QUANTITIES[k][1]) for k in arrays if k in QUANTITIES})
        out["attrs"]["global"] = global_attrs
        return out
    data_vars = {}
    for name, values in arrays.items():
        if name in QUANTITIES:
            on_channels, qattrs = QUANTITIES[name]
            data_vars[name] = (("time", "channel" if on_channels else "junction"), values, dict(qattrs))
    coords = {
        "time": ("time", arrays["time"], dict(ATTRS["time"])),
        "cycle": ("time", arrays["cycle"], dict(ATTRS["cycle"])),
        "junction": ("junction", arrays["junction"], dict(ATTRS["junction"])),
        "channel": ("channel", arrays["channel"], dict(ATTRS["channel"])),
    }
    import xarray as xr
    return xr.Dataset(data_vars, coords=coords, attrs=global_attrs)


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
