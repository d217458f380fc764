"""The hydraulic summary file ("SUMRY2.OUT", binary or text) as numpy arrays.

    s = rivnet.read_summary("SUMRY2.OUT")
    s.VOL[b, j - 1]        # volume of segment j at the start of block b, m3
    s.QAVG[b, n - 1]       # flow of channel n averaged over block b, m3/s
    s.header["NODYN"]

The file is read by the program's own reader (tools/summary_reader.h, the
one rivnet-summary uses), through the compiled module; a file that does
not follow the layout raises FormatError (a ValueError) naming the place.
Reals are float32, as written.
"""

from dataclasses import dataclass, field

import numpy as np

from ._rivnet import FormatError, read_summary_file

__all__ = ["SummaryArrays", "FormatError", "read_summary"]


@dataclass
class SummaryArrays:
    binary: bool
    header: dict                 # NJ, NC, DELT, ISUMB, LSTCYC, SUMRY, NODYN, TZERO
    CLEN: np.ndarray             # (NC,) channel length, m
    WIDTH: np.ndarray            # (NC,) width, m
    ROUGH: np.ndarray            # (NC,) Manning's n
    JEND: np.ndarray             # (NC, 2) end junctions
    SURF: np.ndarray             # (NJ,) surface area, m2
    JCHAN: np.ndarray            # (NJ, 10) channels entering, 0 = empty
    JCF: np.ndarray              # (NCF,) junctions of the constant flows
    QCF: np.ndarray              # (NCF,) constant flows, m3/s
    variable_flows: list = field(default_factory=list)   # dicts JVF, ITVF, QVF
    cycle: np.ndarray = None     # (blocks,) cycle at the start of each block
    VOL: np.ndarray = None       # (blocks, NJ) segment volume, m3
    QJAVG: np.ndarray = None     # (blocks, NJ)
    SEGFLO: np.ndarray = None    # (blocks, NJ)
    SEGDEP: np.ndarray = None    # (blocks, NJ) segment depth, m
    SEGVEL: np.ndarray = None    # (blocks, NJ) segment velocity, m/s
    QAVG: np.ndarray = None      # (blocks, NC) channel flow averaged over the block, m3/s


def read_summary(path):
    """Reads the summary file at `path` (either form) into numpy arrays."""
    d = read_summary_file(str(path))   # regular files only, checked against the header
    return SummaryArrays(**d)
