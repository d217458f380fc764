// The warnings a modeller wants before a long run: stability of the
// explicit step, the network's topology, the time frame, the initial heads
// and values outside plausible ranges.
#pragma once

#include "check/reader.h"
#include "run/run.h"

namespace rivnet::check {

// Plausible ranges of the channel values (outside them: a warning).
inline constexpr double ROUGH_MIN = 0.008, ROUGH_MAX = 0.2;       // Manning's n
inline constexpr double WIDTH_MIN = 0.5, WIDTH_MAX = 50000.0;     // m
inline constexpr double DEPTH_MIN = 0.05, DEPTH_MAX = 200.0;      // m
inline constexpr double LENGTH_MIN = 1.0, LENGTH_MAX = 200000.0;  // m

// Adds the warnings for what was read to `rep` (and its Courant table and
// replaced heads). `start`: the stability of the state the run's own reader
// set up (null when it refused the deck), whose numbers the Courant
// warnings then quote, so that the check and a later velocity-limit stop
// give one estimate.
void advise(Report& rep, const Deck& d, const StartStability* start = nullptr);

}  // namespace rivnet::check
