"""Fields of a card.

Writing: every helper returns the text of one field, right-justified in its
columns, and refuses a value that does not fit, so that a deck never holds a
field that runs into its neighbour. A real is written with the decimals
asked for, or with more when those would change its value.

Reading follows the program's rules: blanks are ignored anywhere in a
numeric field and an all-blank field is 0; a real may carry a point and an
exponent (E or D and a signed integer, or a sign and an integer).
"""

import re

from .atomic import write_atomically


class FieldError(ValueError):
    pass


def ifld(w, v):
    """An integer field of w columns (I descriptor)."""
    s = str(int(v))
    if len(s) > w:
        raise FieldError(f"{v} does not fit an I{w} field")
    return s.rjust(w)


def _fixed(v, d):
    s = f"{v:.{d}f}"
    if d == 0:
        s += "."
    return s


def _squeeze(s, w):
    if len(s) > w and s.lstrip("-").startswith("0."):
        s = s.replace("0.", ".", 1)   # the leading zero is optional
    return s


def ffld(w, v, d):
    """A real field of w columns written with d decimals and a point, or
    with more decimals (as many as fit) when d would change the value."""
    v = float(v)
    longest = None
    for dd in range(d, w):
        s = _squeeze(_fixed(v, dd), w)
        if len(s) > w:
            break
        longest = s
        if abs(float(s) - v) <= 1e-9 * max(1.0, abs(v)):
            return s.rjust(w)
    if longest is None:
        raise FieldError(f"{v} does not fit an F{w} field")
    return longest.rjust(w)


def blank(w):
    return " " * w


def when(day, hour, minute):
    """Day, hour and minute in the (F5.0,1X,2F2.0) columns of the time fields."""
    return ffld(5, day, 0) + " " + ifld(2, hour) + ifld(2, minute)


def card(*fields):
    """Joins the fields of one card and drops trailing blanks."""
    return "".join(fields).rstrip()


def text(s):
    """A title or header card: free text of at most 80 columns."""
    if len(s) > 80:
        raise FieldError(f"card text longer than 80 columns: {s!r}")
    return s


def groups(items, per_card, fmt):
    """Cards that hold `per_card` groups each, formatted by fmt(item); at
    least one card."""
    cards = []
    for k in range(0, max(len(items), 1), per_card):
        cards.append(card(*(fmt(it) for it in items[k:k + per_card])))
    return cards


def write_deck(path, lines):
    """Writes a deck with CR LF line ends, as the program writes its own
    files, whole or not at all."""
    write_atomically(path, deck_text(lines).encode("latin-1"))


def deck_text(lines):
    return "".join(line + "\r\n" for line in lines)


# ---- reading --------------------------------------------------------------

_INT = re.compile(r"[+-]?\d+\Z")
_REAL = re.compile(r"([+-]?)(\d*)(?:\.(\d*))?(?:(?:[EeDd]([+-]?\d+))|([+-]\d+))?\Z")


def get_int(field):
    """The integer of an I field; None when it is not a number."""
    s = field.replace(" ", "")
    if s == "":
        return 0
    if not _INT.match(s):
        return None
    return int(s)


def get_real(field, d=0):
    """The value of an F or E field with d decimals; None when it is not a
    number."""
    s = field.replace(" ", "")
    if s == "":
        return 0.0
    m = _REAL.match(s)
    if not m or (m.group(2) == "" and not m.group(3)):
        return None
    sign, whole, frac, e1, e2 = m.groups()
    exp = int(e1 or e2 or 0)
    if frac is None:
        digits = whole
        value = float(digits or "0") / (10 ** d) if d else float(digits or "0")
    else:
        value = float((whole or "0") + "." + (frac or "0"))
    value *= 10.0 ** exp
    return -value if sign == "-" else value
