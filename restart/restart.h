// The restart deck written at the end of a completed run.
#pragma once

#include <string_view>

#include "run/run.h"

namespace rivnet {

// RESTART_LINKS_MARK (run/run.h) marks the restart deck of a model with links.

void RESTRT(Run& r);   // writes unit 9 (open) and the listing echo
// The deck alone, on unit 9 (open), as at the end of a run whose last cycle
// is `cycle`: no listing echo.
void write_restart_deck(Run& r, int cycle);

// Called by the restart writer between the junction and the channel
// records of the deck. The program's own (restart/restart_seam.cpp) does
// nothing; the tests' build links one of its own in its place
// (tests/restart_fault.cpp), which kills the writer there on request.
void between_restart_groups(Run& r);

// Refuses, at set-up, an input value the restart deck could not hold in
// the columns of its card (a surface area, base elevation, length, width,
// direction or roughness too wide for its field): the run would complete
// and leave a deck that no run can read. The final head, depth and
// velocity are written with fewer decimals instead when they need it.
void refuse_values_the_deck_cannot_hold(Run& r);

}  // namespace rivnet
