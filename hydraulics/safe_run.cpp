// What makes a run safe to follow and to stop, at its two places in the
// cycle loop: each printout reaches its files at once (a reader following
// the listing sees it, and a run killed later keeps it), and a run asked to
// stop (a signal, interrupt()) stops at the end of its cycle. This file
// holds nothing else: the benchmarks' baseline (bench/unsafe_run.cpp)
// replaces it to measure what the two cost.
#include "hydraulics/hydraulics.h"

#include <string>

#include "run/stop_line.h"
#include "records/layout.h"

namespace rivnet {

void flush_printout(Run& r) {
    r.io.flush(U_LISTING);
    r.io.flush(U_DUMP);
}

void stop_if_interrupted(Run& r) {
    const int signal = r.interrupt_requested();
    if (signal == 0) return;
    const Layout line("(1H1///10X,'RUN INTERRUPTED BY SIGNAL " + std::to_string(signal) +
                      " AFTER CYCLE ',I6,' .  EXECUTION TERMINATED.')");
    // The cycle is complete: ICYC moves on as at the end of the loop's turn.
    const int done = r.s.ICYC++;
    stop_with_line(r, exit_for_signal(signal), "", line, done);
}

}  // namespace rivnet
