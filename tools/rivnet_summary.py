"""Reader for the RIVNET hydraulic summary file "SUMRY2.OUT" (binary or text).

Standard library only.

    import rivnet_summary
    s = rivnet_summary.read_summary("SUMRY2.OUT")
    s.header.NJ, s.header.channels[0].CLEN
    for b in s.blocks:
        b.cycle, b.segments[0].VOL, b.QAVG[0]

The file is a header (the network, written once) and one block per quality
time step of NODYN hydraulic cycles: the cycle at its start (B1), per
junction VOL, QJAVG, SEGFLO, SEGDEP, SEGVEL at its start (B2), and per
channel QAVG, the flow averaged over the step (B3). A binary file is a run of
records of 4-byte little-endian items framed by their length L (item bytes +
8) before and after; it starts with the length 40 of its first record. A text
file has fixed columns and lines ending in CR LF.

Lists are 0-based: junction J is segments[J - 1], channel N is QAVG[N - 1].
A file that does not follow the layout raises FormatError naming the place:
a text line without its line end or of another length than its record, a
binary record cut short (its declared length is checked against the file
before anything is built for it), a count the rest of the file cannot hold,
a block that does not start where the header's ISUMB and NODYN put it, or
fewer blocks than the header's first summary point (LSTCYC) announces.
Only regular files are read.

Run as a script, it prints a short description of each file named.
"""

import os
import stat
import struct
import sys
from dataclasses import dataclass, field
from typing import List

__all__ = ["Channel", "Junction", "ConstantFlow", "VariableFlow", "Header",
           "Segment", "Block", "Summary", "FormatError", "is_binary",
           "parse_summary", "read_summary"]


class FormatError(ValueError):
    """The file does not follow the summary layout."""


@dataclass
class Channel:
    CLEN: float = 0.0
    WIDTH: float = 0.0
    ROUGH: float = 0.0
    JEND1: int = 0
    JEND2: int = 0


@dataclass
class Junction:
    SURF: float = 0.0
    JCHAN: List[int] = field(default_factory=lambda: [0] * 10)


@dataclass
class ConstantFlow:
    JCF: int = 0
    QCF: float = 0.0


@dataclass
class VariableFlow:
    JVF: int = 0
    NPVF: int = 0
    ITVF: List[int] = field(default_factory=list)
    QVF: List[float] = field(default_factory=list)


@dataclass
class Header:
    NJ: int = 0
    NC: int = 0
    DELT: float = 0.0
    ISUMB: int = 0
    LSTCYC: int = 0
    SUMRY: int = 0
    NODYN: int = 0
    TZERO: float = 0.0
    channels: List[Channel] = field(default_factory=list)
    junctions: List[Junction] = field(default_factory=list)
    constant_flows: List[ConstantFlow] = field(default_factory=list)
    variable_flows: List[VariableFlow] = field(default_factory=list)


@dataclass
class Segment:
    VOL: float = 0.0
    QJAVG: float = 0.0
    SEGFLO: float = 0.0
    SEGDEP: float = 0.0
    SEGVEL: float = 0.0


@dataclass
class Block:
    cycle: int = 0
    segments: List[Segment] = field(default_factory=list)
    QAVG: List[float] = field(default_factory=list)


@dataclass
class Summary:
    binary: bool = False
    header: Header = field(default_factory=Header)
    blocks: List[Block] = field(default_factory=list)


def is_binary(data: bytes) -> bool:
    """True when the bytes begin as a binary summary file does."""
    return data[:4] == b"\x28\x00\x00\x00"


def _check_count(n, what, name):
    if n < 0 or n > 1000000:
        raise FormatError(f"{name}: {what} {n} is not a usable count")


def _shown(text):
    """The bytes of a field as a message shows them: control bytes and bytes
    above 126 as \\xHH, a backslash doubled."""
    out = []
    for ch in text:
        c = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif 32 <= c < 127:
            out.append(ch)
        else:
            out.append(f"\\x{c:02x}")
    return "".join(out)


def _blocks_announced(h):
    """The header's promise: blocks start at ISUMB every NODYN cycles, and
    the first summary point LSTCYC was reached."""
    if h.NODYN <= 0 or h.LSTCYC < h.ISUMB:
        return 0
    return (h.LSTCYC - h.ISUMB) // h.NODYN


def _block_cycle(h, index):
    return h.ISUMB + index * h.NODYN


