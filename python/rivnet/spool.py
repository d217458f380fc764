"""The spool of an ensemble's results ("RESULT.nc.members" beside the
result file while the ensemble runs): one record per member as it arrives,
a little-endian 8-byte length, a JSON header (index, status, message,
cycle, time, seconds and the name, type and shape of each array), then the
arrays' bytes. A record cut short (the command killed while writing it) is
ignored."""

import json
import os
import struct

import numpy as np

__all__ = ["Spool"]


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
