// The velocity-limit stop and the stability of a run's starting state,
// from the stability measure (state/stability.h).
#pragma once

#include "state/stability.h"
#include "run/run.h"

namespace rivnet {

// The stability of the state `s` holds now (initial_state keeps it as
// Run::start_stability).
StartStability stability_of(const State& s);

// The velocity-limit stop of channel n: writes the listing line of `layout`
// (channel, cycle) and stops the run; standard error gets one line: the
// line's words, then the channel's velocity and depth in the last cycle, its
// Courant number at the start and the largest stable DELT estimated from
// the starting state (the state that went unstable: the last cycle's is
// already the oscillation's).
[[noreturn]] void velocity_limit_stop(Run& r, const Layout& layout, int n);

// The explanation itself (one line, no line end).
std::string velocity_limit_explanation(const State& s, const StartStability& start, int n);

}  // namespace rivnet