class _Records:
    def __init__(self, data, name):
        self.data, self.name, self.pos = data, name, 0

    def at_end(self):
        return self.pos >= len(self.data)

    def fail(self, at, msg):
        raise FormatError(f"{self.name}, byte {at}: {msg}")

    def record(self, unit, count, what):
        """Reads one record of `count` groups of items `unit` (struct codes).
        The length it declares is checked against the file before anything
        is built for it."""
        start = self.pos
        if self.pos + 4 > len(self.data):
            self.fail(start, f"{what}: the file ends inside a record")
        (length,) = struct.unpack_from("<i", self.data, self.pos)
        expected = 4 * len(unit) * count + 8
        if length != expected:
            self.fail(start, f"{what}: record length {length} where {expected} was expected")
        if self.pos + length > len(self.data):
            self.fail(start, f"{what}: record runs past the end of the file")
        items = struct.unpack_from("<" + unit * count, self.data, self.pos + 4)
        (closing,) = struct.unpack_from("<i", self.data, self.pos + length - 4)
        if closing != length:
            self.fail(start, f"{what}: the closing record length differs from the opening one")
        self.pos += length
        return items


def _parse_binary(data, name):
    s = Summary(binary=True)
    h = s.header
    rec = _Records(data, name)
    (h.NJ, h.NC, h.DELT, h.ISUMB, h.LSTCYC, h.SUMRY, h.NODYN, h.TZERO) = rec.record("iifiiiif", 1, "H1 (run)")
    _check_count(h.NJ, "the number of junctions", name)
    _check_count(h.NC, "the number of channels", name)
    items = rec.record("fffii", h.NC, "H2 (channels)")
    h.channels = [Channel(*items[5 * i:5 * i + 5]) for i in range(h.NC)]
    items = rec.record("f" + "i" * 10, h.NJ, "H3 (junctions)")
    h.junctions = [Junction(items[11 * j], list(items[11 * j + 1:11 * j + 11])) for j in range(h.NJ)]
    (ncf,) = rec.record("i", 1, "H4 (constant flow count)")
    _check_count(ncf, "the number of constant flows", name)
    if ncf > 0:
        items = rec.record("if", ncf, "H5 (constant flows)")
        h.constant_flows = [ConstantFlow(items[2 * i], items[2 * i + 1]) for i in range(ncf)]
    (nvf,) = rec.record("i", 1, "H6 (variable flow count)")
    _check_count(nvf, "the number of variable flows", name)
    if nvf > 0:
        items = rec.record("ii", nvf, "H7 (variable flows)")
        h.variable_flows = [VariableFlow(items[2 * k], items[2 * k + 1]) for k in range(nvf)]
        for f in h.variable_flows:
            _check_count(f.NPVF, "the number of points of a variable flow", name)
            items = rec.record("if", f.NPVF, "H8 (variable flow points)")
            f.ITVF = list(items[0::2])
            f.QVF = list(items[1::2])
    while not rec.at_end():
        at = rec.pos
        (cycle,) = rec.record("i", 1, "B1 (block cycle)")
        want = _block_cycle(h, len(s.blocks))
        if h.NODYN > 0 and cycle != want:
            rec.fail(at, f"block {len(s.blocks) + 1} starts at cycle {cycle} where the header's "
                         f"ISUMB and NODYN put cycle {want}")
        items = rec.record("f", 5 * h.NJ, "B2 (segments)")
        segs = [Segment(*items[5 * j:5 * j + 5]) for j in range(h.NJ)]
        qavg = list(rec.record("f", h.NC, "B3 (channel flows)"))
        s.blocks.append(Block(cycle, segs, qavg))
    if len(s.blocks) < _blocks_announced(h):
        rec.fail(rec.pos, f"the file ends after {len(s.blocks)} blocks; its header announces at least "
                          f"{_blocks_announced(h)} (cycles {h.ISUMB} to {h.LSTCYC}, {h.NODYN} cycles each)")
    return s


