// The restart deck written at the end of a completed run.
#pragma once

#include "engine/run.h"

namespace rivnet {

void RESTRT(Run& r);   // writes unit 9 (open) and the listing echo
// The deck alone, on unit 9 (open), as at the end of a run whose last cycle
// is `cycle`: no listing echo.
void write_restart_deck(Run& r, int cycle);

}  // namespace rivnet
