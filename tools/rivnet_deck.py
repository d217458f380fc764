#!/usr/bin/python3
"""rivnet-deck: build, explain and convert RIVNET input decks.

    rivnet-deck build NETWORK.toml -o DECK     a deck from a TOML network (tables may be CSV files)
    rivnet-deck explain DECK                   every card with its fields named and decoded
    rivnet-deck to-toml DECK [-o NETWORK.toml] the TOML of a deck

The TOML schema and the deck's cards: docs/deck-format.md.
"""

import argparse
import os
import stat
import sys
import tempfile

if sys.version_info < (3, 11):   # tomllib
    sys.exit(f"rivnet-deck: {sys.executable} is Python {sys.version.split()[0]}; "
             "rivnet-deck needs Python 3.11 or later (/usr/bin/python3)")

sys.dont_write_bytecode = True   # leave no caches beside the tool


def _package_path():
    here = os.path.dirname(os.path.realpath(__file__))
    for p in (here, os.path.join(here, "..", "share", "rivnet", "python")):
        if os.path.isdir(os.path.join(p, "rivdeck")):
            return p
    return here


sys.path.insert(0, _package_path())

from rivdeck.atomic import write_atomically  # noqa: E402
from rivdeck.build import ModelError, build  # noqa: E402
from rivdeck.cards import FieldError, deck_text  # noqa: E402
from rivdeck.explain import explain  # noqa: E402
from rivdeck.grammar import DeckError, walk  # noqa: E402
from rivdeck.schema import key_text, line_of, validate  # noqa: E402
from rivdeck.tomlio import MAX_BYTES, dumps, load_text, read_text  # noqa: E402


def read_deck(path):
    """The records of a deck (CR LF or LF line ends): a regular file of at
    most MAX_BYTES."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
            raise OSError(22, "not a regular file", path)
        data = f.read(MAX_BYTES + 1)
    if len(data) > MAX_BYTES:
        raise OSError(27, f"larger than {MAX_BYTES // (1024 * 1024)} MB", path)
    lines = data.decode("latin-1").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [ln[:-1] if ln.endswith("\r") else ln for ln in lines]


def _place(path, text, err):
    """"FILE, line N: KEY: message" for a model error."""
    key = key_text(err.key) if err.key else ""
    where = err.place
    if where is None:
        line = line_of(text, err.key) if (text is not None and err.key) else None
        where = f"{path}, line {line}" if line else path
    msg = str(err)
    if msg.startswith(path + ": "):
        msg = msg[len(path) + 2:]
    return f"{where}: {key}: {msg}" if key else f"{where}: {msg}"


def _build(path):
    text, model = load_text(path)
    validate(model)
    return deck_text(build(model)).encode("latin-1")


def main(argv=None):
    ap = argparse.ArgumentParser(prog="rivnet-deck", description=__doc__.split("\n\n")[0],
                                 epilog="The TOML schema and every card of the deck: docs/deck-format.md. "
                                        "Exit status: 0 done, 2 bad input, 64 bad command line.")
    sub = ap.add_subparsers(dest="command", required=True)
    b = sub.add_parser("build", help="write a deck from a TOML network")
    b.add_argument("network", help="the TOML file")
    b.add_argument("-o", "--output", required=True, help="the deck to write (CR LF line ends)")
    e = sub.add_parser("explain", help="print every card with its fields named and decoded")
    e.add_argument("deck")
    e.add_argument("--restart-input", help="restart input of a restart deck (its junction and channel cards)")
    t = sub.add_parser("to-toml", help="write the TOML of a deck")
    t.add_argument("deck")
    t.add_argument("-o", "--output", help="the TOML file (default: standard output)")
    try:
        args = ap.parse_args(argv)
    except SystemExit as e:
        return 64 if e.code not in (0, None) else 0
    text = None
    try:
        if args.command == "build":
            try:
                text = read_text(args.network)   # for the line of a fault
            except ModelError:
                text = None
            write_atomically(args.output, _build(args.network))
        elif args.command == "explain":
            restart = read_deck(args.restart_input) if args.restart_input else None
            sys.stdout.write("\n".join(explain(read_deck(args.deck), restart)) + "\n")
        else:
            lines = read_deck(args.deck)
            _, model = walk(lines)
            text = dumps(model)
            # The TOML builds the same deck again; say so when it cannot.
            again = build(model)
            if again != lines:
                first = next((k for k, (a, c) in enumerate(zip(again, lines)) if a != c), min(len(again), len(lines)))
                print(f"rivnet-deck: {args.deck}, line {first + 1}: the deck built from this TOML differs from the "
                      f"deck here (field layout only; the values are the same)", file=sys.stderr)
            if args.output:
                write_atomically(args.output, text.encode("utf-8"))
            else:
                sys.stdout.buffer.write(text.encode("utf-8"))
                sys.stdout.flush()
    except ModelError as err:
        name = getattr(args, "network", None) or args.__dict__.get("deck")
        print(f"rivnet-deck: {_place(name, text if args.command == 'build' else None, err)}", file=sys.stderr)
        return 2
    except FieldError as err:
        print(f"rivnet-deck: {getattr(args, 'network', args.__dict__.get('deck'))}: {err}", file=sys.stderr)
        return 2
    except DeckError as err:
        print(f"rivnet-deck: {args.deck}, {err}", file=sys.stderr)
        return 2
    except OSError as err:
        print(f"rivnet-deck: {err.filename}: {err.strerror}", file=sys.stderr)
        return 2
    except (RecursionError, MemoryError) as err:
        print(f"rivnet-deck: {getattr(args, 'network', args.__dict__.get('deck'))}: too large to read "
              f"({type(err).__name__})", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
