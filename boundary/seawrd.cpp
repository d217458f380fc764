// Placeholder until this subsystem is built.
#include "boundary/boundary.h"

namespace rivnet {
void SEAWRD(Run&) {}
void REGAN(Run&, int) {}
real boundary_head(Run& r, int i, real) { return r.s.HEAD[i]; }
void WIND(Run&) {}
}  // namespace rivnet
