// Placeholder until this subsystem is built.
#include "hydraulics/hydraulics.h"

namespace rivnet {
void RIVNET(Run&) { stop_run(Exit::InputError, "not built yet"); }
void initial_state(Run&) { stop_run(Exit::InputError, "not built yet"); }
void cycle_loop(Run&) { stop_run(Exit::InputError, "not built yet"); }
void RUNKUT(Run&) { stop_run(Exit::InputError, "not built yet"); }
void print_conditions(Run&) { stop_run(Exit::InputError, "not built yet"); }
void write_end_line(Run&) { stop_run(Exit::InputError, "not built yet"); }
real friction_factor(real, real) { stop_run(Exit::InputError, "not built yet"); }
}  // namespace rivnet
