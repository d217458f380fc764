"""The hydraulic summary file ("SUMRY2.OUT", binary or text) as numpy arrays.

    s = rivnet.read_summary("SUMRY2.OUT")
    s.VOL[b, j - 1]        # volume of segment j at the start of block b, m3
    s.QAVG[b, n - 1]       # flow of channel n averaged over block b, m3/s
    s.header["NODYN"]

The file is read by the same reader as tools/rivnet_summary.py (shipped in
this package as rivnet._summary_file); a file that does not follow the
layout raises FormatError naming the place. Reals are float32, as written.
"""

from dataclasses import dataclass, field

import numpy as np

from ._summary_file import FormatError, parse_summary
from ._summary_file import read_summary as _read_summary_file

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


def _f32(values, shape=None):
    a = np.asarray(values, dtype=np.float32)
    return a.reshape(shape) if shape is not None else a


def read_summary(path):
    """Reads the summary file at `path` (either form) into numpy arrays."""
    s = _read_summary_file(str(path))   # regular files only, checked against the header
    h = s.header
    nj, nc, nb = h.NJ, h.NC, len(s.blocks)
    head = {k: getattr(h, k) for k in ("NJ", "NC", "DELT", "ISUMB", "LSTCYC", "SUMRY", "NODYN", "TZERO")}
    out = SummaryArrays(
        binary=s.binary, header=head,
        CLEN=_f32([c.CLEN for c in h.channels]), WIDTH=_f32([c.WIDTH for c in h.channels]),
        ROUGH=_f32([c.ROUGH for c in h.channels]),
        JEND=np.array([[c.JEND1, c.JEND2] for c in h.channels], dtype=np.int32).reshape(nc, 2),
        SURF=_f32([j.SURF for j in h.junctions]),
        JCHAN=np.array([j.JCHAN for j in h.junctions], dtype=np.int32).reshape(nj, 10),
        JCF=np.array([c.JCF for c in h.constant_flows], dtype=np.int32),
        QCF=_f32([c.QCF for c in h.constant_flows]),
        variable_flows=[{"JVF": v.JVF, "ITVF": np.array(v.ITVF, dtype=np.int32), "QVF": _f32(v.QVF)}
                        for v in h.variable_flows])
    out.cycle = np.array([b.cycle for b in s.blocks], dtype=np.int32)
    for name in ("VOL", "QJAVG", "SEGFLO", "SEGDEP", "SEGVEL"):
        setattr(out, name, _f32([[getattr(seg, name) for seg in b.segments] for b in s.blocks], (nb, nj)))
    out.QAVG = _f32([b.QAVG for b in s.blocks], (nb, nc))
    return out
