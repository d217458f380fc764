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

struct StableStep {
    double delt = 0;   // s; 0 when no channel can limit it
    int channel = 0;   // the channel that limits it
};

// The largest DELT at which every channel's Courant number is at most 1.
// `channel(k)` (k = 1..nc) gives {velocity, depth, length}; a channel whose
// depth or length is not a positive number cannot limit the step and is
// left out. The one estimate of the check and of the velocity-limit stop.
template <class F>
StableStep largest_stable_step(int nc, F&& channel) {
    StableStep best;
    for (int k = 1; k <= nc; ++k) {
        const auto [velocity, depth, length] = channel(k);
        if (!(depth > 0) || !(length > 0) || !std::isfinite(depth) || !std::isfinite(length) ||
            !std::isfinite(velocity))
            continue;
        const double step = stable_step(velocity, depth, length);
        if (best.channel == 0 || step < best.delt) best = {step, k};
    }
    return best;
}

struct ChannelSpeed {
    double velocity, depth, length;
};

}  // namespace rivnet
