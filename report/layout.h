// Where the report draws the network, and the path of its longitudinal
// profile.
//
// The deck gives no coordinates; the schematic places the junctions by the
// channels' lengths and directions (CDIR): from junction 1, each channel
// reached for the first time puts its other end one channel length away
// along its direction, positive from its lower- to its higher-numbered end,
// x along cos CDIR and y along sin CDIR. A loop closes where it does; a deck
// whose directions leave junctions on top of one another is drawn in layers
// of channel distance from junction 1 instead.
#pragma once

#include <vector>

#include "network/state.h"

namespace rivnet::page {

struct Point {
    double x = 0, y = 0;   // m
};

// True when channel n has two ends among the junctions 1..NJ and a length.
bool channel_is_drawn(const State& s, int n);

// Positions of junctions 1..NJ (element j - 1), after the set-up (CDIR in
// radians).
std::vector<Point> schematic_layout(const State& s);

struct ProfilePath {
    std::vector<int> junctions;      // 1-based, from the start to the farthest junction
    std::vector<double> distance;    // m along the channels, 0 at the start
};

// The shortest path along the channels (by length) from the first seaward
// boundary (junction 1) to the junction farthest from it.
ProfilePath profile_path(const State& s);

}  // namespace rivnet::page
