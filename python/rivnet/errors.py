"""Stops of a run as Python exceptions.

A stopped run's message is the one the command line writes on standard
error, for example

    RIVER.DAT, line 14, columns 16-20 (F5.0): "1O.5" is not a number

The exception carries it whole (``message``) and, where the message names
them, the file, the line, the columns and the field descriptor.
"""

import re

__all__ = ["RunStopped", "InputRefused", "VelocityLimit", "OutputFileError",
           "Interrupted", "parse_stop_message", "error_for"]

# "FILE, line N[, columns A-B] [(FIELD)]: TEXT", the file name possibly
# holding commas of its own.
_PLACE = re.compile(
    r"^(?P<file>.+?), line (?P<line>\d+)"
    r"(?:, columns? (?P<first>\d+)(?:-(?P<last>\d+))?)?"
    r"(?: \((?P<field>[^)]*)\))?: (?P<text>.*)$")


def parse_stop_message(message):
    """The place named by a stop message: a dict with file, line, columns
    (first, last) and field, each None where the message does not name it,
    and text (the message after the place, or the whole first line)."""
    place = {"file": None, "line": None, "columns": None, "field": None, "text": ""}
    lines = [l for l in (message or "").splitlines() if l.strip()]
    for l in lines:
        l = l.strip()
        if l.startswith("rivnet: "):   # the program's own prefix is no part of the file's name
            l = l[len("rivnet: "):]
        m = _PLACE.match(l)
        if m:
            place["file"] = m["file"]
            place["line"] = int(m["line"])
            if m["first"]:
                first = int(m["first"])
                place["columns"] = (first, int(m["last"]) if m["last"] else first)
            place["field"] = m["field"]
            place["text"] = m["text"]
            return place
    place["text"] = lines[0].strip() if lines else ""
    return place


class RunStopped(RuntimeError):
    """The run stopped before its last cycle (or was refused at set-up).

    Attributes: exit_code (the command line's exit status), message (the
    stop message as written on standard error), cycle (the last cycle
    computed), file, line, columns ((first, last), 1-based), field (the
    edit descriptor of the field) and text (the message after the place).
    """

    def __init__(self, message, exit_code, cycle=None):
        super().__init__(message)
        self.message = message
        self.exit_code = exit_code
        self.cycle = cycle
        place = parse_stop_message(message)
        self.file = place["file"]
        self.line = place["line"]
        self.columns = place["columns"]
        self.field = place["field"]
        self.text = place["text"]


class InputRefused(RunStopped, ValueError):
    """A bad card, field or value, or a missing input file (exit status 2)."""


class VelocityLimit(RunStopped):
    """The velocity limit was reached or a channel ran dry (exit status 3)."""


class OutputFileError(RunStopped):
    """An output file could not be opened or written (exit status 4)."""


class Interrupted(RunStopped):
    """The run was interrupted (exit status 130 or 143)."""


_BY_CODE = {2: InputRefused, 3: VelocityLimit, 4: OutputFileError, 130: Interrupted, 143: Interrupted}


def error_for(message, exit_code, cycle=None):
    """The exception of a stop with this exit status."""
    return _BY_CODE.get(exit_code, RunStopped)(message, exit_code, cycle)
