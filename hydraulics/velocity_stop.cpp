// The velocity-limit stop, explained: besides the system's own line on the
// listing, standard error says how far the failing channel was beyond the
// explicit step's stability limit at the start of the run, what its velocity
// and depth had become, and which step would have kept every channel within
// the limit: the same estimate as `rivnet check` gives.
#include <cmath>
#include <cstdio>

#include "run/stop_line.h"
#include "hydraulics/stability.h"

namespace rivnet {

StartStability stability_of(const State& s) {
    StartStability st;
    st.courant.assign(static_cast<std::size_t>(s.NC) + 1, 0.0);
    for (int k = 1; k <= s.NC; ++k)
        if (s.DEPTH[k] > 0 && s.CLEN[k] > 0 && std::isfinite(s.VEL[k]))
            st.courant[static_cast<std::size_t>(k)] = courant_number(s.VEL[k], s.DEPTH[k], s.DELT, s.CLEN[k]);
    const StableStep step = largest_stable_step(
        s.NC, [&](int k) { return ChannelSpeed{s.VEL[k], s.DEPTH[k], s.CLEN[k]}; });
    st.stable_delt = step.delt;
    st.limiting = step.channel;
    return st;
}

namespace {

// The last cycle's depth in words: a depth below 0 means the water surface
// has fallen below the channel's bottom, which no real channel does.
std::string depth_words(double depth) {
    char b[160];
    if (!std::isfinite(depth)) return "a depth that is not a number";
    if (depth < 0)
        std::snprintf(b, sizeof b, "a depth of %.3g m, the water surface below the channel's bottom", depth);
    else
        std::snprintf(b, sizeof b, "a depth of %.3g m", depth);
    return b;
}

}  // namespace

std::string velocity_limit_explanation(const State& s, const StartStability& start, int n) {
    const double v = s.VEL[n];
    char b[512];
    std::string out = "Channel " + std::to_string(n) + ": ";
    // The start: the state the oscillation grew from (the last cycle's
    // depths and velocities are already the oscillation's).
    const double c0 = static_cast<std::size_t>(n) < start.courant.size() ? start.courant[static_cast<std::size_t>(n)] : 0;
    int worst = 0;
    for (std::size_t k = 1; k < start.courant.size(); ++k)
        if (worst == 0 || start.courant[k] > start.courant[static_cast<std::size_t>(worst)]) worst = static_cast<int>(k);
    if (c0 > 0) {
        std::snprintf(b, sizeof b, "Courant number %.2f at the start of the run (DELT %g s, length %.6g m)", c0,
                      static_cast<double>(s.DELT), static_cast<double>(s.CLEN[n]));
        out += b;
        if (c0 > 1) {
            out += ", above 1: the explicit step grows an oscillation";
        } else if (worst > 0 && start.courant[static_cast<std::size_t>(worst)] > 1) {
            std::snprintf(b, sizeof b, ", but channel %d's was %.2f, above 1: the explicit step grows an oscillation there",
                          worst, start.courant[static_cast<std::size_t>(worst)]);
            out += b;
        } else {
            out += ", and no channel's above 1: the step was stable at the start; a later state (deeper or faster "
                   "water raises the Courant number) grew the oscillation, or the flow itself reached the limit";
        }
    } else {
        out += "no Courant number at the start of the run (no positive depth)";
    }
    if (!std::isfinite(v))
        std::snprintf(b, sizeof b, "; in cycle %d its velocity is not a number", s.ICYC);
    else
        std::snprintf(b, sizeof b, "; in cycle %d its velocity is %.3g m/s with %s", s.ICYC, v,
                      depth_words(s.DEPTH[n]).c_str());
    out += b;
    if (start.limiting > 0) {
        std::snprintf(b, sizeof b,
                      "; largest stable DELT estimate: %.1f s (channel %d limits it), from the starting state as "
                      "rivnet check gives it",
                      start.stable_delt, start.limiting);
        out += b;
    } else {
        out += "; no stable DELT estimate: no channel has a positive depth at the start";
    }
    return out;
}

void velocity_limit_stop(Run& r, const Layout& layout, int n) {
    const std::string why = velocity_limit_explanation(r.s, r.start_stability, n);
    try {
        stop_with_line(r, Exit::VelocityLimit, "", layout, n, r.s.ICYC);
    } catch (const RunStop& e) {
        stop_run(e.code, std::string(e.what()) + " " + why, e.to_listing);
    }
}

}  // namespace rivnet
