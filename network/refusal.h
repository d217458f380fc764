// Helpers shared by the readers of the network cards: the header cards, the
// guard on cycle counts, and the multiple-of test of the control values.
// Refusals go through run/refusal.h.
#pragma once

#include <initializer_list>
#include <string>

#include "run/refusal.h"
#include "run/run.h"
#include "records/layout.h"

namespace rivnet::deckcheck {

// Reads a header card of the deck (unit 5, "(A80)"): free text introducing
// a card group, read whole and not used.
void read_header(Run& r);

// Largest cycle number the input accepts for any derived schedule value;
// the sums formed later (restart cycle plus cycles, summary start plus span)
// stay inside 32-bit integers.
inline constexpr int CYCLE_LIMIT = 1000000000;

// Largest starting time (hours from day 1 00:00, either sign) a restart input
// may carry: that of the latest starting day a control card can give (99999
// days). Beyond it the run's times can no longer be told apart or written as
// dates.
inline constexpr int RESTART_HOURS_LIMIT = 99999 * 24;

// Truncates a cycle count toward zero; refuses it (with `layout`, naming the
// last record of `unit`) when it is not a number or lies beyond CYCLE_LIMIT.
int cycle_count(Run& r, int unit, ext v, const Layout& layout);

// The multiple-of test of the control values: the quotient a / b as a real,
// stored, compared with its own truncation.
bool is_multiple(int a, int b);

}  // namespace rivnet::deckcheck
