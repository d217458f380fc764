// The velocity-limit stop, explained: besides the system's own line on the
// listing, standard error says how far the failing channel was beyond the
// explicit step's stability limit in the last cycle, and which step would
// have kept every channel within it.
#include <cmath>
#include <cstdio>

#include "run/stop_line.h"
#include "hydraulics/stability.h"

namespace rivnet {

namespace {

// A channel's depth for the estimate: its own when it is still a positive
// number, else the largest of the channels that share a junction with it.
double usable_depth(const State& s, int n) {
    if (std::isfinite(s.DEPTH[n]) && s.DEPTH[n] > 0) return s.DEPTH[n];
    double best = 0;
    for (int e = 1; e <= 2; ++e) {
        const int j = s.JEND[n][e];
        if (j < 1 || j > s.NJ) continue;
        for (int l = 1; l <= MAXJC && s.JCHAN[j][l] != 0; ++l) {
            const int k = s.JCHAN[j][l];
            if (k >= 1 && k <= s.NC && std::isfinite(s.DEPTH[k]) && s.DEPTH[k] > best) best = s.DEPTH[k];
        }
    }
    return best;
}

}  // namespace

std::string velocity_limit_explanation(const State& s, int n) {
    const double v = s.VEL[n], depth = s.DEPTH[n], len = s.CLEN[n], delt = s.DELT;
    // The largest step at which every channel's Courant number is at most 1,
    // from the depths of the last cycle and the velocities still within the
    // limit (a velocity at the limit is the symptom, not the cause).
    double stable = 0;
    int limiting = 0;
    for (int k = 1; k <= s.NC; ++k) {
        const double d = usable_depth(s, k);
        const double u = std::fabs(s.VEL[k]) < 20.0 ? s.VEL[k] : 0.0;
        const double step = stable_step(u, d, s.CLEN[k]);
        if (!(d > 0) || !std::isfinite(step) || !(step > 0)) continue;
        if (limiting == 0 || step < stable) {
            stable = step;
            limiting = k;
        }
    }
    char b[512];
    if (!std::isfinite(v)) {
        std::snprintf(b, sizeof b, "Channel %d: its velocity is not a number in cycle %d (length %.6g m, DELT %g s)",
                      n, s.ICYC, len, delt);
    } else {
        const double cn = courant_number(v, depth, delt, len);
        std::snprintf(b, sizeof b,
                      "Channel %d: Courant number %.2f in cycle %d ((|V| %.3g + sqrt(g x depth %.3g)) x DELT %g / length "
                      "%.6g); %s",
                      n, cn, s.ICYC, std::fabs(v), depth, delt, len,
                      cn > 1 ? "above 1 the explicit step grows an oscillation"
                             : "at or below 1, so the step was stable here: the flow itself reached the limit");
    }
    std::string out = b;
    if (limiting > 0) {
        std::snprintf(b, sizeof b, "; largest stable DELT estimate: %.1f s (channel %d limits it)", stable,
                      limiting);
        out += b;
    } else {
        out += "; no stable DELT estimate: no channel has a usable depth in the last cycle";
    }
    return out;
}

void velocity_limit_stop(Run& r, const Layout& layout, int n) {
    const std::string why = velocity_limit_explanation(r.s, n);
    try {
        stop_with_line(r, Exit::VelocityLimit, "", layout, n, r.s.ICYC);
    } catch (const RunStop& e) {
        stop_run(e.code, std::string(e.what()) + " " + why, e.to_listing);
    }
}

}  // namespace rivnet
