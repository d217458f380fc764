// Seaward-boundary heads, the harmonic least-squares fit, and the wind.
#pragma once

#include <initializer_list>
#include <string>

#include "engine/card_time.h"
#include "engine/run.h"

namespace rivnet {

void SEAWRD(Run& r);                 // read the seaward boundary group, print its page
void REGAN(Run& r, int i);           // fit boundary i to its observations
// Head of seaward boundary i at time t (s); advances a tabulated table.
real boundary_head(Run& r, int i, real t);
void WIND(Run& r);                   // WFLAG 0: read the wind group; else WINDT at TIME

// Helpers shared by the readers of the boundary and wind groups.
namespace forcing {

// Reads and discards a free-text header card of the deck.
void skip_title(Run& r);
// Refuses the deck at its last record read: writes the line `layout` with
// `values` on the listing, and stops the run with "<deck file>, line <n>: "
// and the line's words on standard error.
[[noreturn]] void refuse(Run& r, const Layout& layout, std::initializer_list<int> values = {});
// The same for a line without values, its words after `prefix` on stderr.
[[noreturn]] void refuse(Run& r, const Layout& layout, const std::string& prefix);

}  // namespace forcing

}  // namespace rivnet