class _Lines:
    def __init__(self, text, name):
        self.name, self.next_index, self.cur, self.what = name, 0, "", ""
        self.lines = text.split("\n")
        if self.lines[-1] != "":
            pos = len(text) - len(self.lines[-1])
            raise FormatError(f"{name}, line {len(self.lines)} (byte {pos}): the file ends inside this "
                              "line (it has no line end)")
        self.lines.pop()
        self.lines = [l[:-1] if l.endswith("\r") else l for l in self.lines]

    def at_end(self):
        return self.next_index >= len(self.lines)

    def remaining(self):
        return len(self.lines) - self.next_index

    def fail(self, msg):
        raise FormatError(f"{self.name}, line {self.next_index}: {msg}")

    def need(self, lines, what):
        """Refuses a count announced by the header that the lines left cannot hold."""
        if lines > self.remaining():
            self.fail(f"{what} need {lines} lines; the file has {self.remaining()} more")

    def next(self, what, length):
        """Takes the next line, a record of `length` columns."""
        if self.at_end():
            raise FormatError(f"{self.name}: the file ends where {what} was expected")
        self.cur = self.lines[self.next_index]
        self.next_index += 1
        self.what = what
        if len(self.cur) != length:
            raise FormatError(f"{self.name}, line {self.next_index} ({what}): {len(self.cur)} columns "
                              f"where the record has {length}")

    def _field(self, col, width, fname, conv):
        text = self.cur[col - 1:col - 1 + width].replace(" ", "")
        if not text:
            return conv("0")
        try:
            return conv(text)
        except ValueError:
            where = (f"{self.name}, line {self.next_index}, columns {col}-{col + width - 1} "
                     f"({self.what}, {fname})")
            if "*" in text:
                raise FormatError(f"{where}: the value did not fit its field when the file "
                                  f"was written (\"{_shown(text)}\")") from None
            raise FormatError(f"{where}: \"{_shown(text)}\" is not a number") from None

    def int_field(self, col, width, fname):
        return self._field(col, width, fname, int)

    def real_field(self, col, width, fname):
        return self._field(col, width, fname, float)


def _parse_text(data, name):
    s = Summary(binary=False)
    h = s.header
    t = _Lines(data.decode("latin-1"), name)
    t.next("H1 (run)", 65)
    h.NJ = t.int_field(2, 5, "NJ")
    h.NC = t.int_field(9, 5, "NC")
    h.DELT = t.real_field(16, 10, "DELT")
    h.ISUMB = t.int_field(28, 5, "ISUMB")
    h.LSTCYC = t.int_field(35, 5, "LSTCYC")
    h.SUMRY = t.int_field(42, 5, "SUMRY")
    h.NODYN = t.int_field(49, 5, "NODYN")
    h.TZERO = t.real_field(56, 10, "TZERO")
    _check_count(h.NJ, "the number of junctions", name)
    _check_count(h.NC, "the number of channels", name)

    # A record whose item list is empty is one empty line.
    def lines_for(n):
        return n if n > 0 else 1

    def rows(n, what, length):
        if n == 0:
            t.next(what, 0)
            return
        for i in range(n):
            t.next(what, length)
            yield i

    t.need(lines_for(h.NC) + lines_for(h.NJ) + 2, "the channels and junctions it announces")
    for _ in rows(h.NC, "H2 (channels)", 72):
        h.channels.append(Channel(t.real_field(2, 20, "CLEN"), t.real_field(24, 20, "WIDTH"),
                                  t.real_field(46, 15, "ROUGH"), t.int_field(63, 5, "JEND(N,1)"),
                                  t.int_field(68, 5, "JEND(N,2)")))
    for _ in rows(h.NJ, "H3 (junctions)", 76):
        h.junctions.append(Junction(t.real_field(2, 20, "SURF"),
                                    [t.int_field(27 + 5 * k, 5, "JCHAN") for k in range(10)]))
    t.next("H4 (constant flow count)", 6)
    ncf = t.int_field(2, 5, "NCF")
    _check_count(ncf, "the number of constant flows", name)
    t.need(ncf + 1, "the constant flows it announces")
    for _ in range(ncf):
        t.next("H5 (constant flows)", 23)
        h.constant_flows.append(ConstantFlow(t.int_field(2, 10, "JCF"), t.real_field(14, 10, "QCF")))
    t.next("H6 (variable flow count)", 6)
    nvf = t.int_field(2, 5, "NVF")
    _check_count(nvf, "the number of variable flows", name)
    t.need(2 * nvf, "the variable flows it announces")
    for _ in range(nvf):
        t.next("H7 (variable flows)", 23)
        f = VariableFlow(t.int_field(2, 10, "JVF"), t.int_field(14, 10, "NPVF"))
        _check_count(f.NPVF, "the number of points of a variable flow", name)
        h.variable_flows.append(f)
    for f in h.variable_flows:
        t.need(lines_for(f.NPVF), "the points of a variable flow")
        for _ in rows(f.NPVF, "H8 (variable flow points)", 43):
            f.ITVF.append(t.int_field(2, 20, "ITVF"))
            f.QVF.append(t.real_field(24, 20, "QVF"))
    while not t.at_end():
        t.next("B1 (block cycle)", 5)
        b = Block(t.int_field(1, 5, "cycle"))
        want = _block_cycle(h, len(s.blocks))
        if h.NODYN > 0 and b.cycle != want:
            t.fail(f"block {len(s.blocks) + 1} starts at cycle {b.cycle} where the header's ISUMB "
                   f"and NODYN put cycle {want}")
        t.need(lines_for(h.NJ) + lines_for(h.NC), "a block")
        for _ in rows(h.NJ, "B2 (segments)", 108):
            b.segments.append(Segment(t.real_field(1, 20, "VOL"), t.real_field(23, 20, "QJAVG"),
                                      t.real_field(45, 20, "SEGFLO"), t.real_field(67, 20, "SEGDEP"),
                                      t.real_field(89, 20, "SEGVEL")))
        for _ in rows(h.NC, "B3 (channel flows)", 20):
            b.QAVG.append(t.real_field(1, 20, "QAVG"))
        s.blocks.append(b)
    if len(s.blocks) < _blocks_announced(h):
        t.fail(f"the file ends after {len(s.blocks)} blocks; its header announces at least "
               f"{_blocks_announced(h)} (cycles {h.ISUMB} to {h.LSTCYC}, {h.NODYN} cycles each)")
    return s


