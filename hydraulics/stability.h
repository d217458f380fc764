// The explicit step's stability measure: a channel's Courant number, the
// fastest signal speed (the flow speed plus the speed of a long gravity
// wave in water of the channel's depth) times the step over the length.
// Above 1, a wave crosses the channel within one step and the step is
// likely to grow an oscillation until the velocity limit stops the run.
#pragma once

#include <algorithm>
#include <cmath>

#include "state/state.h"

namespace rivnet {

inline constexpr double STABILITY_G = GRAVITY;   // m/s2, the step's (state/state.h)

// |V| + sqrt(g depth), m/s.
inline double signal_speed(double velocity, double depth) {
    return std::fabs(velocity) + std::sqrt(STABILITY_G * std::max(depth, 0.0));
}

// (|V| + sqrt(g depth)) DELT / length.
inline double courant_number(double velocity, double depth, double delt, double length) {
    return signal_speed(velocity, depth) * delt / length;
}

// The step (s) at which the channel's Courant number is 1.
inline double stable_step(double velocity, double depth, double length) {
    return length / signal_speed(velocity, depth);
}

}  // namespace rivnet

#include "run/run.h"

namespace rivnet {

// The velocity-limit stop of channel n: writes the listing line of `layout`
// (channel, cycle) and stops the run; standard error gets one line: the
// line's words, then the channel's Courant number in the last cycle and the
// largest stable DELT estimated from the state of that cycle.
[[noreturn]] void velocity_limit_stop(Run& r, const Layout& layout, int n);

// The explanation itself (one line, no line end).
std::string velocity_limit_explanation(const State& s, int n);

}  // namespace rivnet
