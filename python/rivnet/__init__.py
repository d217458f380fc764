"""RIVNET from Python: one-dimensional unsteady flow in a network of
channels and junctions.

    import rivnet
    sim = rivnet.Simulation("ESTUARY.DAT", workdir="run1")
    rec = sim.record(every=40, junctions=[1, 10, 25])
    sim.run()
    sim.heads, sim.velocities      # final state (numpy, read-only copies)
    rec.dataset()                  # xarray.Dataset of the series

    rivnet.read_summary("run1/SUMRY2.OUT")   # the summary file as arrays

rivnet.ensemble runs many members on a dask.distributed cluster;
rivnet.calibrate fits parameters to observations through it;
rivnet.analysis (tidal analysis), rivnet.skill (the model against
observations) and rivnet.geo (GeoJSON maps) work on the results;
rivnet.quality reads a quality run's concentrations (xarray, numpy) and
runs a water-quality scenario on a run's summary file;
`python3 -m rivnet DECK` runs a deck as the command line does.
"""

import sys

try:
    import numpy  # noqa: F401  (the state and the series are numpy arrays)
    from ._rivnet import Snapshot, __version__
except ImportError as _e:
    try:
        from ._built_for import PYTHON as _PYTHON
    except ImportError:
        _PYTHON = "/usr/bin/python3"
    _why = (f"rivnet: the rivnet package cannot be loaded here ({_e}; this is {sys.executable}); "
            f"run it with {_PYTHON}, the interpreter it was built for, and its packages")
    if sys.argv and sys.argv[0] == "-m":   # python3 -m rivnet...: the line alone, no traceback
        print(_why, file=sys.stderr)
        raise SystemExit(1)
    raise ImportError(_why) from None
from .errors import (InputRefused, Interrupted, OutputFileError, RunStopped, VelocityLimit,
                     parse_stop_message)
from .parameters import apply_parameters
from .simulation import Balance, Recording, Result, RunStatus, Simulation, message_file
from .summary import FormatError, SummaryArrays, read_summary
from .calibration import Calibration, CalibrationError, calibrate
from . import quality

__all__ = ["Simulation", "Recording", "Result", "Balance", "RunStatus", "Snapshot", "RunStopped",
           "InputRefused", "VelocityLimit", "OutputFileError", "Interrupted",
           "parse_stop_message", "apply_parameters", "read_summary", "SummaryArrays",
           "FormatError", "message_file", "calibrate", "Calibration", "CalibrationError"]
