// Placeholder until this subsystem is built.
#include "boundary/boundary.h"

namespace rivnet {
void SEAWRD(Run&) { stop_run(Exit::InputError, "not built yet"); }
void REGAN(Run&, int) { stop_run(Exit::InputError, "not built yet"); }
real boundary_head(Run&, int, real) { stop_run(Exit::InputError, "not built yet"); }
void WIND(Run&) { stop_run(Exit::InputError, "not built yet"); }
}  // namespace rivnet
