// Seaward-boundary heads, the harmonic least-squares fit, and the wind.
#pragma once

#include "driver/run.h"

namespace rivnet {

void SEAWRD(Run& r);                 // read the seaward boundary group, print its page
void REGAN(Run& r, int i);           // fit boundary i to its observations
// Head of seaward boundary i at time t (s); advances a tabulated table.
real boundary_head(Run& r, int i, real t);
void WIND(Run& r);                   // WFLAG 0: read the wind group; else WINDT at TIME

}  // namespace rivnet
