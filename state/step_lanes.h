// Working tables of the step's loops, owned by the run's state and sized
// from its network (never shared between runs), indexed from 1 like the
// state's tables.
//
// The incidence tables are the network's two incidence lists packed for
// the step: the ends of every channel, JEND(N,1) and JEND(N,2), as two
// tables of their own, and every junction's balance as one run of signed
// channel numbers (+N: add FLOW(N), -N: subtract it) in the order of its
// JCHAN list, each listed channel giving +N when its low end is the
// junction, then -N when its high end is (both for a channel whose two
// ends are the junction, nothing for a listed channel that ends elsewhere).
// They are taken from JCHAN and JEND when the cycles begin; the network
// does not change while they run.
//
// The other tables carry nothing from one cycle to the next that the step
// does not write first, except the double copies of the channel
// directions' sine and cosine, which are kept with the direction they were
// taken from.
#pragma once

#include <cmath>
#include <vector>

namespace rivnet {

struct StepLanes {
    // 1 where a fast form of the current loop gave up on channel N.
    std::vector<unsigned char> redo;
    // Low and high end junction of channel N.
    std::vector<int> end_low, end_high;
    // Junction J's balance: terms first[J] .. first[J + 1] - 1 of `terms`.
    std::vector<int> first, terms;
    int incidence_nj = -1, incidence_nc = -1;   // the network the incidence was taken for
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
            sin_dir.resize(n);
            cos_dir.resize(n);
            dir_of.resize(n, std::nanf(""));
        }
    }

    // Takes the incidence tables from the lists of a network of NJ
    // junctions and NC channels: jchan(J, K) the K-th entry of J's list,
    // up to MAXJC entries ending at the first 0; end(N, E) the junction at
    // end E = 1, 2 of channel N.
    template <class JChan, class End>
    void take_incidence(int nj, int nc, int maxjc, JChan jchan, End end) {
        end_low.assign(static_cast<std::size_t>(nc) + 1, 0);
        end_high.assign(static_cast<std::size_t>(nc) + 1, 0);
        for (int n = 1; n <= nc; ++n) {
            end_low[n] = end(n, 1);
            end_high[n] = end(n, 2);
        }
        first.assign(static_cast<std::size_t>(nj) + 2, 0);
        terms.clear();
        for (int j = 1; j <= nj; ++j) {
            first[j] = static_cast<int>(terms.size());
            for (int k = 1; k <= maxjc; ++k) {
                const int n = jchan(j, k);
                if (n == 0) break;
                if (end(n, 1) == j) terms.push_back(n);
                if (end(n, 2) == j) terms.push_back(-n);
            }
        }
        first[nj + 1] = static_cast<int>(terms.size());
        incidence_nj = nj;
        incidence_nc = nc;
    }
    bool incidence_for(int nj, int nc) const { return incidence_nj == nj && incidence_nc == nc; }
};

}  // namespace rivnet
