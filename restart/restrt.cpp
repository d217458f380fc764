// Placeholder until this subsystem is built.
#include "restart/restart.h"

namespace rivnet {
void RESTRT(Run&) { stop_run(Exit::InputError, "not built yet"); }
}  // namespace rivnet
