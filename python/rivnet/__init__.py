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

from ._rivnet import Snapshot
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
__version__ = "4.0"