def parse_summary(data: bytes, name: str = "SUMRY2.OUT") -> Summary:
    """Reads a summary file held in memory; `name` is used in messages."""
    if not data:
        raise FormatError(f"{name}: the file is empty")
    return _parse_binary(data, name) if is_binary(data) else _parse_text(data, name)


def read_summary(path: str) -> Summary:
    """Reads the summary file at `path`, which must be a regular file (not a
    directory, a device or a pipe)."""
    try:
        st = os.stat(path)
    except OSError as e:
        raise FormatError(f"{path}: the file cannot be opened ({e.strerror})") from None
    if stat.S_ISDIR(st.st_mode):
        raise FormatError(f"{path}: is a directory, not a summary file")
    if not stat.S_ISREG(st.st_mode):
        raise FormatError(f"{path}: is not a regular file (a device or a pipe?)")
    try:
        with open(path, "rb") as f:
            data = f.read(st.st_size + 1)
    except OSError as e:
        raise FormatError(f"{path}: the file cannot be opened ({e.strerror})") from None
    if len(data) != st.st_size:
        raise FormatError(f"{path}: the file changed while it was read")
    return parse_summary(data, path)


def _describe(path, s):
    h = s.header
    print(f"{path}: {'binary' if s.binary else 'text'} hydraulic summary (SUMRY {h.SUMRY})")
    print(f"  network            {h.NJ} junctions, {h.NC} channels, "
          f"{len(h.constant_flows)} constant flows, {len(h.variable_flows)} variable flows")
    print(f"  hydraulic step     {h.DELT:.4f} s, run starting at {h.TZERO:.0f} s")
    print(f"  quality step       {h.NODYN} cycles ({h.NODYN * h.DELT / 3600.0:.4f} hours)")
    print(f"  summary            from cycle {h.ISUMB}, first summary point at cycle {h.LSTCYC}")
    line = f"  blocks             {len(s.blocks)}"
    if s.blocks:
        line += f", cycles {s.blocks[0].cycle} to {s.blocks[-1].cycle + h.NODYN}"
    print(line)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print("usage: python3 rivnet_summary.py FILE...", file=sys.stderr)
        sys.exit(64)
    status = 0
    for p in sys.argv[1:]:
        try:
            _describe(p, read_summary(p))
        except FormatError as e:
            print(f"rivnet_summary: {e}", file=sys.stderr)
            status = 1
        except Exception as e:  # one line, never a traceback
            print(f"rivnet_summary: {p}: cannot be read ({type(e).__name__}: {e})", file=sys.stderr)
            status = 1
    sys.exit(status)
