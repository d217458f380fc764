// The benchmarks' baseline of the cost of safe runs: hydraulics/safe_run.cpp
// without the flush after each printout and without the interrupt check
// after each cycle.
#include "hydraulics/hydraulics.h"

namespace rivnet {

void flush_printout(Run&) {}
void stop_if_interrupted(Run&) {}

}  // namespace rivnet
