// Working tables of the step's vector loops, owned by the run's state and
// sized from its network (never shared between runs): one entry per
// channel, indexed from 1 like the state's tables. They carry nothing from
// one cycle to the next that the step does not write first, except the
// double copies of the channel directions' sine and cosine, which are kept
// with the direction they were taken from.
#pragma once

#include <cmath>
#include <initializer_list>
#include <vector>

namespace rivnet {

struct StepLanes {
    // 1 where a fast form of the current loop gave up on channel N.
    std::vector<unsigned char> redo;
    // Heads at the two ends of channel N (low end L, high end H) of the
    // junction tables a channel loop reads: TO and FROM.
    std::vector<float> to_l, to_h, from_l, from_h;
    // Sine and cosine of CDIR(N) as doubles, for the wind's vector loop.
    // They are taken from the state's extended ones, for the direction
    // DIR_OF(N) (NaN until then).
    std::vector<double> sin_dir, cos_dir;
    std::vector<float> dir_of;

    // Makes room for NC channels (allocates only when the network grows).
    void size_for(int nc) {
        const std::size_t n = static_cast<std::size_t>(nc) + 1;
        if (redo.size() < n) {
            redo.resize(n);
            for (auto* t : {&to_l, &to_h, &from_l, &from_h}) t->resize(n);
            sin_dir.resize(n);
            cos_dir.resize(n);
            dir_of.resize(n, std::nanf(""));
        }
    }
};

}  // namespace rivnet
