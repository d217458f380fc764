// Seaward-boundary heads, the harmonic least-squares fit, and the wind.
#pragma once

#include <initializer_list>
#include <string>

#include "records/card_time.h"
#include "run/refusal.h"
#include "run/run.h"

namespace rivnet {

void SEAWRD(Run& r);                 // read the seaward boundary group, print its page
void REGAN(Run& r, int i);           // fit boundary i to its observations
// Head of seaward boundary i at time t (s); advances a tabulated table.
real boundary_head(Run& r, int i, real t);
void WIND(Run& r);                   // WFLAG 0: read the wind group; else WINDT at TIME

// Helpers shared by the readers of the boundary and wind groups.
namespace forcing {

// A place in a repeating table (entries 1..n at `times`, one pass spanning
// `span`): the interval [k, k + 1] of pass `passes` (counted from 0).
// The seaward boundary's tabulated heads and the wind table both keep one.
//
// The last entry at or before t0 in card order (0 when none is), where a
// run starting at t0 begins in the table.
int start_entry(const real* times, int n, real t0);
// Moves the interval [k, k + 1] on until it holds t: an interval ends at
// span * passes + times[k + 1], and after the last one the next pass
// begins again with [1, 2]. It stays put for a t that is not finite, and
// once the pass count no longer grows as a real. Returns whether it moved
// (the caller's slopes of the interval are then stale) and the time of t
// after the start of the interval, rounded to a real.
struct TablePlace {
    bool moved;
    real elapsed;
};
TablePlace place_in_table(real t, const real* times, int n, real span, int& k, real& passes);
// Reads and discards a free-text header card of the deck.
void skip_title(Run& r);
// The record holding entry `entry` of a table read four entries to a card,
// its last card the last record read, which holds entry `count`.
int entry_line(Run& r, int entry, int count);

}  // namespace forcing

}  // namespace rivnet
