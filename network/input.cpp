// Placeholder until this subsystem is built.
#include "network/input.h"

namespace rivnet {
void read_run_control(Run&) { stop_run(Exit::InputError, "not built yet"); }
void read_network(Run&) { stop_run(Exit::InputError, "not built yet"); }
void read_flows(Run&) { stop_run(Exit::InputError, "not built yet"); }
void read_deck(Run&) { stop_run(Exit::InputError, "not built yet"); }
}  // namespace rivnet
