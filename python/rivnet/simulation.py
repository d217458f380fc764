"""One simulation of one deck, as the Python package offers it."""

import os
from dataclasses import dataclass

from . import _rivnet
from .errors import error_for
from .parameters import apply_parameters
from .series import series_arrays, to_dataset

__all__ = ["Simulation", "Recording", "Result", "RunStatus", "message_file"]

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


class Recording:
    """Series collected while a simulation runs (Simulation.record)."""

    def __init__(self, sim, recorder, deck_path):
        self._sim, self._rec, self._deck = sim, recorder, deck_path

    @property
    def active(self):
        return self._rec.active

    def stop(self):
        """Stops collecting (the samples so far are kept)."""
        self._sim._stop_recorder(self._rec)

    def arrays(self):
        """The samples as a dict of numpy arrays: cycle, time (s), junction,
        channel (deck numbers) and one (time, point) array per quantity."""
        return series_arrays(self._rec)

    def dataset(self):
        """The samples as an xarray.Dataset (a dict of numpy arrays with an
        "attrs" entry when xarray is not installed)."""
        return to_dataset(self.arrays(), {"deck": self._deck, "every": self._rec.every})

    def __len__(self):
        return len(self._rec.cycles)


class Simulation(_rivnet._Simulation):
    """One run of a deck.

        sim = rivnet.Simulation("ESTUARY.DAT", workdir="run1")
        rec = sim.record(every=40, junctions=[1, 25])
        sim.run()
        rec.dataset()          # xarray.Dataset of heads, velocities, flows

    The listing and the dump are written beside the deck (or in out_dir),
    the fixed files (SCRATCH.TMP, SUMRY2.OUT, RESTART.OUT) in workdir (the
    current directory when None, as the command line does). A relative deck
    path is taken from the current directory (and passed on unchanged when
    workdir is None, so that messages name it as the command line does).

    A run that stops raises a RunStopped exception (InputRefused,
    VelocityLimit, OutputFileError, Interrupted) from the constructor,
    step() or run(), carrying the program's message and the file, line and
    columns it names; with check=False nothing is raised and status,
    exit_code and message say what happened.

    The state arrays (heads, velocities, ...) are read-only numpy views that
    follow the simulation: copy them to keep the values of one cycle.
    Stepping releases the GIL.
    """

    def __init__(self, deck, workdir=None, quiet=True, *, out_dir=None, restart_from=None,
                 write_restart=True, check=True, text=None):
        deck = os.fspath(deck)
        if text is None and workdir is not None:
            deck = os.path.abspath(deck)   # relative to the current directory, not to workdir
        work = os.path.abspath(os.fspath(workdir)) if workdir is not None else "."
        out = os.path.abspath(os.fspath(out_dir)) if out_dir is not None else ""
        restart = os.path.abspath(os.fspath(restart_from)) if restart_from is not None else ""
        if isinstance(text, str):
            text = text.encode("latin-1")   # the deck's bytes, as a file holds them
        super().__init__(deck, work, out, restart, "" if quiet else message_file(), bool(quiet),
                         bool(write_restart), text)
        self.check = check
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

    def final_state(self):
        """Copies of the state arrays, keyed by quantity name."""
        return {"head": self.heads.copy(), "volume": self.volumes.copy(),
                "velocity": self.velocities.copy(), "flow": self.flows.copy(),
                "area": self.areas.copy(), "depth": self.depths.copy()}

    def __repr__(self):
        return (f"<rivnet.Simulation {os.path.basename(self.deck_path)!r} cycle {self.cycle}"
                f"/{self.last_cycle} {self.status.name.lower()}>")
