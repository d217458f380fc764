"""Card-image helpers for writing RIVNET input decks.

Every helper returns the text of one field, right-justified in its columns,
and refuses a value that does not fit (so that a generated deck never holds
a field that runs into its neighbour).
"""


def ifld(w, v):
    """An integer field of w columns (I descriptor)."""
    s = str(int(v))
    if len(s) > w:
        raise ValueError(f"{v} does not fit an I{w} field")
    return s.rjust(w)


def ffld(w, v, d):
    """A real field of w columns written with d decimals and a point."""
    s = f"{v:.{d}f}"
    if d == 0:
        s += "."
    if len(s) > w and s.lstrip("-").startswith("0."):
        s = s.replace("0.", ".", 1)       # the leading zero is optional
    if len(s) > w:
        raise ValueError(f"{v} does not fit an F{w} field with {d} decimals")
    return s.rjust(w)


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
        raise ValueError(f"card text longer than 80 columns: {s!r}")
    return s


def groups(items, per_card, fmt):
    """Cards that hold `per_card` groups each, formatted by fmt(item)."""
    cards = []
    for k in range(0, max(len(items), 1), per_card):
        cards.append(card(*(fmt(it) for it in items[k:k + per_card])))
    return cards


def write_deck(path, lines):
    """Writes a deck with CR LF line ends, as the program writes its own files."""
    with open(path, "w", newline="") as f:
        for line in lines:
            f.write(line + "\r\n")
