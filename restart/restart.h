// The restart deck written at the end of a completed run.
#pragma once

#include <string_view>

#include "engine/run.h"

namespace rivnet {

// A restart deck written by a model run with structures, section tables or
// storage junctions carries this in columns 41-73 of its third record (the
// time and cycle keep columns 1-15): its channel records hold the card
// part's stubs and rectangles, which a card deck would run as channels, so
// a run that reads it as its restart input refuses it. A deck of any other
// run leaves those columns blank.
inline constexpr std::string_view RESTART_LINKS_MARK = "MODEL LINKS: NO CARD DECK RESTART";

void RESTRT(Run& r);   // writes unit 9 (open) and the listing echo
// The deck alone, on unit 9 (open), as at the end of a run whose last cycle
// is `cycle`: no listing echo.
void write_restart_deck(Run& r, int cycle);

// Refuses, at set-up, an input value the restart deck could not hold in
// the columns of its card (a surface area, base elevation, length, width,
// direction or roughness too wide for its field): the run would complete
// and leave a deck that no run can read. The final head, depth and
// velocity are written with fewer decimals instead when they need it.
void refuse_values_the_deck_cannot_hold(Run& r);

}  // namespace rivnet
