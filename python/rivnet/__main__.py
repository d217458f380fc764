"""python3 -m rivnet [-q] [--restart-from FILE] DECK

Runs DECK as the command-line program does: the listing (.OUT) and the dump
(.DMP) beside the deck, SCRATCH.TMP, SUMRY2.OUT and RESTART.OUT in the
current directory, the stop message on standard error and the program's
exit status. The console dialogue (no DECK) is the program's own.
"""

import argparse
import os
import sys
import time

from .simulation import RunStatus, Simulation

USAGE_EXIT = 64


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        self.print_usage(sys.stderr)
        print(f"rivnet: {message}", file=sys.stderr)
        sys.exit(USAGE_EXIT)


def _parser():
    p = _Parser(prog="python3 -m rivnet",
                description="Simulates unsteady flow in a network of channels and junctions.",
                epilog="Exit status: 0 completed, 2 input refused, 3 velocity limit or dry channel, "
                       "4 output file error, 64 bad command line, 130/143 interrupted.")
    p.add_argument("deck", metavar="DECK",
                   help="the input data set; the listing (.OUT) and the dump (.DMP) are written beside "
                        "it, SCRATCH.TMP, SUMRY2.OUT and RESTART.OUT in the current directory")
    p.add_argument("-q", "--quiet", action="store_true", help="no screen messages and no screen clearing")
    p.add_argument("--restart-from", metavar="FILE",
                   help="restart input of a restart run (default RESTART.INP)")
    return p


def _progress_line(sim, start):
    total = max(1, sim.last_cycle - sim.first_cycle + 1)
    done = min(max(sim.cycle - sim.first_cycle + 1, 1), total)
    elapsed = time.monotonic() - start
    eta = int(elapsed * (total - done) / done + 0.5)
    return (f" cycle {sim.cycle}/{sim.last_cycle}  t = {sim.time / 3600.0:.2f} h  "
            f"{100.0 * done / total:.1f} %  eta {eta // 60}:{eta % 60:02d}")


def main(argv=None):
    args = _parser().parse_args(argv)
    if args.deck == "":
        print("rivnet: the input data set name is empty", file=sys.stderr)
        return 2
    if args.restart_from == "":
        print("rivnet: --restart-from needs a file name", file=sys.stderr)
        return USAGE_EXIT
    sim = Simulation(args.deck, None, quiet=args.quiet, restart_from=args.restart_from, check=False)
    show = not args.quiet and sys.stderr.isatty()
    start, width = time.monotonic(), 0
    try:
        while sim.status == RunStatus.Running:
            sim.step(500)
            if show:
                line = _progress_line(sim, start)
                sys.stderr.write("\r" + line + " " * max(0, width - len(line)))
                sys.stderr.flush()
                width = max(width, len(line))
    except KeyboardInterrupt:
        pass
    if width:
        sys.stderr.write("\r" + " " * width + "\r")
    if sim.message:
        sys.stderr.write(sim.message if sim.message.endswith("\n") else sim.message + "\n")
    sys.stderr.flush()
    return sim.exit_code


if __name__ == "__main__":
    sys.exit(main())
