"""One simulation of one deck, as the Python package offers it."""

import os
from dataclasses import dataclass, field

from . import _rivnet
from .errors import error_for
from .parameters import apply_parameters, deck_values
from .series import computed_arrays, series_arrays, to_dataset

__all__ = ["Simulation", "Recording", "Result", "Balance", "RunStatus", "message_file"]

MAX_CAPACITY = 99999

RunStatus = _rivnet.RunStatus


def message_file():
    """The message file shipped with the package ("" when it is missing)."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "RIVMES.DAT")
    return path if os.path.isfile(path) else ""


@dataclass(frozen=True)
class Result:
    """How a run ended so far: status, exit_code (the command line's exit
    status), message (the stop message, "" otherwise) and the last cycle."""
    status: RunStatus
    exit_code: int
    message: str
    cycle: int


@dataclass(frozen=True)
class Balance:
    """The continuity balance from the start of the run to its last cycle
    computed, as NAME.BAL gives it. Volumes in m3 (double precision);
    inflows and exchanges are positive into the network, withdrawals are
    positive volumes out. `boundaries` maps each seaward-boundary junction
    to the net volume that came in through it; `worst` lists (junction,
    imbalance) for the (up to) five largest imbalances, largest first;
    `list_ends` lists (channel, junction, volume) for every channel end whose
    junction's card does not list the channel (or lists it twice): the
    volume its flow there put into the network (negative: took out).
    `started` is False when no cycle was computed."""
    started: bool
    first_cycle: int
    last_cycle: int
    seconds: float
    initial_storage: float
    final_storage: float
    constant_inflow: float
    constant_withdrawal: float
    variable_inflow: float
    variable_withdrawal: float
    boundaries: dict = field(default_factory=dict)
    net_inflow: float = 0.0
    volume_moved: float = 0.0
    error: float = 0.0
    error_percent: float = 0.0
    worst: list = field(default_factory=list)
    list_ends: list = field(default_factory=list)

    @property
    def storage_gain(self):
        return self.final_storage - self.initial_storage


def _path(p):
    return os.path.abspath(os.fspath(p)) if p is not None else ""


class Recording:
    """Series collected while a simulation runs (Simulation.record)."""

    def __init__(self, sim, recorder, deck_path):
        self._sim, self._rec, self._deck = sim, recorder, deck_path
        self._reference_date = getattr(sim, "reference_date", None) or sim._reference_date or None
        self._names = sim.network_names()

    @property
    def active(self):
        return self._rec.active

    def stop(self):
        """Stops collecting (the samples so far are kept)."""
        self._sim._stop_recorder(self._rec)

    def arrays(self):
        """The samples as a dict of numpy arrays: cycle, time (s), junction,
        channel (deck numbers) and one (time, point) array per quantity;
        with quality, one (time, junction) array per constituent and
        quality_cycle, the cycle of the quality state each record's
        concentrations come from (NaN before the quality run starts)."""
        d = series_arrays(self._rec)
        d.update(computed_arrays(self._rec)[0])
        return d

    def dataset(self):
        """The samples as an xarray.Dataset in the layout of the command
        line's NetCDF file (docs/outputs.md): head on (time, node), the
        channels' quantities on (time, edge), time as dates from the
        simulation's reference_date with the cycle beside it, the deck's
        junction and channel numbers as coordinates (and indexes:
        .sel(junction=25)), and a model description's junction and channel
        IDs and names (node_id, node_name, edge_id, edge_name); with
        quality, each constituent on (time, node) with its CF attributes and
        quality_cycle, as the command line's file has them. Times are
        dates from the simulation's reference_date, else the model's [run]
        reference_date, else 2000-01-01 00:00. A dict of numpy arrays with
        an "attrs" entry when xarray is not installed."""
        arrays = series_arrays(self._rec)
        quality, attrs = computed_arrays(self._rec)
        arrays.update(quality)
        return to_dataset(arrays, {"deck": self._deck, "every": self._rec.every},
                          reference_date=self._reference_date, names=self._names, computed=attrs)

    def __len__(self):
        return len(self._rec)


class Simulation(_rivnet._Simulation):
    """One run of a deck.

        sim = rivnet.Simulation("ESTUARY.DAT", workdir="run1")
        rec = sim.record(every=40, junctions=[1, 25])
        sim.run()
        rec.dataset()          # xarray.Dataset of heads, velocities, flows

    With a workdir every file of the run goes there: the listing, the dump
    and NAME.BAL (unless out_dir says otherwise) and the fixed files
    (SCRATCH.TMP, SUMRY2.OUT, RESTART.OUT), so that a simulation never
    replaces part of the set a command-line run left beside the deck. With
    workdir=None the files go where the command line puts them: the listing,
    the dump and NAME.BAL beside the deck (or in out_dir), the fixed files in
    the current directory. A relative deck
    path is taken from the current directory (and passed on unchanged when
    workdir is None, so that messages name it as the command line does).

    A run that stops raises a RunStopped exception (InputRefused,
    VelocityLimit, OutputFileError, Interrupted) from the constructor,
    step() or run(), carrying the program's message and the file, line and
    columns it names; with check=False nothing is raised and status,
    exit_code and message say what happened.

    The state arrays (heads, velocities, ...) are numpy arrays of their own,
    copies of the values at the cycle they were asked for: nothing the
    simulation does later changes or frees them. Stepping releases the GIL;
    a simulation takes one call at a time (another thread's call while it
    steps raises RuntimeError), and a Recording may be read from any thread
    while it steps. The working folder is the simulation's alone while its
    run goes on: a second simulation in the same folder stops at once (exit
    status 75, the command line's message).

    The command line's other outputs and limits, by keyword:
    max_junctions, max_channels (1 to 99999; None = 200 each), report (a
    run report page, HTML), netcdf (a NetCDF-4 file of the recorded state),
    csv (a folder for heads.csv, velocities.csv, flows.csv), record_every
    (cycles between records; None = the printout schedule), reference_date
    ("YYYY-MM-DD[THH:MM]" of day 1, 00:00), coordinates (a CSV file
    junction,x,y, also used by the report's schematic) and crs ("EPSG:n");
    quality (a QUALITY.toml, docs/quality.md) carries its constituents in
    the same run, as `rivnet --quality` does: the quality files go beside
    the listing, the constituents into netcdf, csv and every record().
    strict=True refuses (InputRefused) what the set-up otherwise runs with a
    warning, as `rivnet --strict` does. The set-up's warnings (also written
    on standard error) are in `warnings`.
    Every run that reaches its cycles writes NAME.BAL beside the listing;
    balance() gives the same account. write_files=False writes none of the
    run's own files (the listing, the dump, SCRATCH.TMP, SUMRY2.OUT,
    NAME.BAL, RESTART.OUT) and spends nothing on formatting them: the state,
    balance(), the recordings and the data outputs are bit for bit those of
    a run that writes them (what an ensemble's members do by default); it
    cannot carry a quality run (ValueError), which needs them.
    """

    def __init__(self, deck, workdir=None, quiet=True, *, out_dir=None, restart_from=None,
                 write_restart=True, check=True, text=None, max_junctions=None, max_channels=None,
                 report=None, netcdf=None, csv=None, record_every=None, reference_date=None,
                 coordinates=None, crs=None, strict=False, quality=None, write_files=True):
        limits = []
        for name, n in (("max_junctions", max_junctions), ("max_channels", max_channels)):
            if n is None:
                limits.append(0)
                continue
            if isinstance(n, bool) or int(n) != n or not 1 <= int(n) <= MAX_CAPACITY:
                raise ValueError(f"{name} is {n!r}; it must be 1 to {MAX_CAPACITY} (None = 200)")
            limits.append(int(n))
        if record_every is not None and (isinstance(record_every, bool) or int(record_every) != record_every
                                         or int(record_every) < 1):
            raise ValueError(f"record_every is {record_every!r}; it must be a whole number of cycles, 1 or more")
        outputs = {"netcdf": _path(netcdf), "csv": _path(csv), "coordinates": _path(coordinates),
                   "record_every": int(record_every or 0), "reference_date": reference_date or "",
                   "crs": crs or "", "quality": _path(quality)}
        deck = os.fspath(deck)
        if text is None and workdir is not None:
            deck = os.path.abspath(deck)   # relative to the current directory, not to workdir
        work = os.path.abspath(os.fspath(workdir)) if workdir is not None else "."
        out = (os.path.abspath(os.fspath(out_dir)) if out_dir is not None
               else work if workdir is not None else "")
        restart = os.path.abspath(os.fspath(restart_from)) if restart_from is not None else ""
        if isinstance(text, str):
            text = text.encode("latin-1")   # the deck's bytes, as a file holds them
        super().__init__(deck, work, out, restart, "" if quiet else message_file(), bool(quiet),
                         bool(write_restart), text, limits[0], limits[1], _path(report), outputs,
                         bool(strict), bool(write_files))
        self.check = check
        self.reference_date = reference_date   # of day 1, 00:00 for the datasets' times (None = 2000-01-01)
        self._deck_values = deck_values(self)   # what relative parameters are relative to
        self._raise_if_stopped()

    @classmethod
    def from_text(cls, text, name="DECK.DAT", workdir=None, **kw):
        """A simulation of a deck held in a string; `name` is its file name
        (the listing and the dump take its stem, in out_dir or workdir)."""
        return cls(name, workdir, text=text, **kw)

    # -- running ------------------------------------------------------------

    def step(self, n=1):
        """Computes up to n cycles (all that remain when n < 0); passing the
        last cycle ends the run (end line, restart deck, files closed)."""
        self._step(int(n))
        self._raise_if_stopped()
        return self.result

    def run(self):
        """Computes every remaining cycle."""
        return self.step(-1)

    def interrupt(self, signal=2):
        """Asks the run to stop at the end of the current cycle, as after
        SIGINT (2) or SIGTERM (15). Callable from another thread."""
        self._interrupt(signal)

    @property
    def result(self):
        return Result(self.status, self.exit_code, self.message, self.cycle)

    @property
    def done(self):
        return self.status != RunStatus.Running

    def _raise_if_stopped(self):
        if self.check and self.status == RunStatus.Stopped:
            raise error_for(self.message, self.exit_code, self.cycle)

    # -- parameters and recording ------------------------------------------

    def set_parameters(self, params=None, **kw):
        """Sets named parameters (see rivnet.parameters): roughness,
        roughness_scale, roughness.N, constant_flow.I, amplitude.B.K,
        phase.B.K, mean.B."""
        merged = dict(params or {})
        merged.update(kw)
        apply_parameters(self, merged)

    def record(self, every=1, junctions=None, channels=None,
               quantities=("head", "velocity", "flow")):
        """Starts collecting series: after every cycle whose number is a
        multiple of `every` (and now, when the current cycle is one), the
        chosen quantities of the chosen junctions and channels (deck
        numbers; all when None). Returns a Recording."""
        rec = self._add_recorder(int(every), None if junctions is None else [int(j) for j in junctions],
                                 None if channels is None else [int(c) for c in channels],
                                 list(quantities))
        return Recording(self, rec, self.deck_path)

    def balance(self):
        """The continuity balance so far (a Balance): storage, inflows,
        withdrawals, the exchange through each seaward boundary, the
        continuity error, the junctions with the largest imbalance."""
        return Balance(**self._balance())

    def network_names(self):
        """A model description's junction and channel IDs and names, as
        lists (junction J at J - 1): junction_id, junction_name, channel_id,
        channel_name; all empty for a card deck."""
        return {k: list(v) for k, v in self._network_names.items()}

    @property
    def named(self):
        """Whether the model gives its junctions and channels IDs (a model
        description; False for a card deck)."""
        n = self._network_names
        return bool(n["junction_id"] or n["channel_id"])

    @property
    def junction_ids(self):
        """The junctions' IDs: a model description's, or the deck's numbers
        as text ("1", "2", ...)."""
        ids = self._network_names["junction_id"]
        return list(ids) if ids else [str(j) for j in range(1, self.junctions + 1)]

    @property
    def channel_ids(self):
        """The channels' IDs: a model description's, or the deck's numbers
        as text."""
        ids = self._network_names["channel_id"]
        return list(ids) if ids else [str(n) for n in range(1, self.channels + 1)]

    @property
    def junction_names(self):
        """The junctions' names of a model description ("" where it gives
        none, and for every junction of a card deck)."""
        names = self._network_names["junction_name"]
        return list(names) if names else [""] * self.junctions

    @property
    def channel_names(self):
        """The channels' names of a model description ("" where none)."""
        names = self._network_names["channel_name"]
        return list(names) if names else [""] * self.channels

    def final_state(self):
        """Copies of the state arrays, keyed by quantity name."""
        return {"head": self.heads.copy(), "volume": self.volumes.copy(),
                "velocity": self.velocities.copy(), "flow": self.flows.copy(),
                "area": self.areas.copy(), "depth": self.depths.copy()}

    def __repr__(self):
        return (f"<rivnet.Simulation {os.path.basename(self.deck_path)!r} cycle {self.cycle}"
                f"/{self.last_cycle} {self.status.name.lower()}>")
