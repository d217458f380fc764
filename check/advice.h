// The warnings a modeller wants before a long run: stability of the
// explicit step, the network's topology, the time frame, the initial heads
// and values outside plausible ranges.
#pragma once

#include "check/reader.h"

namespace rivnet::check {

// Plausible ranges of the channel values (outside them: a warning).
inline constexpr double ROUGH_MIN = 0.008, ROUGH_MAX = 0.2;       // Manning's n
inline constexpr double WIDTH_MIN = 0.5, WIDTH_MAX = 50000.0;     // m
inline constexpr double DEPTH_MIN = 0.05, DEPTH_MAX = 200.0;      // m
inline constexpr double LENGTH_MIN = 1.0, LENGTH_MAX = 200000.0;  // m

// Adds the warnings for what was read to `rep` (and its Courant table and
// replaced heads).
void advise(Report& rep, const Deck& d);

}  // namespace rivnet::check
